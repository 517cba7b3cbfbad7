// The shape of every undoable edit: a fixed label, execute and undo. A command captures at construction
// all it needs to take itself back, holds the live plan objects (never copies), calls its creator's
// `onDirty` after each execute and undo, and never touches the selection.

export interface EditorCommand {
	readonly label: string;
	/** Applies the change; for a command handed to the history after the fact, re-applies it. */
	execute(): void;
	undo(): void;
}

/** "<name>", or the object's kind when it has no name. */
export function displayName(object: { name?: string; type?: string }): string {
	return object.name ? object.name : (object.type ?? '');
}
