// // The plan's layers. Reading the scene's own list works now; creating, renaming and deleting arrive with the
// organising work.
import type { Scene } from 'three';
import type { MVRLayer } from '$lib/model/objects/MVRLayer';

export class LayerManager {
	constructor(readonly sceneManager: Scene) {}

	getLayers(): MVRLayer[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRLayer') as MVRLayer[];
	}
}
