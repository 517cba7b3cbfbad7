// Setting one field of one object (the scene table's class cell sets `classing` this way).
import type { EditorCommand } from '../history/EditorCommand';

export class SetPropertyCommand<T extends object, K extends keyof T & string> implements EditorCommand {
	readonly label: string;
	readonly oldValue: T[K];

	constructor(
		readonly target: T,
		readonly property: K,
		readonly newValue: T[K],
		readonly onDirty: () => void
	) {
		this.label = `Set ${property}`;
		this.oldValue = target[property];
	}

	execute(): void {
		this.target[this.property] = this.newValue;
		this.onDirty();
	}

	undo(): void {
		this.target[this.property] = this.oldValue;
		this.onDirty();
	}
}
