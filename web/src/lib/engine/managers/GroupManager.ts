// The plan's groups, seen through the transform tool's true parents and display children. Its
// operations arrive with the organising work.
import type { Object3D, Scene } from 'three';

export class GroupManager {
	constructor(
		readonly scene: Scene,
		readonly getTrueParent: (o: Object3D) => Object3D | null,
		readonly getDisplayChildren: (o: Object3D) => readonly Object3D[]
	) {}
}
