// The selection: an ordered list of scene objects without repeats, with one change notification.
// Picking and the clipboard arrive with the selection tools; until then nothing gets selected, and only
// what a show restore needs to reset both is here.
import type { Object3D, Scene } from 'three';

export class SelectionManager {
	readonly scene: Scene;
	readonly onChange: (objects: Object3D[]) => void;
	protected selected: Object3D[] = [];
	protected clipboard: Object3D[] = [];

	constructor(scene: Scene, onChange: (objects: Object3D[]) => void) {
		this.scene = scene;
		this.onChange = onChange;
	}

	/** A copy of the selection. */
	getSelectedObjects(): Object3D[] {
		return [...this.selected];
	}

	/** The selection becomes empty; notifies (also when it already was). */
	clearSelection(): void {
		this.selected = [];
		this.onChange([]);
	}

	/** The selection becomes the list without repeats, each object at its first place; notifies. */
	selectMultiple(objects: readonly Object3D[]): void {
		this.selected = [...new Set(objects)];
		this.onChange([...this.selected]);
	}

	/** The clipboard becomes a copy of the current list (references). */
	copySelection(): void {
		this.clipboard = [...this.selected];
	}

	/** A copy of the clipboard list. */
	getClipboard(): Object3D[] {
		return [...this.clipboard];
	}
}
