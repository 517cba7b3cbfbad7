// What the show page does with the events of the Layers, Classes, Positions, Groups and View drawers:
// one small handler per event, each carried out on the engine, then fresh lists for the drawers.
// Nothing here is an undo step.
import type { Object3D } from 'three';
import type { CameraPreset, LabelConfig, Projection, RenderMode, SceneManager } from '$lib/engine';
import type { MVRLayer } from '$lib/model/objects';
import { toastStore } from '$lib/common/toast.svelte';
import type { CameraTemplatePreset } from '$lib/model/sceneLibrary';
import { createCameraBarController, nextRenderMode, projectionLabel, renderModeLabel } from './cameraBar.svelte';
import type { LayerTemplateEntry } from './templates';
import { buildGroupSummaries, createViewsController, type GroupSummary } from './viewsController.svelte';

/** The page state the handlers read and refresh. */
export interface OrganiseHost {
	readonly sceneManager: SceneManager | null;
	readonly groups: Object3D[];
	readonly selectedObjects: Object3D[];
	activeLayer: MVRLayer | null;
	classes: Object3D[];
	positions: Object3D[];
	cameras: unknown[];
	hasUnsavedChanges: boolean;
	sceneVersion: number;
	syncKey: number;
	refreshLists(): void;
}

export class OrganiseHandlers {
	projection = $state<Projection>('perspective');
	renderMode = $state<RenderMode>('normal');
	selectedCameraId = $state<string | null>(null);
	readonly cam;
	readonly views;
	readonly #host: OrganiseHost;

	constructor(host: OrganiseHost) {
		this.#host = host;
		this.cam = createCameraBarController({
			getEngine: () => host.sceneManager,
			getProjection: () => this.projection,
			setProjection: (p) => (this.projection = p),
			getRenderMode: () => this.renderMode,
			setRenderMode: (m) => (this.renderMode = m),
			onChange: () => {
				this.#readCameras();
				host.hasUnsavedChanges = true;
			}
		});
		this.views = createViewsController(() => host.sceneManager);
	}

	get projectionLabel(): string {
		return projectionLabel(this.projection);
	}

	get renderModeLabel(): string {
		return renderModeLabel(this.renderMode);
	}

	/** The Groups drawer's rows: members as the user sees them, also while a multi-selection is held. */
	get groupSummaries(): GroupSummary[] {
		const sm = this.#host.sceneManager;
		return buildGroupSummaries(this.#host.groups, (g) => (sm ? sm.transform.getDisplayChildren(g) : g.children));
	}

	#engine(run: (sm: SceneManager) => void): void {
		const sm = this.#host.sceneManager;
		if (sm) run(sm);
	}

