// Fixtures hung on trusses. Its operations arrive with rigging; until then the calls that layer
// deletion and show restore make are accepted and do nothing.
import type { Object3D, Scene } from 'three';

export class RiggingManager {
	constructor(readonly sceneManager: Scene) {}

	/** Hangs an object on a truss. */
	attach(_object: Object3D, _truss: Object3D): void {}

	/** Re-reads every object's rigging record after a restore. */
	rebuildIndex(): void {}

	/** Releases what hangs on a removed subtree and what the subtree held. */
	handleObjectRemoved(_object: Object3D): void {}
}
