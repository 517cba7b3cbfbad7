// // The plan's classes. Reading the scene's own list works now; creating, renaming and deleting arrive with the
// organising work.
import type { Scene } from 'three';
import type { MVRClass } from '$lib/model/objects/organising';

export class ClassManager {
	constructor(readonly sceneManager: Scene) {}

	getClasses(): MVRClass[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRClass') as MVRClass[];
	}
}
