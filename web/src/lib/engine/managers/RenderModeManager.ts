// Render modes ("normal", "wireframe", "xray", "sketchy"). Until they are built the plan is drawn
// normally and there is no post effect; the chosen mode is only remembered (views store it).
import type { Camera, Object3D, Scene, WebGLRenderer } from 'three';
import type { RenderMode } from '../CameraManager';
import type { PostEffect } from '../Viewport';
import type { SceneHelpers } from '../SceneHelpers';

export interface RenderModeManagerOptions {
	sceneManager: Scene;
	helpers: SceneHelpers;
	getGizmoHelper: () => Object3D | null;
	renderer: WebGLRenderer;
	getActiveCamera: () => Camera;
}

export class RenderModeManager {
	camera: Camera;
	constructor(readonly options: RenderModeManagerOptions) {
		this.camera = options.getActiveCamera();
	}

	#mode: RenderMode = 'normal';

	getMode(): RenderMode {
		return this.#mode;
	}

	setMode(mode: RenderMode): void {
		this.#mode = mode;
	}

	getActiveEffect(): PostEffect | null {
		return null;
	}

	setCamera(camera: Camera): void {
		this.camera = camera;
	}

	dispose(): void {}
}
