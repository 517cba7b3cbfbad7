// One undo history per scene manager: the applied commands (oldest first) and the undone ones, at
// most 100 steps together. A new step, applied or recorded, empties the redo list, and so does a direct
// change of the plan made outside any step: a redo after it would replay a step over a plan it no
// longer matches.
import type { EditorCommand } from './EditorCommand';

export const MAX_HISTORY = 100;

export class CommandHistory {
	undoStack: EditorCommand[] = [];
	redoStack: EditorCommand[] = [];
	readonly maxHistory = MAX_HISTORY;
	/** Set while a step runs, undoes or redoes: the changes it reports are its own. */
	#inStep = false;

	/** Runs the command, then keeps it; a command that throws is not kept and the redo list stays. */
	do(command: EditorCommand): void {
		this.#run(() => command.execute());
		this.#push(command);
	}

	/** A change that is no step (a gizmo step while dragging, a layer hidden): the undone steps are stale. */
	noteDirectChange(): void {
		if (!this.#inStep) this.redoStack = [];
	}

	#run(fn: () => void): void {
		const outer = this.#inStep;
		this.#inStep = true;
		try {
			fn();
		} finally {
			this.#inStep = outer;
		}
	}

	/** Keeps a command whose change has already been made, without running it. */
	record(command: EditorCommand): void {
		this.#push(command);
	}

	#push(command: EditorCommand): void {
		this.undoStack.push(command);
		if (this.undoStack.length > this.maxHistory) this.undoStack.shift();
		this.redoStack = [];
	}

	/** A command whose undo throws is on neither list afterwards; the error reaches the caller. */
	undo(): boolean {
		const command = this.undoStack.pop();
		if (!command) return false;
		this.#run(() => command.undo());
		this.redoStack.push(command);
		return true;
	}

	redo(): boolean {
		const command = this.redoStack.pop();
		if (!command) return false;
		this.#run(() => command.execute());
		this.undoStack.push(command);
		return true;
	}

	canUndo(): boolean {
		return this.undoStack.length > 0;
	}

	canRedo(): boolean {
		return this.redoStack.length > 0;
	}

	clear(): void {
		this.undoStack = [];
		this.redoStack = [];
	}
}
