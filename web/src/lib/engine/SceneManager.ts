// The root of the editor engine: the plan's three.js scene itself, owner of the viewport, the cameras,
// the helpers and every manager, which parts.ts builds in order. It relays the dirty flag to change
// listeners and carries out the operations that need several managers. Managers get `files.markDirty`
// at construction and mark their own edits, so a caller may use a manager directly; the operations
// here that only hand over to one manager are the ones the engine's callers know by these names.
import { Color, Scene, type Object3D, type PerspectiveCamera, type Vector3 } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { applyColorsToScene, type ColorSource } from '$lib/model/coloring';
import { releaseModelTemplates } from '$lib/model/modelServices';
import { sliceClock } from '$lib/model/pageSlices';
import { disposeObjectTree } from '$lib/model/tree';
import type { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { MVRClass, MVRGroupObject, MVRPosition } from '$lib/model/objects/organising';
import { buildParts, type EngineParts, type SceneManagerConfig } from './parts';
import type { CameraPreset, CameraState, Projection, RenderMode, StandardView } from './cameras/CameraManager';
import type { GridAxis } from './scene/SceneHelpers';
import type { AlignAxis, AlignReference } from './commands/AlignCommand';
import type { RulerSpec } from './rulers/rulerSpec';
import type { PostEffect } from './render/Viewport';
import type { TransformMode } from './edits/TransformManager';
import type { LabelConfig } from './organise/LabelManager';
import type { SavedView } from './organise/ViewManager';
import type { ToolMode } from './rulers/RulerService';
import { chooseFirstView } from './input/firstView';
import { updateWorldMatrices } from './render/worldMatrices';

export type { SceneManagerConfig } from './parts';

const BACKGROUND = 0x1a1a1a;

export class SceneManager extends Scene implements EngineParts {
	// The parts, in the order parts.ts builds them; callers read them, never replace them.
	declare readonly settings: EngineParts['settings'];
	declare readonly UI: EngineParts['UI'];
	declare readonly history: EngineParts['history'];
	declare readonly viewport: EngineParts['viewport'];
	declare readonly files: EngineParts['files'];
	declare readonly riggingManager: EngineParts['riggingManager'];
	declare readonly helpers: EngineParts['helpers'];
	declare readonly cameraManager: EngineParts['cameraManager'];
	declare readonly selection: EngineParts['selection'];
	declare readonly events: EngineParts['events'];
	declare readonly transform: EngineParts['transform'];
	declare readonly gizmo: EngineParts['gizmo'];
	declare readonly renderModeManager: EngineParts['renderModeManager'];
	declare readonly layerManager: EngineParts['layerManager'];
	declare readonly classManager: EngineParts['classManager'];
	declare readonly positionManager: EngineParts['positionManager'];
	declare readonly labelManager: EngineParts['labelManager'];
	declare readonly viewManager: EngineParts['viewManager'];
	declare readonly groupManager: EngineParts['groupManager'];
	declare readonly patchManager: EngineParts['patchManager'];
	declare readonly cloneManager: EngineParts['cloneManager'];
	declare readonly alignManager: EngineParts['alignManager'];
	declare readonly tableSetupManager: EngineParts['tableSetupManager'];
	declare readonly rulerTool: EngineParts['rulerTool'];
	declare readonly rulerService: EngineParts['rulerService'];
	declare readonly picking: EngineParts['picking'];
	declare readonly marquee: EngineParts['marquee'];
	readonly changeListeners = new Set<() => void>();
	/** Counts the change notices, so a poll can tell that the plan changed without walking it. */
	changeCount = 0;
	readonly config: SceneManagerConfig;

	#disposed = false;

	constructor(config: SceneManagerConfig) {
		super();
		this.background = new Color(BACKGROUND);
		this.config = config;
		Object.assign(this, buildParts(this, config));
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

	get positionsList(): MVRPosition[] {
		return this.positionManager.getPositions();
	}

	get activeLayer(): MVRLayer | null {
		return this.layerManager.getActiveLayer();
	}

	get groupsList(): MVRGroupObject[] {
		return this.groupManager.getGroups();
	}

	get activeViewId(): string | null {
		return this.viewManager.getActiveViewId();
	}

	get toolMode(): ToolMode {
		return this.rulerService.toolMode;
	}

	// ---- hand-overs to one part, by the names the engine's callers know ----

	readonly getSelectedObjects = (): Object3D[] => this.selection.getSelectedObjects();
	readonly clearSelection = (): void => this.selection.clearSelection();
	readonly setTransformMode = (mode: TransformMode): void => this.transform.setMode(mode);
	readonly getTransformMode = (): TransformMode => this.transform.getMode();
	readonly align = (axis: AlignAxis, reference: AlignReference): void => this.alignManager.align(axis, reference);
	readonly createRulerFromSpec = (spec: RulerSpec): void => this.rulerService.createFromSpec(spec);
	readonly startRulerMode = (plane: 'xz' | 'xy' | 'yz'): void => this.rulerService.startInteractive(plane);
	readonly stopRulerMode = (): void => this.rulerService.stopInteractive();
	readonly getMouseWorldPosition = (): Vector3 => this.viewport.getMouseWorldPosition();
	/** The position an object belongs to: a rigged object's is its truss's. */
	readonly getEffectivePositionUuid = (object: Object3D): string | undefined =>
		this.riggingManager.getInheritedPositionUuid(object);
	/** Draws the plan in a mode; views and presets store it. */
	readonly setRenderMode = (mode: RenderMode): void => this.renderModeManager.set(mode);
	/** Brings objects added while a mode is on into it. */
	readonly applyRenderModeTo = (object: Object3D): void => this.renderModeManager.applyTo(object);
	readonly getRenderMode = (): RenderMode => this.renderModeManager.getMode();
	readonly getCameraProjection = (): Projection => this.cameraManager.getProjection();
	readonly getCameraPosition = (): Vector3 => this.cameraManager.getPosition();
	readonly setViewLocked = (locked: boolean): void => this.viewport.setControlsEnabled(!locked);
	readonly syncViewportSize = (): void => this.viewport.syncSize();
	/** Appends copies under new ids. */
	readonly importCameraPresets = (presets: readonly Partial<CameraPreset>[]): CameraPreset[] =>
		this.cameraManager.importPresets(presets);
	readonly toggleGrids = (): void => this.helpers.toggleGrids();
	readonly setGridsVisible = (visible: boolean): void => this.helpers.setGridsVisible(visible);
	readonly createLayer = (name: string, color?: string): MVRLayer => this.layerManager.createLayer(name, color);
	readonly renameLayer = (uuid: string, name: string): void => this.layerManager.renameLayer(uuid, name);
	/** The plan is recoloured by the show's colour source. */
	readonly setLayerColor = (uuid: string, color: string): void => this.layerManager.setColor(uuid, color);
	/** The layer goes with everything in it, reported through `onObjectsRemoved`. */
	readonly deleteLayer = (uuid: string): MVRLayer | null => this.layerManager.deleteLayer(uuid);
	readonly createClass = (name: string, color?: string): MVRClass => this.classManager.createClass(name, color);
	readonly renameClass = (uuid: string, name: string): void => this.classManager.renameClass(uuid, name);
	readonly deleteClass = (uuid: string): void => this.classManager.deleteClass(uuid);
	readonly renamePosition = (uuid: string, name: string): void => this.positionManager.renamePosition(uuid, name);
	readonly deletePosition = (uuid: string): void => this.positionManager.deletePosition(uuid);
	readonly autoCreatePositionsFromTrusses = (): { created: number; assigned: number } =>
		this.positionManager.autoCreateFromTrusses();
	readonly renameGroup = (uuid: string, name: string): void => this.groupManager.renameGroup(uuid, name);
	readonly saveView = (name: string): SavedView => this.viewManager.capture(name);
	readonly overwriteView = (id: string): void => this.viewManager.overwrite(id);
	/** Rebuilds every label of the plan's fixtures and trusses, in tree order. */
	readonly refreshLabels = (): void => this.labelManager.refresh();
	readonly saveShow = (document: unknown): Promise<boolean> => this.files.save(document);
	readonly saveShowAs = (document: unknown, path?: string): Promise<boolean> => this.files.saveAsJSON(document, path);
	readonly loadShow = (path: string, read?: Promise<unknown>): Promise<unknown> => this.files.loadFromJSON(path, read);
	readonly getCurrentFilePath = (): string | null => this.files.getCurrentFile().path;
	readonly hasUnsavedChanges = (): boolean => this.files.hasUnsavedChanges();
	readonly markClean = (): void => this.files.markClean();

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
		if (object !== this && this.picking.isInScene(object)) {
			if (this.selection.isSelected(object)) this.selection.removeFromSelection(object);
			if (object.parent) {
				this.riggingManager.handleObjectRemoved(object);
				object.parent.remove(object);
			}
		}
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

	// ---- cameras ----

	setCameraProjection(projection: Projection): void {
		this.cameraManager.setProjection(projection);
		this.syncActiveCameraConsumers();
	}

	/** Hands the active camera to those that keep one: picking, the gizmo, the marquee, the post effect. */
	syncActiveCameraConsumers(): void {
		const camera = this.cameraManager.getActiveCamera();
		this.events.setCamera(camera);
		this.transform.setCamera(camera);
		this.marquee.setCamera(camera);
		this.renderModeManager.setCamera(camera);
	}

	/** The plan's own objects at the top: neither helpers, the gizmo nor the temporary group. */
	#planRoots(): Object3D[] {
		const gizmo = this.transform.getTransformHelper();
		return this.transform.getDisplayChildren(this).filter((o) => o !== gizmo && !this.helpers.isHelper(o));
	}

	/**
	 * Brings the whole plan into view, from `direction` (toward the camera) or the one a designer first
	 * sees a plan from; false for an empty plan.
	 */
	frameWholePlan(direction?: Vector3): boolean {
		this.updateMatrixWorld(true);
		const framed = this.cameraManager.frameAll(this.#planRoots(), direction);
		this.#framed(framed);
		return framed;
	}

	/**
	 * The first view of a plan without a saved one: the whole plan, or nearer its fixtures when the venue
	 * would hide them (see input/firstView.ts). Casts run in slices, so the page keeps drawing; false for
	 * an empty plan, and when the camera is no longer at `unlessMovedFrom`.
	 */
	async frameFirstView({ unlessMovedFrom }: { unlessMovedFrom?: CameraState } = {}): Promise<boolean> {
		// The walk the frames use: after the import's warm-up it finds nothing left to compute.
		updateWorldMatrices(this);
		const roots = this.#planRoots();
		const fixtures: Object3D[] = [];
		for (const root of roots)
			root.traverse((node) => {
				if (node.type === 'MVRFixture' && !this.layerManager.isEffectivelyHidden(node)) fixtures.push(node);
			});
		const pose = await chooseFirstView(roots, fixtures, {
			cameraManager: this.cameraManager,
			castFrom: (camera, ndc, missed) => this.events.intersectionsThrough(camera, ndc, missed),
			castAlong: (origin, direction, missed) => this.events.intersectionsAlong(origin, direction, missed),
			pick: (hits) => this.picking.pickFirstDrillable(hits),
			slice: sliceClock()
		});
		if (!pose) return false;
		// A camera the user moved since stays where the user put it.
		if (unlessMovedFrom && !this.cameraManager.isAt(unlessMovedFrom)) return false;
		this.cameraManager.applyPose(pose);
		this.#framed(true);
		return true;
	}

	#framed(framed: boolean): void {
		if (framed) this.syncActiveCameraConsumers();
		// Framed by code, not moved by the user: no cheaper frame first. Under software GL each change of
		// the pixel ratio reallocates the drawing buffer, which costs more than the frames it would save.
		this.viewport.settle();
	}

	/**
	 * A standard view. "reset" goes back to the default camera; the others frame the selection, or the
	 * whole plan when nothing is selected, from their own direction, wherever the orbit point was. An
	 * empty plan is looked at from the view's direction around the orbit point.
	 */
	setCameraView(view: StandardView): void {
		if (view !== 'reset') {
			const selected = this.getSelectedObjects();
			this.updateMatrixWorld(true);
			const framed = this.cameraManager.frameView(view, selected.length > 0 ? selected : this.#planRoots());
			this.#framed(framed);
			if (framed) return;
		}
		this.cameraManager.setView(view, 10);
	}

	/** "F": the selection as the camera looks at it, or the whole plan from where the camera is when none is selected. */
	focusOnSelection(): void {
		const selected = this.getSelectedObjects();
		if (selected.length > 0) {
			this.cameraManager.focusOn(selected);
			return;
		}
		this.frameWholePlan(this.cameraManager.getPosition().sub(this.cameraManager.getTarget()));
	}

	/** The active camera with the current projection and render mode. */
	saveCamera(name: string): CameraPreset {
		return this.cameraManager.saveCamera(name, this.getCameraProjection(), this.getRenderMode());
	}

	overwriteCamera(id: string): void {
		this.cameraManager.overwriteCamera(id, this.getCameraProjection(), this.getRenderMode());
	}

	recallCamera(id: string): CameraPreset | null {
		const preset = this.cameraManager.recallCamera(id);
		if (preset) this.syncActiveCameraConsumers();
		return preset;
	}

	// ---- colour source ----

	applyColors(): void {
		applyColorsToScene(this, this);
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

	/** The layer manager stores the id silently (restore does too); the user's choice is a change. */
	setActiveLayer(uuid: string | null): void {
		this.layerManager.setActiveLayer(uuid);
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
		const kept = selected.filter((o) => !this.layerManager.isInLockedLayer(o, this.transform.getTrueParent));
		if (kept.length !== selected.length) this.selection.selectMultiple(kept);
		this.files.markDirty();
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

	// ---- saved views and labels ----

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

	toggleLabels(): boolean {
		const enabled = !this.labelManager.getConfig().enabled;
		this.labelManager.setVisible(enabled);
		this.refreshLabels();
		this.files.markDirty();
		return enabled;
	}

	/**
	 * After a show load or an MVR import replaced the plan: the active layer is one of its layers, the
	 * labels are those of its fixtures, and the patch's listeners read its patch.
	 */
	planReplaced(): void {
		this.layerManager.initFromScene();
		this.refreshLabels();
		this.patchManager.invalidate();
	}

	// ---- change notification and lifecycle ----

	subscribeToChanges(listener: () => void): () => void {
		this.changeListeners.add(listener);
		return () => this.changeListeners.delete(listener);
	}

	/** Tells every change listener, the viewport's request for a frame first. */
	notifyChanges(): void {
		this.changeCount += 1;
		for (const listener of [...this.changeListeners]) listener();
	}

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
