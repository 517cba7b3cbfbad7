// The camera presets and the view lock of the show page: one controller holding the save-camera
// popover's state, with one operation per button of the View drawer's camera rows.
import type { Projection, RenderMode, SceneManager } from '$lib/engine';

export const RENDER_MODES: readonly RenderMode[] = ['normal', 'wireframe', 'xray', 'sketchy'];

const RENDER_MODE_LABELS: Readonly<Record<string, string>> = {
	normal: 'SOLID',
	wireframe: 'WIRE',
	xray: 'XRAY',
	sketchy: 'SKETCH'
};

/** The caption of a render mode; a stored value that is none of the four is shown as it is. */
export function renderModeLabel(mode: string): string {
	return RENDER_MODE_LABELS[mode] ?? mode;
}

export function projectionLabel(projection: string): string {
	return projection === 'perspective' ? 'PERSP' : 'ORTHO';
}

/** The lower-case badge of a preset or view row. */
export function projectionBadge(projection: string | undefined): string {
	return projection === 'orthographic' ? 'ortho' : 'persp';
}

export function nextRenderMode(mode: string): RenderMode {
	const at = RENDER_MODES.indexOf(mode as RenderMode);
	return RENDER_MODES[(at + 1) % RENDER_MODES.length]!;
}

export interface CameraBarOptions {
	getEngine: () => SceneManager | null;
	getProjection: () => Projection;
	setProjection: (projection: Projection) => void;
	getRenderMode: () => RenderMode;
	setRenderMode: (mode: RenderMode) => void;
	onChange: () => void;
}

export interface CameraBarController {
	saveCameraModalOpen: boolean;
	saveCameraName: string;
	readonly viewLocked: boolean;
	openSaveCameraModal(): void;
	confirmSaveCamera(): void;
	recallCameraPreset(id: string): void;
	overwriteCameraPreset(id: string): void;
	renameCameraPreset(id: string, name: string): void;
	deleteCameraPreset(id: string): void;
	toggleViewLock(engine: SceneManager | null): void;
}

export function createCameraBarController(options: CameraBarOptions): CameraBarController {
	const { getEngine, onChange } = options;
	let saveCameraModalOpen = $state(false);
	let saveCameraName = $state('');
	let viewLocked = $state(false);
	return {
		get saveCameraModalOpen() {
			return saveCameraModalOpen;
		},
		set saveCameraModalOpen(open: boolean) {
			saveCameraModalOpen = open;
		},
		get saveCameraName() {
			return saveCameraName;
		},
		set saveCameraName(name: string) {
			saveCameraName = name;
		},
		get viewLocked() {
			return viewLocked;
		},
		openSaveCameraModal() {
			const count = getEngine()?.cameraManager.getCameras().length ?? 0;
			saveCameraName = `Camera ${count + 1}`;
			saveCameraModalOpen = true;
		},
		confirmSaveCamera() {
			const engine = getEngine();
			const name = saveCameraName.trim();
			if (!engine || !name) return;
			engine.saveCamera(name);
			saveCameraModalOpen = false;
			onChange();
		},
		recallCameraPreset(id) {
			const engine = getEngine();
			const preset = engine?.recallCamera(id);
			if (!engine || !preset) return;
			if (preset.projection !== options.getProjection()) {
				options.setProjection(preset.projection);
				engine.setCameraProjection(preset.projection);
			}
			const mode = preset.renderMode ?? 'normal';
			if (mode !== options.getRenderMode()) {
				options.setRenderMode(mode);
				engine.setRenderMode(mode);
			}
		},
		overwriteCameraPreset(id) {
			getEngine()?.overwriteCamera(id);
			onChange();
		},
		// The camera manager marks the show changed: autosave and leaving then know of it.
		renameCameraPreset(id, name) {
			const trimmed = name.trim();
			if (!trimmed) return;
			getEngine()?.cameraManager.renameCamera(id, trimmed);
			onChange();
		},
		deleteCameraPreset(id) {
			getEngine()?.cameraManager.deleteCamera(id);
			onChange();
		},
		toggleViewLock(engine) {
			viewLocked = !viewLocked;
			engine?.setViewLocked(viewLocked);
		}
	};
}
