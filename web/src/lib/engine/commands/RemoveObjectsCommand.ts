// Removing objects from the plan (the Delete key). Each object's parent is remembered at construction;
// undo hands every object back to that parent as its last child.
import type { Object3D } from 'three';
import { displayName, type EditorCommand } from '../history/EditorCommand';

export class RemoveObjectsCommand implements EditorCommand {
	readonly label: string;
	readonly objects: Object3D[];
	readonly parents = new Map<string, Object3D>();

	constructor(
		objects: readonly Object3D[],
		readonly onDirty: () => void,
		readonly onRemoved?: (objects: Object3D[]) => void
	) {
		this.objects = [...objects];
		for (const object of this.objects) if (object.parent) this.parents.set(object.uuid, object.parent);
		this.label =
			this.objects.length === 1 ? `Remove ${displayName(this.objects[0]!)}` : `Remove ${this.objects.length} objects`;
	}

	execute(): void {
		for (const object of this.objects) object.parent?.remove(object);
		this.onRemoved?.([...this.objects]);
		this.onDirty();
	}

	undo(): void {
		for (const object of this.objects) this.parents.get(object.uuid)?.add(object);
		this.onDirty();
	}
}
