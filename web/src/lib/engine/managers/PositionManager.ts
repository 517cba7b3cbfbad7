// // The plan's hanging positions. Reading the scene's own list works now; creating, renaming and deleting arrive with the
// organising work.
import type { Scene } from 'three';
import type { MVRPosition } from '$lib/model/objects/organising';

export class PositionManager {
	constructor(readonly sceneManager: Scene) {}

	getPositions(): MVRPosition[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRPosition') as MVRPosition[];
	}
}
