// The root of the editor engine: the plan's three.js scene itself, owner of the viewport, the cameras,
// the helpers and every manager. It creates and wires the managers in a fixed order, turns picks into
// selections, relays the dirty flag to change listeners, and carries out the operations that need
// several managers. Managers get `files.markDirty` at construction and mark their own edits, so a
// caller may use a manager directly; the operations here that only hand over to one manager are the
// ones the engine's callers know by these names.
import {
	Color,
	Matrix4,
	Quaternion,
	Scene,
	Vector3,
	type Intersection,
	type Object3D,
	type PerspectiveCamera,
	type Vector2
} from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { applyColorsToScene, type ColorSource } from '$lib/model/coloring';
import { releaseModelTemplates } from '$lib/model/modelServices';
import { TableSetupManager } from '$lib/model/tableSetups';
import { disposeObjectTree, findEnclosingGroup, isPlanObject, nearestPlanObject } from '$lib/model/tree';
import type { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { MVRClass, MVRGroupObject, MVRPosition } from '$lib/model/objects/organising';
import { CameraManager, type CameraPreset, type Projection, type RenderMode } from './cameras/CameraManager';
import { SceneHelpers, isHelperObject, type GridAxis } from './scene/SceneHelpers';
import { handleCanvasKey } from './input/canvasKeys';
import type { AlignAxis, AlignReference } from './commands/AlignCommand';
import { TransformObjectsCommand, type ObjectPose } from './commands/TransformObjectsCommand';
import type { RulerSpec } from './rulers/rulerSpec';
import { isTypingTarget } from './input/typingTarget';
import { ShowSettings } from './settings/ShowSettings';
import { UIState } from './settings/UIState';
import { Viewport, type PostEffect, type RendererFactory } from './render/Viewport';
import { AlignManager } from './edits/AlignManager';
import { ClassManager } from './organise/ClassManager';
import { CloneManager } from './edits/CloneManager';
import { CommandHistory } from './history/CommandHistory';
import { EventManager } from './input/EventManager';
import { FileManager } from './files/FileManager';
import { GroupManager } from './organise/GroupManager';
import { LabelManager, type LabelConfig } from './organise/LabelManager';
import { LayerManager } from './organise/LayerManager';
import { MarqueeTool } from './input/MarqueeTool';
import { PatchManager } from './patch/PatchManager';
import { PositionManager } from './organise/PositionManager';
import { RenderModeManager } from './render/RenderModeManager';
import { RiggingManager } from './rigging/RiggingManager';
import { RulerService, type ToolMode } from './rulers/RulerService';
import { RulerTool } from './rulers/RulerTool';
import { SelectionManager } from './selection/SelectionManager';
import { TransformManager, type TransformMode } from './edits/TransformManager';
import { ViewManager, type SavedView } from './organise/ViewManager';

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

		this.selection = new SelectionManager({
			scene: this,
			onSelectionChange: (objects) => {
				this.transform.updateFromSelection();
				this.viewport.requestRender();
				this.config.onSelectionChange?.([...objects]);
			}
		});

		// A new plan's grids and light follow its show settings, so the scene shows what the settings say.
		const s = this.settings;
		this.helpers = new SceneHelpers({
			scene: this,
			start: {
				gridSize: s.getGridSize(),
				gridSpacing: s.getGridSpacing(),
				gridXVisible: s.isGridAxisVisible('x'),
				gridYVisible: s.isGridAxisVisible('y'),
				gridZVisible: s.isGridAxisVisible('z'),
				ambientLightIntensity: s.getAmbientLightIntensity()
			}
		});

		// The file manager comes later: these hooks reach it only when an edit runs.
		const markDirty = () => this.files.markDirty();
		this.layerManager = new LayerManager(this, {
			markDirty,
			releaseRigged: (layer) => this.riggingManager.handleObjectRemoved(layer),
			onDeleted: (layer) => this.notifyObjectsRemoved([layer]),
			recolor: () => this.applyColors()
		});
		this.classManager = new ClassManager(this, {
			markDirty,
			recolorByClass: () => {
				if (this.getColorSource() === 'class') this.applyColors();
			}
		});
		this.positionManager = new PositionManager(this, markDirty);

		this.cameraManager = new CameraManager({
			camera: this.viewport.camera,
			controls: this.viewport.controls,
			markDirty
		});

		this.events = new EventManager({
			canvas,
			camera: this.viewport.camera,
			getCamera: () => this.cameraManager.getActiveCamera(),
			scene: this,
			onPointerMove: (pointer, hits) => this.handlePointerMove(pointer, hits),
			onClick: (hits, event) => this.handleSceneClick(hits, event),
			onDoubleClick: (hits) => this.handleSceneDoubleClick(hits),
			onKeyDown: (event) => handleCanvasKey(event, this),
			shouldInterceptEvent: (target) => !isTypingTarget(target)
		});

		this.transform = new TransformManager({
			camera: this.viewport.camera,
			domElement: this.viewport.renderer.domElement,
			scene: this,
			selectionManager: this.selection,
			onTransformChange: (objects) => this.handleTransformChange(objects),
			onDraggingChanged: (dragging) => this.handleGizmoDragging(dragging)
		});

		this.files = new FileManager({
			onFileLoaded: config.onFileLoaded,
			onFileSaved: config.onFileSaved,
			onError: config.onError,
			onMarkDirty: () => {
				// A direct change outside any step makes the undone steps stale: redo must not replay them.
				this.history.noteDirectChange();
				this.notifyChanges();
			}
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
		this.alignManager = new AlignManager(this, this.history, this.files.markDirty);
		this.patchManager = new PatchManager(this, this.history, this.files.markDirty);
		this.tableSetupManager = new TableSetupManager();
		this.groupManager = new GroupManager(this, this.transform.getTrueParent, this.transform.getDisplayChildren, {
			markDirty: this.files.markDirty,
			afterReparent: (objects) => this.afterGroupReparent(objects)
		});
		this.labelManager = new LabelManager(this);
		this.renderModeManager = new RenderModeManager({
			sceneManager: this,
			helpers: this.helpers,
			getGizmoHelper: () => this.transform.getTransformHelper(),
			renderer: this.viewport.renderer,
			getActiveCamera: () => this.cameraManager.getActiveCamera()
		});
		this.viewManager = new ViewManager({
			cameraManager: this.cameraManager,
			renderModeManager: this.renderModeManager,
			layerManager: this.layerManager,
			classManager: this.classManager,
			labelManager: this.labelManager,
			markDirty: this.files.markDirty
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
		this.marquee = new MarqueeTool(this.viewport.camera, this, canvas, this.events, {
			onSelect: (objects, additive) => this.handleMarqueeSelect(objects, additive),
			onDraggingChanged: (dragging) => this.#gestureHoldsControls(dragging),
			onClearSelection: () => this.selection.clearSelection(),
			resolveSelectableAt: (x, y) => this.pickFirstSelectableAt(x, y)
		});

		this.configureEventExclusions();
		// The gizmo's hover highlight and every drag step are drawn.
		this.transform.transformControls.addEventListener('change', this.viewport.requestRender);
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

	get activeLayer(): MVRLayer | null {
		return this.layerManager.getActiveLayer();
	}

	get groupsList(): MVRGroupObject[] {
		return this.groupManager.getGroups();
	}

	get toolMode(): ToolMode {
		return this.rulerService.toolMode;
	}

	/** Picking never hits the gizmo, the grids or the selection box (plan objects are pickable whatever their name). */
	configureEventExclusions(): void {
		this.events.excludeObject(this.transform.getTransformHelper());
		for (const fragment of ['Grid', 'Helper', 'SelectionBoxHelper']) this.events.excludeName(fragment);
	}

	// ---- picking ----

	#isInScene(object: Object3D): boolean {
		for (let node: Object3D | null = object; node; node = node.parent) if (node === this) return true;
		return false;
	}

	/** Not in a locked layer and not hidden, judged through `parentOf`. */
	#mayPick(object: Object3D, parentOf?: (o: Object3D) => Object3D | null): boolean {
		const layers = this.layerManager;
		return !layers.isInLockedLayer(object, parentOf) && !layers.isEffectivelyHidden(object, parentOf);
	}

	/**
	 * The first hit, nearest first, whose top-level object may be picked: no helper, not in a locked
	 * layer, not hidden, still in the plan. Objects that may not be picked never block those behind.
	 */
	pickFirstSelectable(intersections: readonly Intersection[]): Object3D | null {
		for (const hit of intersections) {
			const top = this.events.getTopParent(hit.object);
			if (isHelperObject(top) || !this.#isInScene(top) || !this.#mayPick(top)) continue;
			return top;
		}
		return null;
	}

	/** The nearest plan object at or above the first eligible hit, judged through true parents. */
	pickFirstDrillable(intersections: readonly Intersection[]): Object3D | null {
		const parentOf = this.transform.getTrueParent;
		for (const hit of intersections) {
			const candidate = nearestPlanObject(hit.object, parentOf);
			if (!candidate || isHelperObject(candidate) || !this.#isInScene(candidate)) continue;
			if (!this.#mayPick(candidate, parentOf)) continue;
			return candidate;
		}
		return null;
	}

	pickFirstSelectableAt(clientX: number, clientY: number): Object3D | null {
		return this.pickFirstSelectable(this.events.intersectionsAt(clientX, clientY));
	}

	handlePointerMove(pointer: Vector2, intersections: readonly Intersection[]): void {
		this.viewport.updateMouseNDC(pointer);
		this.selection.setHoveredObject(this.pickFirstSelectable(intersections));
		this.viewport.requestRender();
	}

	handleSceneClick(intersections: readonly Intersection[], event: MouseEvent): void {
		const modifier = event.ctrlKey || event.metaKey;
		const picked = this.pickFirstSelectable(intersections);
		if (!picked) {
			if (!modifier) this.selection.clearSelection();
			return;
		}
		// A click on an object of the current multi-selection keeps it whole.
		if (picked === this.transform.getTransformGroup()) return;
		// Members are the group's plan objects; a raw part of the group is never selected on its own.
		const group = findEnclosingGroup(picked, this.transform.getTrueParent);
		const members = group ? this.transform.getDisplayChildren(group).filter(isPlanObject) : [];
		if (members.length > 0) {
			this.selection.selectMultiple(modifier ? [...this.selection.getSelectedObjects(), ...members] : [...members]);
			return;
		}
		this.selection.handleClick(picked, event.ctrlKey, event.metaKey);
	}

	handleSceneDoubleClick(intersections: readonly Intersection[]): void {
		const candidate = this.pickFirstDrillable(intersections);
		if (!candidate) return;
		this.selection.selectObject(candidate);
		this.config.onDoubleClick?.(candidate);
	}

	/** The temporary group stands for what it holds; locked and hidden objects are dropped. */
	handleMarqueeSelect(objects: readonly Object3D[], additive: boolean): void {
		const group = this.transform.getTransformGroup();
		const expanded = objects.flatMap((o) => (o === group && group ? [...group.children] : [o]));
		const kept = expanded.filter((o) => this.#mayPick(o, this.transform.getTrueParent));
		if (!additive) {
			this.selection.selectMultiple(kept);
			return;
		}
		const current = this.selection.getSelectedObjects();
		this.selection.selectMultiple([...current, ...kept.filter((o) => !current.includes(o))]);
	}

	getSelectedObjects(): Object3D[] {
		return this.selection.getSelectedObjects();
	}

	clearSelection(): void {
		this.selection.clearSelection();
	}

	// ---- transform tool ----

	setTransformMode(mode: TransformMode): void {
		this.transform.setMode(mode);
	}

	getTransformMode(): TransformMode {
		return this.transform.getMode();
	}

	toggleTransformSpace(): void {
		this.transform.toggleSpace();
	}

	/**
	 * A gizmo step that moved something: rigged objects follow their trusses and slide along them, and
	 * the plan is marked changed.
	 */
	handleTransformChange(objects: Object3D[]): void {
		this.riggingManager.syncFromTransformedObjects(objects);
		for (const object of objects)
			if ((object as { rigging?: unknown }).rigging) this.riggingManager.slideFromWorld(object);
		if (this.#dragStart) this.#dragStart.moved = true;
		this.files.markDirty();
		this.config.onTransformChange?.(objects);
	}

	#controlsBeforeGesture: boolean | null = null;

	/** Orbit stays off while a gesture owns the pointer, then returns to what it was (a locked view stays locked). */
	#gestureHoldsControls(active: boolean): void {
		if (active) {
			this.#controlsBeforeGesture ??= this.viewport.controls.enabled;
			this.viewport.setControlsEnabled(false);
		} else {
			this.viewport.setControlsEnabled(this.#controlsBeforeGesture ?? true);
			this.#controlsBeforeGesture = null;
		}
	}

	/** The click that ends a gizmo drag never changes the selection; a drag that changed something is one step. */
	handleGizmoDragging(dragging: boolean): void {
		this.#gestureHoldsControls(dragging);
		if (dragging) {
			const objects = this.selection.getSelectedObjects();
			this.#dragStart = { objects, poses: objects.map((o) => this.#poseInTrueParent(o)), moved: false };
			return;
		}
		this.events.suppressNextClickEvent();
		const start = this.#dragStart;
		this.#dragStart = null;
		if (!start?.moved) return;
		const after = start.objects.map((o) => this.#poseInTrueParent(o));
		const verb = { translate: 'Move', rotate: 'Rotate', scale: 'Scale' }[this.transform.getMode()];
		this.history.record(
			new TransformObjectsCommand(
				verb,
				start.objects,
				start.poses,
				after,
				(objects) => {
					for (const o of objects) this.riggingManager.place(o);
					this.riggingManager.syncFromTransformedObjects(objects);
					this.transform.selectionBox.updateFromObjects(this.selection.getSelectedObjects());
				},
				this.files.markDirty
			)
		);
	}

	#dragStart: { objects: Object3D[]; poses: ObjectPose[]; moved: boolean } | null = null;

	/** The object's pose in its true parent's frame, as it will be once the temporary group lets it go. */
	#poseInTrueParent(object: Object3D): ObjectPose {
		object.updateWorldMatrix(true, false);
		const parent = this.transform.getTrueParent(object);
		parent.updateWorldMatrix(true, false);
		const local = new Matrix4().copy(parent.matrixWorld).invert().multiply(object.matrixWorld);
		const pose: ObjectPose = { position: new Vector3(), quaternion: new Quaternion(), scale: new Vector3() };
		local.decompose(pose.position, pose.quaternion, pose.scale);
		const rigging = (object as { rigging?: unknown }).rigging;
		if (rigging !== undefined) pose.rigging = structuredClone(rigging);
		return pose;
	}

	// ---- align, rulers, labels ----

	align(axis: AlignAxis, reference: AlignReference): void {
		this.alignManager.align(axis, reference);
	}

	createRulerFromSpec(spec: RulerSpec): void {
		this.rulerService.createFromSpec(spec);
	}

	startRulerMode(planeName: 'xz' | 'xy' | 'yz'): void {
		this.rulerService.startInteractive(planeName);
	}

	stopRulerMode(): void {
		this.rulerService.stopInteractive();
	}

	// ---- scene contents ----

	addObject(object: Object3D): void {
		this.add(object);
		this.files.markDirty();
	}

	/**
	 * Takes the object out of the plan wherever it sits (a selected one leaves the selection first, so
	 * it is back under its true parent). Riggings are released only for an object that really leaves
	 * the plan; one that is not in it changes nothing.
	 */
	removeObject(object: Object3D): void {
		if (object !== this && this.#isInScene(object)) {
			if (this.selection.isSelected(object)) this.selection.removeFromSelection(object);
			if (object.parent) {
				this.riggingManager.handleObjectRemoved(object);
				object.parent.remove(object);
			}
		}
		this.files.markDirty();
	}

	/** Removes the selected objects without an undo step (the Delete key makes one). */
	deleteSelected(): void {
		for (const object of this.selection.getSelectedObjects()) {
			if (this.#isInScene(object)) this.riggingManager.handleObjectRemoved(object);
		}
		this.selection.deleteSelected();
		this.files.markDirty();
	}

	/** Direct children that are neither helpers, the gizmo nor the temporary group. */
	getSceneObjectCount(): number {
		const gizmo = this.transform.getTransformHelper();
		const group = this.transform.getTransformGroup();
		// The temporary group of a multi-selection is no object of the plan; what it holds sits deeper.
		return this.children.filter((c) => c !== gizmo && c !== group && !this.helpers.isHelper(c)).length;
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

	// ---- render mode ----

	/** The position an object belongs to: a rigged object's is its truss's. */
	getEffectivePositionUuid(object: Object3D): string | undefined {
		return this.riggingManager.getInheritedPositionUuid(object);
	}

	/** Draws the plan in a mode; views and presets store it. */
	setRenderMode(mode: RenderMode): void {
		this.renderModeManager.set(mode);
	}

	/** Brings objects added while a mode is on into it. */
	applyRenderModeTo(object: Object3D): void {
		this.renderModeManager.applyTo(object);
	}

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

	/** Brings the whole plan into view (a show opened without a saved view, an import); false for an empty plan. */
	frameWholePlan(): boolean {
		const gizmo = this.transform.getTransformHelper();
		const plan = this.transform.getDisplayChildren(this).filter((o) => o !== gizmo && !this.helpers.isHelper(o));
		this.updateMatrixWorld(true);
		const framed = this.cameraManager.frameAll(plan);
		if (framed) this.syncActiveCameraConsumers();
		// Framed by code, not moved by the user: no cheaper frame first. Under software GL each change of
		// the pixel ratio reallocates the drawing buffer, which costs more than the frames it would save.
		this.viewport.settle();
		return framed;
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

	/** The active camera with the current projection and render mode. */
	saveCamera(name: string): CameraPreset {
		return this.cameraManager.saveCamera(name, this.getCameraProjection(), this.getRenderMode());
	}

	overwriteCamera(id: string): void {
		this.cameraManager.overwriteCamera(id, this.getCameraProjection(), this.getRenderMode());
	}

	/** Appends copies under new ids. */
	importCameraPresets(presets: readonly Partial<CameraPreset>[]): CameraPreset[] {
		return this.cameraManager.importPresets(presets);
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

	// ---- environment: settings and scene together; what the show file keeps marks the show changed ----

	toggleGrids(): void {
		this.helpers.toggleGrids();
	}

	setGridsVisible(visible: boolean): void {
		this.helpers.setGridsVisible(visible);
	}

	setGridSize(size: number): void {
		this.settings.setGridSize(size);
		this.helpers.setGridSize(size);
		this.files.markDirty();
	}

	setGridSpacing(spacing: number): void {
		this.settings.setGridSpacing(spacing);
		this.helpers.setGridSpacing(spacing);
		this.files.markDirty();
	}

	setGridAxisVisibility(axis: GridAxis, visible: boolean): void {
		this.settings.setGridAxisVisibility(axis, visible);
		this.helpers.setGridAxisVisibility(axis, visible);
		this.files.markDirty();
	}

	setAmbientLightIntensity(intensity: number): void {
		this.settings.setAmbientLightIntensity(intensity);
		this.helpers.setAmbientLightIntensity(intensity);
		this.files.markDirty();
	}

	setBackgroundColor(color: string): void {
		this.settings.setBackgroundColor(color);
		this.background = new Color(color);
		this.files.markDirty();
	}

	/** "#" and six lower-case hex digits; "#1a1a1a" when the background is no colour. */
	getBackgroundColor(): string {
		const bg = this.background as Color | null;
		return bg && (bg as Color).isColor ? `#${bg.getHexString()}` : '#1a1a1a';
	}

	// ---- layers, classes, positions, groups (not undoable; each marks the show dirty) ----

	createLayer(name: string, color?: string): MVRLayer {
		return this.layerManager.createLayer(name, color);
	}

	/** The layer manager stores the id silently (restore does too); the user's choice is a change. */
	setActiveLayer(uuid: string | null): void {
		this.layerManager.setActiveLayer(uuid);
		this.files.markDirty();
	}

	renameLayer(uuid: string, name: string): void {
		this.layerManager.renameLayer(uuid, name);
	}

	setLayerVisibility(uuid: string, visible: boolean): void {
		this.layerManager.setVisibility(uuid, visible);
		this.files.markDirty();
	}

	/** Selected objects that are now in a locked layer leave the selection. */
	setLayerLocked(uuid: string, locked: boolean): void {
		this.layerManager.setLocked(uuid, locked);
		const selected = this.getSelectedObjects();
		const kept = selected.filter((o) => !this.layerManager.isInLockedLayer(o, this.transform.getTrueParent));
		if (kept.length !== selected.length) this.selection.selectMultiple(kept);
		this.files.markDirty();
	}

	/** The plan is recoloured by the show's colour source. */
	setLayerColor(uuid: string, color: string): void {
		this.layerManager.setColor(uuid, color);
	}

	/** The layer goes with everything in it, reported through `onObjectsRemoved`. */
	deleteLayer(uuid: string): void {
		this.layerManager.deleteLayer(uuid);
	}

	createClass(name: string, color?: string): MVRClass {
		return this.classManager.createClass(name, color);
	}

	renameClass(uuid: string, name: string): void {
		this.classManager.renameClass(uuid, name);
	}

	deleteClass(uuid: string): void {
		this.classManager.deleteClass(uuid);
	}

	setClassVisibility(uuid: string, visible: boolean): void {
		this.classManager.setVisibility(uuid, visible);
		this.files.markDirty();
	}

	/** The position manager makes positions silently (restore does too); the user's new one is a change. */
	createPosition(name: string, uuid?: string): MVRPosition {
		const position = this.positionManager.createPosition(name, uuid);
		this.files.markDirty();
		return position;
	}

	renamePosition(uuid: string, name: string): void {
		this.positionManager.renamePosition(uuid, name);
	}

	deletePosition(uuid: string): void {
		this.positionManager.deletePosition(uuid);
	}

	autoCreatePositionsFromTrusses(): { created: number; assigned: number } {
		return this.positionManager.autoCreateFromTrusses();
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
		if (n > 0) {
			const host = group.parent;
			const where =
				host && host !== this && host.name
					? ` moved to layer "${host.name}"`
					: ' moved outside any layer — set an active layer first';
			toastStore.info(`${n} ${n === 1 ? 'object' : 'objects'}${where}`);
		}
		return group;
	}

	renameGroup(uuid: string, name: string): void {
		this.groupManager.renameGroup(uuid, name);
	}

	/** The former members become the selection. */
	ungroup(uuid: string): Object3D[] {
		const members = this.groupManager.ungroup(uuid);
		if (members.length > 0) this.selection.selectMultiple(members);
		return members;
	}

	addToGroup(uuid: string, uuids: readonly string[]): Object3D[] {
		return this.groupManager.addToGroup(uuid, this.resolveObjects(uuids));
	}

	removeFromGroup(uuid: string, uuids: readonly string[]): Object3D[] {
		return this.groupManager.removeFromGroup(uuid, this.resolveObjects(uuids));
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
		return this.viewManager.capture(name);
	}

	overwriteView(id: string): void {
		this.viewManager.overwrite(id);
	}

	/** The active view's labels apply at once. */
	setViewLabels(id: string, labels: LabelConfig): void {
		if (id === this.viewManager.getActiveViewId()) {
			this.labelManager.setConfig(labels);
			this.refreshLabels();
		}
		this.viewManager.setLabels(id, labels);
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

	/**
	 * After a show load or an MVR import replaced the plan: the active layer is one of its layers, the
	 * labels are those of its fixtures, and the patch's listeners read its patch.
	 */
	planReplaced(): void {
		this.layerManager.initFromScene();
		this.refreshLabels();
		this.patchManager.invalidate();
	}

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

	/** Counts the change notices, so a poll can tell that the plan changed without walking it. */
	changeCount = 0;

	notifyChanges(): void {
		this.changeCount += 1;
		this.viewport.requestRender();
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
