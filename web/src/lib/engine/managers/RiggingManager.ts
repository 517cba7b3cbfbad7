// Fixtures hung on trusses. Its operations arrive with rigging; until then no object is rigged, so the
// calls that the gizmo, the removal, layer deletion and show restore make answer as for free objects.
import type { Object3D, Scene } from 'three';

export class RiggingManager {
	constructor(readonly sceneManager: Scene) {}

	/** Hangs an object on a truss. */
	attach(_object: Object3D, _truss: Object3D): void {}

	/** Re-reads every object's rigging record after a restore. */
	rebuildIndex(): void {}

	/** Re-places the objects rigged to any truss among these (the gizmo moved them). */
	syncFromTransformedObjects(_objects: readonly Object3D[]): void {}

	/** Slides a rigged object along its truss from where the gizmo put it; false for a free object. */
	slideFromWorld(_object: Object3D): boolean {
		return false;
	}

	/** Releases every rigging that involves the object or anything inside it (it left the plan). */
	handleObjectRemoved(_object: Object3D): void {}
}
