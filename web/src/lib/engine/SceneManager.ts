// The root of the editor engine: the plan's three.js scene itself, owner of the viewport, the cameras,
// the helpers and every manager. It creates and wires the managers in a fixed order, relays the dirty
// flag to change listeners, and wraps manager operations so each change of the plan marks it dirty.
import { Color, Scene, type Object3D, type PerspectiveCamera, type Vector3 } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { applyColorsToScene, type ColorSource } from '$lib/model/coloring';
import { newUuid } from '$lib/model/ids';
import { releaseModelTemplates } from '$lib/model/modelServices';
import { TableSetupManager } from '$lib/model/tableSetups';
import { disposeObjectTree, isPlanObject } from '$lib/model/tree';
import type { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { MVRClass, MVRGroupObject, MVRPosition } from '$lib/model/objects/organising';
import { CameraManager, normalizeZoom, type CameraPreset, type Projection, type RenderMode } from './CameraManager';
import { SceneHelpers, type GridAxis } from './SceneHelpers';
import { ShowSettings } from './ShowSettings';
import { UIState } from './UIState';
import { Viewport, type PostEffect, type RendererFactory } from './Viewport';
import { AlignManager } from './managers/AlignManager';
import { ClassManager } from './managers/ClassManager';
import { CloneManager } from './managers/CloneManager';
import { CommandHistory } from './managers/CommandHistory';
import { EventManager } from './managers/EventManager';
import { FileManager } from './managers/FileManager';
import { GroupManager } from './managers/GroupManager';
import { LabelManager, type LabelConfig } from './managers/LabelManager';
import { LayerManager } from './managers/LayerManager';
import { MarqueeTool } from './managers/MarqueeTool';
import { PatchManager } from './managers/PatchManager';
import { PositionManager } from './managers/PositionManager';
import { RenderModeManager } from './managers/RenderModeManager';
import { RiggingManager } from './managers/RiggingManager';
import { RulerService } from './managers/RulerService';
import { RulerTool } from './managers/RulerTool';
import { SelectionManager } from './managers/SelectionManager';
import { TransformManager } from './managers/TransformManager';
import { ViewManager, type SavedView } from './managers/ViewManager';

export interface SceneManagerConfig {
	canvas: HTMLCanvasElement;
	onSelectionChange?: (objects: Object3D[]) => void;
	onTransformChange?: (objects: Object3D[]) => void;
	onDoubleClick?: (object: Object3D) => void;
	onFileLoaded?: (document: unknown, fileName: string) => void;
	onFileSaved?: (fileName: string) => void;
	onError?: (error: unknown, operationName: string) => void;
	onClonesChanged?: () => void;
	onObjectsRemoved?: (objects: Object3D[]) => void;
	/** The WebGL renderer by default; the suites in Node pass one that needs no GPU. */
	createRenderer?: RendererFactory;
}

const BACKGROUND = 0x1a1a1a;

export class SceneManager extends Scene {
	// Members in construction order; callers read them, never replace them.
	readonly settings: ShowSettings;
	readonly UI: UIState;
	readonly viewport: Viewport;
	readonly selection: SelectionManager;
	readonly helpers: SceneHelpers;
	readonly cameraManager: CameraManager;
	readonly layerManager: LayerManager;
	readonly classManager: ClassManager;
	readonly positionManager: PositionManager;
	readonly groupManager: GroupManager;
	readonly events: EventManager;
	readonly transform: TransformManager;
	readonly files: FileManager;
	readonly history: CommandHistory;
	readonly cloneManager: CloneManager;
	readonly rulerTool: RulerTool;
	readonly alignManager: AlignManager;
	readonly patchManager: PatchManager;
	readonly riggingManager: RiggingManager;
	readonly tableSetupManager: TableSetupManager;
	readonly labelManager: LabelManager;
	readonly viewManager: ViewManager;
	readonly renderModeManager: RenderModeManager;
	readonly rulerService: RulerService;
	readonly marquee: MarqueeTool;
	readonly changeListeners = new Set<() => void>();
	readonly config: SceneManagerConfig;

	#disposed = false;

	constructor(config: SceneManagerConfig) {
		super();
		this.background = new Color(BACKGROUND);
		this.config = config;
		const canvas = config.canvas;

		this.settings = new ShowSettings();
		this.UI = new UIState();

		// Hooks reach later members only when they run: the loop starts last.
		this.viewport = new Viewport({
			canvas,
			scene: this,
			getActiveCamera: () => this.cameraManager.getActiveCamera(),
			onBeforeRender: () => {
				this.cameraManager.update();
				this.labelManager.orientLabels(this.cameraManager.getActiveCamera());
			},
			onAspectChange: (ratio) => this.cameraManager.updateOrthographicAspect(ratio),
			getPostEffect: (): PostEffect | null => this.renderModeManager?.getActiveEffect() ?? null,
			createRenderer: config.createRenderer
		});

		this.selection = new SelectionManager(this, (objects) => {
			this.transform.updateFromSelection();
			this.config.onSelectionChange?.([...objects]);
		});

		this.helpers = new SceneHelpers({ scene: this });

		this.layerManager = new LayerManager(this, (layer) => this.riggingManager.handleObjectRemoved(layer));
		this.classManager = new ClassManager(this);
		this.positionManager = new PositionManager(this);

		this.cameraManager = new CameraManager({ camera: this.viewport.camera, controls: this.viewport.controls });

		this.events = new EventManager({
			canvas,
			camera: this.viewport.camera,
			getActiveCamera: () => this.cameraManager.getActiveCamera(),
			scene: this,
			onPointerMove: (ndc) => this.viewport.updateMouseNDC(ndc),
			onClick: () => {},
			onDoubleClick: () => {},
			onKeyDown: () => {},
			keyFilter: () => false
		});

		this.transform = new TransformManager({
			camera: this.viewport.camera,
			domElement: this.viewport.renderer.domElement,
			scene: this,
			selection: this.selection,
			onChange: (objects) => this.config.onTransformChange?.(objects),
			onDraggingChanged: (dragging) => this.viewport.setControlsEnabled(!dragging)
		});

		this.files = new FileManager({
			onFileLoaded: config.onFileLoaded,
			onFileSaved: config.onFileSaved,
			onError: config.onError,
			onMarkDirty: () => this.notifyChanges()
		});

		this.history = new CommandHistory();
		this.riggingManager = new RiggingManager(this);

		this.cloneManager = new CloneManager({
			sceneManager: this,
			selection: this.selection,
			history: this.history,
			markDirty: this.files.markDirty,
			transform: this.transform,
			onObjectAdded: (object) => this.patchManager.onFixtureAdded(object),
			riggingManager: this.riggingManager,
			onClonesChanged: config.onClonesChanged
		});

		this.rulerTool = new RulerTool();
		this.alignManager = new AlignManager(this, this.history);
		this.patchManager = new PatchManager(this, this.history, this.files.markDirty);
		this.tableSetupManager = new TableSetupManager();
		this.groupManager = new GroupManager(this, this.transform.getTrueParent, this.transform.getDisplayChildren);
		this.labelManager = new LabelManager(this);
		this.renderModeManager = new RenderModeManager({
			sceneManager: this,
			helpers: this.helpers,
			getGizmoHelper: () => this.transform.getHelperObject(),
			renderer: this.viewport.renderer,
			getActiveCamera: () => this.cameraManager.getActiveCamera()
		});
		this.viewManager = new ViewManager({
			cameraManager: this.cameraManager,
			renderModeManager: this.renderModeManager,
			layerManager: this.layerManager,
			classManager: this.classManager,
			labelManager: this.labelManager
		});
		this.rulerService = new RulerService({
			scene: this,
			rulerTool: this.rulerTool,
			canvas,
			cameraManager: this.cameraManager,
			layerManager: this.layerManager,
			history: this.history,
			settings: this.settings,
			events: this.events,
			viewport: this.viewport,
			markDirty: this.files.markDirty
		});
		this.marquee = new MarqueeTool({
			camera: this.viewport.camera,
			scene: this,
			canvas,
			events: this.events,
			onSelect: () => {},
			onDraggingChanged: (dragging) => this.viewport.setControlsEnabled(!dragging),
			onClearSelection: () => {},
			resolveSelectableAt: () => null
		});

		this.configureEventExclusions();
		this.viewport.start();
	}

	// ---- read-only views ----

	get camera(): PerspectiveCamera {
		return this.viewport.camera;
	}

	get renderer() {
		return this.viewport.renderer;
	}

	get activePostEffect(): PostEffect | null {
		return this.renderModeManager.getActiveEffect();
	}

	get camerasList(): CameraPreset[] {
		return this.cameraManager.getCameras();
	}

	get layersList(): MVRLayer[] {
		return this.layerManager.getLayers();
	}

	get classesList(): MVRClass[] {
		return this.classManager.getClasses();
	}

	get positionsList(): MVRPosition[] {
		return this.positionManager.getPositions();
	}

	/** Picking never hits the gizmo nor the scene's furniture; plan objects are pickable whatever their name. */
	configureEventExclusions(): void {
		const excluded: Object3D[] = [];
		const gizmo = this.transform.getHelperObject();
		if (gizmo) excluded.push(gizmo);
		for (const child of this.children) {
			if (isPlanObject(child)) continue;
			if (child.name.includes('Grid') || child.name.includes('Helper')) excluded.push(child);
		}
		this.events.setExclusions(excluded);
	}

	// ---- scene contents ----

	addObject(object: Object3D): void {
		this.add(object);
		this.files.markDirty();
	}

	/** Direct children that are neither helpers nor the gizmo. */
	getSceneObjectCount(): number {
		const gizmo = this.transform.getHelperObject();
		return this.children.filter((c) => c !== gizmo && !this.helpers.isHelper(c)).length;
	}

	resolveObjects(uuids: readonly string[]): Object3D[] {
		const out: Object3D[] = [];
		for (const uuid of uuids) {
			const found = this.getObjectByProperty('uuid', uuid);
			if (found) out.push(found);
		}
		return out;
	}

	getMouseWorldPosition(): Vector3 {
		return this.viewport.getMouseWorldPosition();
	}

	getSelectedObjects(): Object3D[] {
		return this.selection.getSelectedObjects();
	}

	// ---- render mode ----

	getRenderMode(): RenderMode {
		return this.renderModeManager.getMode();
	}

	// ---- camera and view control ----

	setCameraProjection(projection: Projection): void {
		this.cameraManager.setProjection(projection);
		this.syncActiveCameraConsumers();
	}

	getCameraProjection(): Projection {
		return this.cameraManager.getProjection();
	}

	/** Hands the active camera to those that keep one: picking, the gizmo, the marquee, the post effect. */
	syncActiveCameraConsumers(): void {
		const camera = this.cameraManager.getActiveCamera();
		this.events.setCamera(camera);
		this.transform.setCamera(camera);
		this.marquee.setCamera(camera);
		this.renderModeManager.setCamera(camera);
	}

	setCameraView(view: 'front' | 'back' | 'top' | 'bottom' | 'side' | 'reset' | 'perspective'): void {
		this.cameraManager.setView(view, 10);
	}

	focusOnSelection(): void {
		const selected = this.getSelectedObjects();
		if (selected.length > 0) this.cameraManager.focusOn(selected);
	}

	getCameraPosition(): Vector3 {
		return this.cameraManager.getPosition();
	}

	setViewLocked(locked: boolean): void {
		this.viewport.setControlsEnabled(!locked);
	}

	syncViewportSize(): void {
		this.viewport.syncSize();
	}

	// ---- camera presets ----

	saveCamera(name: string): CameraPreset {
		const preset = this.cameraManager.saveCamera(name, this.getCameraProjection(), this.getRenderMode());
		this.files.markDirty();
		return preset;
	}

	overwriteCamera(id: string): void {
		this.cameraManager.overwriteCamera(id, this.getCameraProjection(), this.getRenderMode());
		this.files.markDirty();
	}

	/** Appends copies under new ids. */
	importCameraPresets(presets: readonly Partial<CameraPreset>[]): CameraPreset[] {
		const list = this.cameraManager.getCameras();
		for (const p of presets) {
			list.push({
				...(p as CameraPreset),
				position: { ...(p.position as CameraPreset['position']) },
				target: { ...(p.target as CameraPreset['target']) },
				id: newUuid(),
				zoom: normalizeZoom(p.zoom),
				renderMode: p.renderMode ?? 'normal'
			});
		}
		this.files.markDirty();
		return list;
	}

	recallCamera(id: string): CameraPreset | null {
		const preset = this.cameraManager.recallCamera(id);
		if (preset) this.syncActiveCameraConsumers();
		return preset;
	}

	// ---- colour source ----

	applyColors(): void {
		applyColorsToScene(this);
	}

	getColorSource(): ColorSource {
		return this.settings.getColorSource() as ColorSource;
	}

	setColorSource(source: ColorSource): void {
		this.settings.setColorSource(source);
		this.applyColors();
		this.files.markDirty();
	}

	// ---- environment: settings and scene together, never dirty ----

	toggleGrids(): void {
		this.helpers.toggleGrids();
	}

	setGridsVisible(visible: boolean): void {
		this.helpers.setGridsVisible(visible);
	}

	setGridSize(size: number): void {
		this.settings.setGridSize(size);
		this.helpers.setGridSize(size);
	}

	setGridSpacing(spacing: number): void {
		this.settings.setGridSpacing(spacing);
		this.helpers.setGridSpacing(spacing);
	}

	setGridAxisVisibility(axis: GridAxis, visible: boolean): void {
		this.settings.setGridAxisVisibility(axis, visible);
		this.helpers.setGridAxisVisibility(axis, visible);
	}

	setAmbientLightIntensity(intensity: number): void {
		this.settings.setAmbientLightIntensity(intensity);
		this.helpers.setAmbientLightIntensity(intensity);
	}

	setBackgroundColor(color: string): void {
		this.settings.setBackgroundColor(color);
		this.background = new Color(color);
	}

	/** "#" and six lower-case hex digits; "#1a1a1a" when the background is no colour. */
	getBackgroundColor(): string {
		const bg = this.background as Color | null;
		return bg && (bg as Color).isColor ? `#${bg.getHexString()}` : '#1a1a1a';
	}

	// ---- layers, classes, positions, groups (not undoable; each marks the show dirty) ----

	createLayer(name: string, color?: string): MVRLayer {
		const layer = this.layerManager.createLayer(name, color);
		this.files.markDirty();
		return layer;
	}

	setActiveLayer(uuid: string | null): void {
		this.layerManager.setActiveLayer(uuid);
		this.files.markDirty();
	}

	renameLayer(uuid: string, name: string): void {
		this.layerManager.renameLayer(uuid, name);
		this.files.markDirty();
	}

	setLayerVisibility(uuid: string, visible: boolean): void {
		this.layerManager.setVisibility(uuid, visible);
		this.files.markDirty();
	}

	/** Selected objects that are now in a locked layer leave the selection. */
	setLayerLocked(uuid: string, locked: boolean): void {
		this.layerManager.setLocked(uuid, locked);
		const selected = this.getSelectedObjects();
		const kept = selected.filter((o) => !this.layerManager.isInLockedLayer(o));
		if (kept.length !== selected.length) this.selection.selectMultiple(kept);
		this.files.markDirty();
	}

	setLayerColor(uuid: string, color: string): void {
		this.layerManager.setColor(uuid, color);
		this.applyColors();
		this.files.markDirty();
	}

	deleteLayer(uuid: string): void {
		const layer = this.layerManager.deleteLayer(uuid);
		if (layer) {
			disposeObjectTree(layer);
			this.notifyObjectsRemoved([layer]);
		}
		this.files.markDirty();
	}

	createClass(name: string, color?: string): MVRClass {
		const cls = this.classManager.createClass(name, color);
		this.files.markDirty();
		return cls;
	}

	renameClass(uuid: string, name: string): void {
		this.classManager.renameClass(uuid, name);
		this.files.markDirty();
	}

	deleteClass(uuid: string): void {
		this.classManager.deleteClass(uuid);
		if (this.getColorSource() === 'class') this.applyColors();
		this.files.markDirty();
	}

	setClassVisibility(uuid: string, visible: boolean): void {
		this.classManager.setVisibility(uuid, visible);
		this.files.markDirty();
	}

	createPosition(name: string, uuid?: string): MVRPosition {
		const position = this.positionManager.createPosition(name, uuid);
		this.files.markDirty();
		return position;
	}

	renamePosition(uuid: string, name: string): void {
		this.positionManager.renamePosition(uuid, name);
		this.files.markDirty();
	}

	deletePosition(uuid: string): void {
		this.positionManager.deletePosition(uuid);
		this.files.markDirty();
	}

	autoCreatePositionsFromTrusses(): { created: number; assigned: number } {
		const result = this.positionManager.autoCreateFromTrusses();
		this.files.markDirty();
		return result;
	}

	/** The transform tool forgets the moved objects' temporary parents and follows the selection again. */
	afterGroupReparent(objects: readonly Object3D[]): void {
		this.transform.forgetTransformGroupParents(objects);
		this.transform.resyncAfterExternalReparent();
	}

	/** Groups the objects named by uuid (unknown uuids are dropped); says when members changed layer. */
	createGroup(name: string, uuids: readonly string[]): MVRGroupObject {
		const objects = this.resolveObjects(uuids);
		const { group, movedAcrossLayers: n } = this.groupManager.createGroup(
			name,
			objects,
			this.layerManager.getActiveLayer()
		);
		this.afterGroupReparent(objects);
		if (n > 0) {
			const host = group.parent;
			const where =
				host && host !== this && host.name
					? ` moved to layer "${host.name}"`
					: ' moved outside any layer — set an active layer first';
			toastStore.info(`${n} ${n === 1 ? 'object' : 'objects'}${where}`);
		}
		this.files.markDirty();
		return group;
	}

	renameGroup(uuid: string, name: string): void {
		this.groupManager.renameGroup(uuid, name);
		this.files.markDirty();
	}

	/** The former members become the selection. */
	ungroup(uuid: string): Object3D[] {
		const members = this.groupManager.ungroup(uuid);
		this.afterGroupReparent(members);
		if (members.length > 0) this.selection.selectMultiple(members);
		this.files.markDirty();
		return members;
	}

	addToGroup(uuid: string, uuids: readonly string[]): Object3D[] {
		const added = this.groupManager.addToGroup(uuid, this.resolveObjects(uuids));
		this.afterGroupReparent(added);
		this.files.markDirty();
		return added;
	}

	removeFromGroup(uuid: string, uuids: readonly string[]): Object3D[] {
		const removed = this.groupManager.removeFromGroup(uuid, this.resolveObjects(uuids));
		this.afterGroupReparent(removed);
		this.files.markDirty();
		return removed;
	}

	/** Selects the group's members as the user sees them; nothing for an unknown or empty group. */
	selectGroup(uuid: string): void {
		const group = this.groupManager.findGroup(uuid);
		const members = group ? [...this.transform.getDisplayChildren(group)] : [];
		if (members.length > 0) this.selection.selectMultiple(members);
	}

	// ---- saved views ----

	get activeViewId(): string | null {
		return this.viewManager.getActiveViewId();
	}

	saveView(name: string): SavedView {
		const view = this.viewManager.capture(name);
		this.files.markDirty();
		return view;
	}

	overwriteView(id: string): void {
		this.viewManager.overwrite(id);
		this.files.markDirty();
	}

	/** The active view's labels apply at once. */
	setViewLabels(id: string, labels: LabelConfig): void {
		this.viewManager.setLabels(id, labels);
		if (id === this.viewManager.getActiveViewId()) {
			this.labelManager.setConfig(labels);
			this.refreshLabels();
		}
		this.files.markDirty();
	}

	recallView(id: string): void {
		this.viewManager.recall(id);
		this.syncActiveCameraConsumers();
		this.refreshLabels();
		this.files.markDirty();
	}

	/** The view a show was saved with; applying it does not count as a change. */
	recallLastViewState(view: SavedView): void {
		this.viewManager.recallSnapshot(view);
		this.syncActiveCameraConsumers();
		this.refreshLabels();
		this.notifyChanges();
	}

	// ---- labels ----

	/** Rebuilds every label of the plan's fixtures and trusses, in tree order. */
	refreshLabels(): void {
		const objects: Object3D[] = [];
		const visit = (node: Object3D) => {
			if (node.type === 'MVRFixture' || node.type === 'MVRTruss') objects.push(node);
			for (const child of this.transform.getDisplayChildren(node)) visit(child);
		};
		for (const child of this.transform.getDisplayChildren(this)) visit(child);
		this.labelManager.updateFixtures(objects, this.cameraManager.getActiveCamera());
	}

	toggleLabels(): boolean {
		const enabled = !this.labelManager.getConfig().enabled;
		this.labelManager.setVisible(enabled);
		this.refreshLabels();
		this.files.markDirty();
		return enabled;
	}

	// ---- show files ----

	saveShow(document: unknown): Promise<boolean> {
		return this.files.save(document);
	}

	saveShowAs(document: unknown, path?: string): Promise<boolean> {
		return this.files.saveAsJSON(document, path);
	}

	loadShow(path: string): Promise<unknown> {
		return this.files.loadFromJSON(path);
	}

	getCurrentFilePath(): string | null {
		return this.files.getCurrentFile().path;
	}

	exportScreenshot(path?: string): Promise<boolean> {
		return this.files.exportScreenshot(this.viewport.renderer.domElement, path);
	}

	// ---- files (the dirty flag) ----

	hasUnsavedChanges(): boolean {
		return this.files.hasUnsavedChanges();
	}

	markClean(): void {
		this.files.markClean();
	}

	// ---- change notification ----

	subscribeToChanges(listener: () => void): () => void {
		this.changeListeners.add(listener);
		return () => this.changeListeners.delete(listener);
	}

	notifyChanges(): void {
		for (const listener of [...this.changeListeners]) listener();
	}

	notifyObjectsRemoved(objects: Object3D[]): void {
		this.config.onObjectsRemoved?.(objects);
	}

	// ---- lifecycle ----

	/** Releases everything: listeners, the frame loop, the observer, GPU resources; the scene is left empty. */
	dispose(): void {
		if (this.#disposed) return;
		this.#disposed = true;
		this.transform.dispose();
		this.events.dispose();
		this.helpers.dispose();
		this.files.reset();
		this.marquee.dispose();
		this.history.clear();
		this.labelManager.dispose();
		this.renderModeManager.dispose();
		this.viewport.dispose();
		this.changeListeners.clear();
		for (const child of [...this.children]) {
			disposeObjectTree(child);
			this.remove(child);
		}
		// The plan's copies are gone, so the templates they shared can go too.
		releaseModelTemplates();
	}
}
