// One undo history per scene manager. Commands and their execution arrive with the editor commands.

export class CommandHistory {
	protected undoStack: unknown[] = [];
	protected redoStack: unknown[] = [];

	/** Empties both lists. */
	clear(): void {
		this.undoStack = [];
		this.redoStack = [];
	}
}
