// Adding a ruler to the measurement layer. The command keeps the ruler object, so redo adds the same
// object again; undo leaves the layer in place.
import type { Object3D } from 'three';
import type { EditorCommand } from '../history/EditorCommand';

export class CreateRulerCommand implements EditorCommand {
	readonly label = 'Create ruler';

	constructor(
		readonly ruler: Object3D,
		readonly parent: Object3D,
		readonly onDirty: () => void
	) {}

	execute(): void {
		this.parent.add(this.ruler);
		this.onDirty();
	}

	undo(): void {
		this.ruler.parent?.remove(this.ruler);
		this.onDirty();
	}
}
