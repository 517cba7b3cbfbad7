// Duplicate, clone on an axis and paste: one step for all copies. Redo re-adds them without offering
// them to the automatic patch again.
import type { Object3D } from 'three';
import { AddClonesCommand } from './AddClonesCommand';

export class DuplicateCommand extends AddClonesCommand {
	readonly label: string;

	constructor(clones: readonly Object3D[], parents: readonly Object3D[], onDirty: () => void) {
		super(clones, parents, { onDirty });
		this.label = `Duplicate ${this.clones.length} object(s)`;
	}
}
