// The step of linear arrays. Redo offers every clone to the automatic patch again, which patches only a
// fixture that has no address yet (as a step of its own, pushed before this one).
import type { Object3D } from 'three';
import { AddClonesCommand, type CloneStepCallbacks } from './AddClonesCommand';

export class LinearArrayCommand extends AddClonesCommand {
	readonly label: string;

	constructor(clones: readonly Object3D[], parents: readonly Object3D[], callbacks: CloneStepCallbacks) {
		super(clones, parents, callbacks);
		this.label = `Linear array (${this.clones.length} copies)`;
	}
}