	#readCameras(): void {
		const sm = this.#host.sceneManager;
		if (sm) this.#host.cameras = [...sm.cameraManager.getCameras()];
	}

	#readActiveLayer(sm: SceneManager): void {
		this.#host.activeLayer = sm.layerManager.getActiveLayer();
	}

	/** After a load, an import or a recall: the camera buttons show what the engine draws. */
	syncCameraState(): void {
		this.#engine((sm) => {
			this.projection = sm.getCameraProjection();
			this.renderMode = sm.getRenderMode();
		});
	}

	// ---- layers ----

	setActiveLayer = (uuid: string) =>
		this.#engine((sm) => {
			sm.setActiveLayer(uuid);
			this.#readActiveLayer(sm);
		});

	toggleLayerVisibility = (uuid: string, visible: boolean) =>
		this.#engine((sm) => {
			sm.setLayerVisibility(uuid, visible);
			this.#host.refreshLists();
		});

	toggleLayerLock = (uuid: string, locked: boolean) =>
		this.#engine((sm) => {
			sm.setLayerLocked(uuid, locked);
			this.#host.refreshLists();
		});

	renameLayer = (uuid: string, name: string) =>
		this.#engine((sm) => {
			sm.renameLayer(uuid, name);
			this.#host.refreshLists();
		});

	changeLayerColor = (uuid: string, color: string) =>
		this.#engine((sm) => {
			sm.setLayerColor(uuid, color);
			this.#host.refreshLists();
			this.#host.sceneVersion += 1;
			this.#host.hasUnsavedChanges = true;
		});

	deleteLayer = (uuid: string) =>
		this.#engine((sm) => {
			sm.deleteLayer(uuid);
			this.#host.refreshLists();
		});

	createLayer = (name: string, color: string) =>
		this.#engine((sm) => {
			sm.createLayer(name, color);
			this.#host.refreshLists();
		});

	importLayers = (entries: readonly LayerTemplateEntry[]) =>
		this.#engine((sm) => {
			for (const entry of entries) {
				const layer = sm.createLayer(entry.name, entry.color);
				if (entry.locked) sm.setLayerLocked(layer.uuid, true);
			}
			this.#host.refreshLists();
		});

	// ---- classes ----

	toggleClassVisibility = (uuid: string, visible: boolean) =>
		this.#engine((sm) => {
			sm.setClassVisibility(uuid, visible);
			this.#host.refreshLists();
		});

	renameClass = (uuid: string, name: string) =>
		this.#engine((sm) => {
			sm.renameClass(uuid, name);
			this.#host.refreshLists();
		});

	/** The engine shows the objects of a hidden class again: with the class gone nothing else could. */
	deleteClass = (uuid: string) =>
		this.#engine((sm) => {
			sm.deleteClass(uuid);
			this.#host.refreshLists();
		});

	createClass = (name: string, color: string) =>
		this.#engine((sm) => {
			sm.createClass(name, color);
			this.#host.refreshLists();
		});

	// ---- positions ----

	renamePosition = (uuid: string, name: string) =>
		this.#engine((sm) => {
			sm.renamePosition(uuid, name);
			this.#host.refreshLists();
		});

	deletePosition = (uuid: string) =>
		this.#engine((sm) => {
			sm.deletePosition(uuid);
			this.#host.refreshLists();
		});

	createPosition = (name: string) =>
		this.#engine((sm) => {
			sm.createPosition(name);
			this.#host.refreshLists();
		});

	autoCreatePositions = () =>
		this.#engine((sm) => {
			const { created, assigned } = sm.autoCreatePositionsFromTrusses();
			this.#host.refreshLists();
			this.#host.sceneVersion += 1;
			this.#host.hasUnsavedChanges = true;
			if (assigned === 0) toastStore.info('No named trusses to process');
			else toastStore.success(`Created ${created} positions, assigned ${assigned} trusses`);
		});

	// ---- groups ----

	createGroupFromSelection = () =>
		this.#engine((sm) => {
			const uuids = sm.getSelectedObjects().map((o) => o.uuid);
			if (uuids.length === 0) return;
			sm.createGroup(`Group ${sm.groupManager.getGroups().length + 1}`, uuids);
			this.#host.refreshLists();
		});

	selectGroup = (uuid: string) => this.#engine((sm) => sm.selectGroup(uuid));

	renameGroup = (uuid: string, name: string) =>
		this.#engine((sm) => {
			sm.renameGroup(uuid, name);
			this.#host.refreshLists();
		});

	ungroup = (uuid: string) =>
		this.#engine((sm) => {
			sm.ungroup(uuid);
			this.#host.refreshLists();
		});

	// ---- camera bar ----

	setCameraView = (view: 'front' | 'top' | 'side' | 'reset') => this.#engine((sm) => sm.setCameraView(view));

	toggleProjection = () =>
		this.#engine((sm) => {
			this.projection = this.projection === 'perspective' ? 'orthographic' : 'perspective';
			sm.setCameraProjection(this.projection);
		});

	cycleRenderMode = () =>
		this.#engine((sm) => {
			this.renderMode = nextRenderMode(this.renderMode);
			sm.setRenderMode(this.renderMode);
		});

	toggleViewLock = () => this.cam.toggleViewLock(this.#host.sceneManager);

	saveCamera = () => this.cam.openSaveCameraModal();

	recallCamera = (id: string) => {
		if (!this.#host.sceneManager) return;
		this.selectedCameraId = id;
		this.cam.recallCameraPreset(id);
	};

	overwriteCamera = (id: string) => this.cam.overwriteCameraPreset(id);

	renameCamera = (id: string, name: string) => this.cam.renameCameraPreset(id, name);

	deleteCamera = (id: string) => {
		if (!this.#host.sceneManager) return;
		if (this.selectedCameraId === id) this.selectedCameraId = null;
		this.cam.deleteCameraPreset(id);
	};

	importCameras = (presets: readonly CameraTemplatePreset[]) =>
		this.#engine((sm) => {
			sm.importCameraPresets(presets as readonly Partial<CameraPreset>[]);
			this.#readCameras();
			this.#host.hasUnsavedChanges = true;
		});

	// ---- saved views ----

	openSaveView = () => this.views.openSaveModal();

	confirmSaveView = () => this.views.confirmSave();

	recallView = (id: string) =>
		this.#engine(() => {
			this.views.recall(id);
			this.#host.syncKey += 1;
			this.syncCameraState();
			this.#host.refreshLists();
		});

	overwriteView = (id: string) => this.views.overwrite(id);

	renameView = (id: string, name: string) => this.views.rename(id, name);

	deleteView = (id: string) => this.views.remove(id);

	setViewCamera = (viewId: string, presetId: string) => this.views.setCamera(viewId, presetId);

	toggleViewLayer = (viewId: string, uuid: string, visible: boolean) =>
		this.#engine((sm) => {
			this.views.toggleLayer(viewId, uuid, visible);
			sm.setLayerVisibility(uuid, visible);
			this.#host.refreshLists();
		});

	toggleViewClass = (viewId: string, uuid: string, visible: boolean) =>
		this.#engine((sm) => {
			this.views.toggleClass(viewId, uuid, visible);
			sm.setClassVisibility(uuid, visible);
			this.#host.refreshLists();
		});

	setViewLabels = (viewId: string, labels: LabelConfig) => this.views.setLabels(viewId, labels);
}
