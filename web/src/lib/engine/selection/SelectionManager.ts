// The selection: an ordered list of scene objects without repeats, the hovered object, a clipboard of
// object references, and one change notification that receives a copy of the list after every write.
import type { Object3D } from 'three';

export interface SelectionManagerOptions {
	/** The scene root: the parent of last resort for objects removed by `deleteSelected`. */
	scene: Object3D;
	onSelectionChange?: (objects: Object3D[]) => void;
}

export class SelectionManager {
	readonly scene: Object3D;
	selectedObjects: Object3D[] = [];
	hoveredObject: Object3D | null = null;
	/** References to the copied objects (not copies): a paste clones them as they are then. */
	clipboard: Object3D[] = [];
	onSelectionChange: ((objects: Object3D[]) => void) | undefined;

	constructor(options: SelectionManagerOptions) {
		this.scene = options.scene;
		this.onSelectionChange = options.onSelectionChange;
	}

	#notify(): void {
		this.onSelectionChange?.([...this.selectedObjects]);
	}

	selectObject(object: Object3D): void {
		this.selectedObjects = [object];
		this.#notify();
	}

	/** Appends; an object already selected changes nothing and notifies nobody. */
	addToSelection(object: Object3D): void {
		if (this.selectedObjects.includes(object)) return;
		this.selectedObjects.push(object);
		this.#notify();
	}

	/** Notifies whether or not the object was selected. */
	removeFromSelection(object: Object3D): void {
		const i = this.selectedObjects.indexOf(object);
		if (i >= 0) this.selectedObjects.splice(i, 1);
		this.#notify();
	}

	toggleSelection(object: Object3D): void {
		if (this.selectedObjects.includes(object)) this.removeFromSelection(object);
		else this.addToSelection(object);
	}

	/** Notifies also when the selection already was empty. */
	clearSelection(): void {
		this.selectedObjects = [];
		this.#notify();
	}

	/** Repeats are dropped, each object keeping its first position. */
	selectMultiple(objects: readonly Object3D[]): void {
		this.selectedObjects = [...new Set(objects)];
		this.#notify();
	}

	/** With Ctrl or Cmd the object is toggled, else it becomes the whole selection. */
	handleClick(object: Object3D, ctrl: boolean, meta: boolean): void {
		if (ctrl || meta) this.toggleSelection(object);
		else this.selectObject(object);
	}

	isSelected(object: Object3D): boolean {
		return this.selectedObjects.includes(object);
	}

	isEmpty(): boolean {
		return this.selectedObjects.length === 0;
	}

	hasMultipleSelection(): boolean {
		return this.selectedObjects.length > 1;
	}

	getSelectionCount(): number {
		return this.selectedObjects.length;
	}

	getSelectedObjects(): Object3D[] {
		return [...this.selectedObjects];
	}

	setHoveredObject(object: Object3D | null | undefined): void {
		this.hoveredObject = object ?? null;
	}

	getHoveredObject(): Object3D | null {
		return this.hoveredObject;
	}

	copySelection(): void {
		this.clipboard = [...this.selectedObjects];
	}

	getClipboard(): Object3D[] {
		return [...this.clipboard];
	}

	hasClipboard(): boolean {
		return this.clipboard.length > 0;
	}

	/**
	 * Removes every selected object from the plan without an undo step. The selection is cleared first,
	 * so objects held by the temporary transform group are back under their true parents, with their
	 * world pose, when they are taken out.
	 */
	deleteSelected(): void {
		const objects = this.getSelectedObjects();
		this.clearSelection();
		for (const object of objects) (object.parent ?? this.scene).remove(object);
	}
}
