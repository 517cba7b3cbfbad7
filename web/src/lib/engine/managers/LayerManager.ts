// // The plan's layers. Reading the scene's own list works now; creating, renaming and deleting arrive with the
// organising work.
import type { Scene } from 'three';
import { MVRLayer } from '$lib/model/objects/MVRLayer';

export class LayerManager {
	constructor(readonly sceneManager: Scene) {}

	getLayers(): MVRLayer[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRLayer') as MVRLayer[];
	}

	/** A new layer under the scene (the organising work adds the active-layer rule). */
	createLayer(name: string, color?: string): MVRLayer {
		const layer = new MVRLayer(name);
		if (color) layer.userData.layerColor = color;
		this.sceneManager.add(layer);
		return layer;
	}
}
