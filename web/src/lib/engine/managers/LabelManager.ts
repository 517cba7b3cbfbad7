// Fixture and truss labels. Until labels are built there are none to turn or free.
import type { Camera, Scene } from 'three';

export class LabelManager {
	constructor(readonly sceneManager: Scene) {}

	/** Turns every label to the camera; runs before each frame. */
	orientLabels(_camera: Camera): void {}

	/** Rebuilds every label; there are none yet. */
	refreshLabels(): void {}

	dispose(): void {}
}
