// Moving an object under another parent (the scene table's layer cell), keeping its world position,
// rotation and scale both ways. The parent to return to is the object's true parent at construction,
// so an object held by the temporary transform group goes back to the parent it had before.
import type { Object3D } from 'three';
import { displayName, type EditorCommand } from '../history/EditorCommand';

export class ReparentCommand implements EditorCommand {
	readonly label: string;
	readonly oldParent: Object3D;

	constructor(
		readonly object: Object3D,
		readonly newParent: Object3D,
		getTrueParent: (object: Object3D) => Object3D | null,
		readonly onDirty: () => void
	) {
		this.oldParent = (object.parent ? getTrueParent(object) : null) ?? newParent;
		this.label = `Move ${displayName(object)} to ${displayName(newParent)}`;
	}

	execute(): void {
		this.newParent.attach(this.object);
		this.onDirty();
	}

	undo(): void {
		this.oldParent.attach(this.object);
		this.onDirty();
	}
}
