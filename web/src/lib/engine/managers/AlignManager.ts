// Aligning the selection as one undoable step. Its operations arrive with align.
import type { Scene } from 'three';
import type { CommandHistory } from './CommandHistory';

export class AlignManager {
	constructor(
		readonly sceneManager: Scene,
		readonly history: CommandHistory
	) {}
}
