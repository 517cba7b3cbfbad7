// Saved views: named snapshots of the camera with its render mode, the visibility and lock of every
// layer, the visibility of every class and the label setup. The same record under "__snapshot__" is
// what a saved show comes back to; it is never listed nor active. Every edit of the list or of a view
// (capture, overwrite, rename, delete, its camera, layer, class and label entries) marks the show
// changed; applying a view, loading the list and setting the active id do not (the scene manager's
// `recallView` marks, a view capture and the show's last view state must not).
import { newUuid } from '$lib/model/ids';
import type { CameraManager, CameraPreset, Point3, RenderMode } from '../cameras/CameraManager';
import type { ClassManager } from './ClassManager';
import { copyLabelConfig, type LabelConfig, type LabelManager } from './LabelManager';
import type { LayerManager } from './LayerManager';
import type { RenderModeManager } from '../render/RenderModeManager';

export const SNAPSHOT_VIEW_NAME = '__snapshot__';
const RENDER_MODES: readonly string[] = ['normal', 'wireframe', 'xray', 'sketchy'];

export interface ViewLayerEntry {
	uuid: string;
	name: string;
	visible: boolean;
	locked: boolean;
}

export interface ViewClassEntry {
	uuid: string;
	name: string;
	classVisible: boolean;
}

export interface SavedView {
	id: string;
	name: string;
	createdAt: number;
	camera: CameraPreset;
	layers: ViewLayerEntry[];
	classes: ViewClassEntry[];
	labels?: LabelConfig;
}

export interface ViewManagerOptions {
	cameraManager: CameraManager;
	renderModeManager: RenderModeManager;
	layerManager: LayerManager;
	classManager: ClassManager;
	labelManager: LabelManager;
	markDirty: () => void;
}

const point = (v: Point3): Point3 => ({ x: v.x, y: v.y, z: v.z });

export class ViewManager {
	views: SavedView[] = [];
	_activeViewId: string | null = null;

	constructor(readonly managers: ViewManagerOptions) {}

	buildView(name: string): SavedView {
		const { cameraManager, renderModeManager, layerManager, classManager, labelManager } = this.managers;
		return {
			id: newUuid(),
			name,
			createdAt: Date.now(),
			camera: {
				id: newUuid(),
				name,
				position: point(cameraManager.getPosition()),
				target: point(cameraManager.getTarget()),
				zoom: cameraManager.getZoom(),
				projection: cameraManager.getProjection(),
				renderMode: renderModeManager.getMode()
			},
			layers: layerManager.getLayers().map((l) => ({
				uuid: l.uuid,
				name: l.name,
				visible: l.visible,
				locked: l.userData.locked === true
			})),
			classes: classManager.getClasses().map((c) => ({
				uuid: c.uuid,
				name: c.name,
				classVisible: c.userData.classVisible !== false
			})),
			labels: copyLabelConfig(labelManager.getConfig())
		};
	}

	capture(name: string): SavedView {
		const view = this.buildView(name);
		this.views.push(view);
		this._activeViewId = view.id;
		this.managers.markDirty();
		return view;
	}

	captureSnapshot(): SavedView {
		return this.buildView(SNAPSHOT_VIEW_NAME);
	}

	#find(id: string): SavedView | undefined {
		return this.views.find((v) => v.id === id);
	}

	recall(id: string): void {
		const view = this.#find(id);
		if (!view) return;
		this.applyView(view);
		this._activeViewId = id;
	}

	recallSnapshot(view: SavedView): void {
		this.applyView(view);
	}

	applyView(view: SavedView): void {
		const camera = view?.camera;
		if (!camera || !camera.position || !camera.target) {
			console.warn('ViewManager: ignoring malformed view (missing camera state)', view);
			return;
		}
		const { cameraManager, renderModeManager, layerManager, classManager, labelManager } = this.managers;
		cameraManager.restoreView(camera.position, camera.target, camera.zoom ?? 1, camera.projection);
		// A stored mode that is none of the four, or none at all, shows the plan normally.
		const mode = RENDER_MODES.includes(camera.renderMode) ? camera.renderMode : 'normal';
		renderModeManager.setMode(mode as RenderMode);
		const layers = layerManager.getLayers();
		for (const entry of Array.isArray(view.layers) ? view.layers : []) {
			const layer = layers.find((l) => l.uuid === entry.uuid) ?? layers.find((l) => l.name === entry.name);
			if (!layer) continue;
			layerManager.setVisibility(layer.uuid, entry.visible);
			layerManager.setLocked(layer.uuid, entry.locked);
		}
		const classes = classManager.getClasses();
		for (const entry of Array.isArray(view.classes) ? view.classes : []) {
			const cls = classes.find((c) => c.uuid === entry.uuid) ?? classes.find((c) => c.name === entry.name);
			if (cls) classManager.setVisibility(cls.uuid, entry.classVisible);
		}
		if (view.labels) {
			try {
				labelManager.setConfig(copyLabelConfig(view.labels));
			} catch {
				// A stored view with a damaged label setup still shows its camera and layers.
				console.warn('ViewManager: ignoring malformed label configuration of view', view.name);
			}
		}
	}

	/** Same place, id, name and creation time; a new camera id; becomes active. */
	overwrite(id: string): void {
		const at = this.views.findIndex((v) => v.id === id);
		if (at >= 0) {
			const old = this.views[at]!;
			const fresh = this.buildView(old.name);
			this.views[at] = { ...fresh, id: old.id, createdAt: old.createdAt };
			this._activeViewId = id;
		}
		this.managers.markDirty();
	}

	applyCamera(viewId: string, preset: CameraPreset): void {
		const view = this.#find(viewId);
		if (view) {
			const copy = JSON.parse(JSON.stringify(preset)) as CameraPreset;
			view.camera = { ...copy, id: view.camera.id, name: view.camera.name };
		}
		this.managers.markDirty();
	}

	setLayerVisibility(viewId: string, layerUuid: string, visible: boolean): void {
		const entry = this.#find(viewId)?.layers.find((l) => l.uuid === layerUuid);
		if (entry) entry.visible = visible;
		this.managers.markDirty();
	}

	setClassVisibility(viewId: string, classUuid: string, visible: boolean): void {
		const entry = this.#find(viewId)?.classes.find((c) => c.uuid === classUuid);
		if (entry) entry.classVisible = visible;
		this.managers.markDirty();
	}

	setLabels(viewId: string, labels: LabelConfig): void {
		const view = this.#find(viewId);
		if (view) view.labels = copyLabelConfig(labels);
		this.managers.markDirty();
	}

	rename(id: string, name: string): void {
		const view = this.#find(id);
		if (view) view.name = name;
		this.managers.markDirty();
	}

	delete(id: string): void {
		this.views = this.views.filter((v) => v.id !== id);
		if (this._activeViewId === id) this._activeViewId = null;
		this.managers.markDirty();
	}

	getAll(): SavedView[] {
		return this.views;
	}

	clear(): void {
		this.views = [];
		this._activeViewId = null;
	}

	/** Copies one level deep. */
	loadAll(list: readonly SavedView[]): void {
		this.views = list.map((v) => ({ ...v }));
	}

	getActiveViewId(): string | null {
		return this._activeViewId;
	}

	setActiveViewId(id: string | null): void {
		this._activeViewId = id;
	}
}
