// The DMX patch. Its operations arrive with the patch work; it already holds its collaborators.
import type { Object3D, Scene } from 'three';
import type { CommandHistory } from './CommandHistory';

export class PatchManager {
	constructor(
		readonly sceneManager: Scene & { settings: unknown },
		readonly history: CommandHistory,
		readonly markDirty: () => void
	) {}

	/** Auto-patch of new fixtures arrives with the patch work. */
	onFixtureAdded(_object: Object3D): void {}
}
