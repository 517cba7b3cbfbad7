// The selection: an ordered list of scene objects without repeats, with one change notification.
// Picking and the clipboard arrive with the selection tools; until then nothing gets selected.
import type { Object3D, Scene } from 'three';

export class SelectionManager {
	readonly scene: Scene;
	readonly onChange: (objects: Object3D[]) => void;
	protected selected: Object3D[] = [];

	constructor(scene: Scene, onChange: (objects: Object3D[]) => void) {
		this.scene = scene;
		this.onChange = onChange;
	}

	/** A copy of the selection. */
	getSelectedObjects(): Object3D[] {
		return [...this.selected];
	}
}
