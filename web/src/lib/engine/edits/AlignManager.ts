// Aligning two or more selected objects on one world axis, as one undoable step.
import type { Object3D } from 'three';
import { AlignCommand, type AlignAxis, type AlignReference } from '../commands/AlignCommand';
import type { CommandHistory } from '../history/CommandHistory';

export class AlignManager {
	constructor(
		readonly sceneManager: { getSelectedObjects(): Object3D[] },
		readonly history: CommandHistory,
		readonly markDirty: () => void
	) {}

	align(axis: AlignAxis, reference: AlignReference): void {
		const objects = this.sceneManager.getSelectedObjects();
		if (objects.length < 2) return;
		this.history.do(new AlignCommand(objects, axis, reference, this.markDirty));
	}
}
