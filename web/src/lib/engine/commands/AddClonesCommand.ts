// The shape shared by duplicate, arrays and mirror: clones and, index for index, the parent each was
// added to (the source's true parent, never the temporary transform group). These steps are recorded
// after the clone manager has placed the clones, so `execute` is a re-application (redo).
import type { Object3D } from 'three';
import type { EditorCommand } from '../history/EditorCommand';

export interface CloneStepCallbacks {
	onDirty: () => void;
	/** Offers each re-added clone to the automatic patch (arrays and mirror only). */
	onObjectAdded?: (object: Object3D) => void;
	onClonesChanged?: () => void;
}

export abstract class AddClonesCommand implements EditorCommand {
	abstract readonly label: string;
	readonly clones: Object3D[];
	readonly parents: Object3D[];
	protected readonly callbacks: CloneStepCallbacks;

	constructor(clones: readonly Object3D[], parents: readonly Object3D[], callbacks: CloneStepCallbacks) {
		if (clones.length !== parents.length) throw new Error('AddClonesCommand: one parent per clone');
		this.clones = [...clones];
		this.parents = [...parents];
		this.callbacks = callbacks;
	}

	execute(): void {
		this.clones.forEach((clone, i) => {
			this.parents[i]!.add(clone);
			this.callbacks.onObjectAdded?.(clone);
		});
		this.callbacks.onDirty();
		this.callbacks.onClonesChanged?.();
	}

	undo(): void {
		for (const clone of this.clones) clone.parent?.remove(clone);
		this.callbacks.onDirty();
	}
}
