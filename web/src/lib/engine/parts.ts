// The engine's wiring: every part of a scene manager, built in order. Each part is given the parts
// built before it; where an earlier part reports to a later one (the selection to the gizmo, the
// pointer to the picking, the frame loop to the cameras and render modes), the two are connected as
// soon as the later one exists, and the frame loop starts last.
import type { Object3D, Scene } from 'three';
import { applyColorsToScene, type ColoringContext } from '$lib/model/coloring';
import { TableSetupManager } from '$lib/model/tableSetups';
import { ShowSettings } from './settings/ShowSettings';
import { UIState } from './settings/UIState';
import { CommandHistory } from './history/CommandHistory';
import { CameraManager } from './cameras/CameraManager';
import { RiggingManager } from './rigging/RiggingManager';
import { FileManager } from './files/FileManager';
import { SceneHelpers } from './scene/SceneHelpers';
import { Viewport, type RendererFactory } from './render/Viewport';
import { RenderModeManager } from './render/RenderModeManager';
import { SelectionManager } from './selection/SelectionManager';
import { ClassManager, classesOf } from './organise/ClassManager';
import { GroupManager } from './organise/GroupManager';
import { LabelManager } from './organise/LabelManager';
import { LayerManager } from './organise/LayerManager';
import { PositionManager } from './organise/PositionManager';
import { ViewManager } from './organise/ViewManager';
import { PatchManager } from './patch/PatchManager';
import { AlignManager } from './edits/AlignManager';
import { CloneManager } from './edits/CloneManager';
import { GizmoDrag } from './edits/GizmoDrag';
import { TransformManager } from './edits/TransformManager';
import { RulerService } from './rulers/RulerService';
import { RulerTool } from './rulers/RulerTool';
import { handleCanvasKey, type CanvasKeyTarget } from './input/canvasKeys';
import { EventManager } from './input/EventManager';
import { MarqueeTool } from './input/MarqueeTool';
import { Picking } from './input/Picking';
import { isKeyboardHeld } from './input/typingTarget';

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

/** What the parts ask of the scene manager they make up: the scene itself and its change notices. */
export interface EngineScene extends Scene {
	readonly changeCount: number;
	subscribeToChanges(listener: () => void): () => void;
	notifyChanges(): void;
	/** "F": the selection, or the whole plan when nothing is selected. */
	focusOnSelection(): void;
}

/** The parts, in the order they are built. */
export interface EngineParts {
	settings: ShowSettings;
	UI: UIState;
	history: CommandHistory;
	viewport: Viewport;
	files: FileManager;
	riggingManager: RiggingManager;
	helpers: SceneHelpers;
	cameraManager: CameraManager;
	selection: SelectionManager;
	events: EventManager;
	transform: TransformManager;
	gizmo: GizmoDrag;
	renderModeManager: RenderModeManager;
	layerManager: LayerManager;
	classManager: ClassManager;
	positionManager: PositionManager;
	labelManager: LabelManager;
	viewManager: ViewManager;
	groupManager: GroupManager;
	patchManager: PatchManager;
	cloneManager: CloneManager;
	alignManager: AlignManager;
	tableSetupManager: TableSetupManager;
	rulerTool: RulerTool;
	rulerService: RulerService;
	picking: Picking;
	marquee: MarqueeTool;
}

/** Picking never hits the gizmo, the grids or the selection box (plan objects are pickable whatever their name). */
const UNPICKABLE_NAMES = ['Grid', 'Helper', 'SelectionBoxHelper'];

type Built<K extends keyof EngineParts> = Pick<EngineParts, K>;
type Drawing = Built<
	'settings' | 'UI' | 'history' | 'viewport' | 'files' | 'riggingManager' | 'helpers' | 'cameraManager'
>;
type Pointer = Built<'selection' | 'events' | 'transform' | 'gizmo'>;
type Organising = Built<
	| 'renderModeManager'
	| 'layerManager'
	| 'classManager'
	| 'positionManager'
	| 'labelManager'
	| 'viewManager'
	| 'groupManager'
>;
type Edits = Built<
	'patchManager' | 'cloneManager' | 'alignManager' | 'tableSetupManager' | 'rulerTool' | 'rulerService'
>;
type Input = Built<'picking' | 'marquee'>;

export function buildParts(scene: EngineScene, config: SceneManagerConfig): EngineParts {
	const drawing = buildDrawing(scene, config);
	const pointer = buildPointer(scene, config, drawing);
	const organising = buildOrganising(scene, config, drawing, pointer);
	const edits = buildEdits(scene, config, drawing, pointer, organising);
	const input = buildInput(scene, config, drawing, pointer, organising, edits);
	const { viewport, cameraManager } = drawing;
	const { labelManager, renderModeManager } = organising;
	viewport.start({
		getActiveCamera: () => cameraManager.getActiveCamera(),
		beforeRender: () => {
			cameraManager.update();
			labelManager.orientLabels(cameraManager.getActiveCamera());
		},
		onAspectChange: (ratio) => cameraManager.updateOrthographicAspect(ratio),
		getPostEffect: () => renderModeManager.getActiveEffect()
	});
	return { ...drawing, ...pointer, ...organising, ...edits, ...input };
}

/** The show's records, the history, the file and the drawing: what every other part stands on. */
function buildDrawing(scene: EngineScene, config: SceneManagerConfig): Drawing {
	const settings = new ShowSettings();
	const UI = new UIState();
	const history = new CommandHistory();
	const viewport = new Viewport({ canvas: config.canvas, scene, createRenderer: config.createRenderer });
	// Every change notice asks for a frame.
	scene.subscribeToChanges(viewport.requestRender);
	const files = new FileManager({
		onFileLoaded: config.onFileLoaded,
		onFileSaved: config.onFileSaved,
		onError: config.onError,
		onMarkDirty: () => {
			// A direct change outside any step makes the undone steps stale: redo must not replay them.
			history.noteDirectChange();
			scene.notifyChanges();
		}
	});
	const riggingManager = new RiggingManager(scene);
	// A new plan's grids and light follow its show settings, so the scene shows what the settings say.
	const helpers = new SceneHelpers({
		scene,
		start: {
			gridSize: settings.getGridSize(),
			gridSpacing: settings.getGridSpacing(),
			gridXVisible: settings.isGridAxisVisible('x'),
			gridYVisible: settings.isGridAxisVisible('y'),
			gridZVisible: settings.isGridAxisVisible('z'),
			ambientLightIntensity: settings.getAmbientLightIntensity()
		}
	});
	const cameraManager = new CameraManager({
		camera: viewport.camera,
		controls: viewport.controls,
		markDirty: files.markDirty
	});
	return { settings, UI, history, viewport, files, riggingManager, helpers, cameraManager };
}

/** The selection, the pointer's casts and the gizmo with its undo step. */
function buildPointer(scene: EngineScene, config: SceneManagerConfig, drawing: Drawing): Pointer {
	const { viewport, cameraManager, history, files, riggingManager } = drawing;
	const selection = new SelectionManager({ scene });
	const events = new EventManager({
		canvas: config.canvas,
		camera: viewport.camera,
		getCamera: () => cameraManager.getActiveCamera(),
		scene,
		shouldInterceptEvent: (target) => !isKeyboardHeld(target)
	});
	const transform = new TransformManager({
		camera: viewport.camera,
		domElement: viewport.renderer.domElement,
		scene,
		selectionManager: selection
	});
	selection.onSelectionChange = (objects) => {
		transform.updateFromSelection();
		viewport.requestRender();
		config.onSelectionChange?.([...objects]);
	};
	// The gizmo's hover highlight and every drag step are drawn.
	transform.transformControls.addEventListener('change', viewport.requestRender);
	const gizmo = new GizmoDrag({
		transform,
		selection,
		history,
		rigging: riggingManager,
		viewport,
		events,
		markDirty: files.markDirty,
		onTransformChange: config.onTransformChange
	});
	transform.connect({
		onTransformChange: (objects) => gizmo.handleTransformChange(objects),
		onDraggingChanged: (dragging) => gizmo.handleDragging(dragging)
	});
	return { selection, events, transform, gizmo };
}

/** Render modes, colouring, layers, classes, positions, labels, views and groups. */
function buildOrganising(
	scene: EngineScene,
	config: SceneManagerConfig,
	drawing: Drawing,
	pointer: Pointer
): Organising {
	const { settings, viewport, files, helpers, cameraManager, riggingManager } = drawing;
	const { transform } = pointer;
	const markDirty = files.markDirty;
	const activeCamera = () => cameraManager.getActiveCamera();
	const renderModeManager = new RenderModeManager({
		sceneManager: scene,
		helpers,
		getGizmoHelper: () => transform.getTransformHelper(),
		renderer: viewport.renderer,
		getActiveCamera: activeCamera
	});
	const coloring: ColoringContext = {
		settings,
		classManager: { getClasses: () => classesOf(scene) },
		getRenderMode: () => renderModeManager.getMode()
	};
	const recolor = () => applyColorsToScene(scene, coloring);
	const layerManager = new LayerManager(scene, {
		markDirty,
		releaseRigged: (layer) => riggingManager.handleObjectRemoved(layer),
		onDeleted: (layer) => config.onObjectsRemoved?.([layer]),
		recolor
	});
	const classManager = new ClassManager(scene, {
		markDirty,
		recolorByClass: () => {
			if (settings.getColorSource() === 'class') recolor();
		}
	});
	const positionManager = new PositionManager(scene, markDirty);
	const labelManager = new LabelManager(scene, { childrenOf: transform.getDisplayChildren, getCamera: activeCamera });
	const viewManager = new ViewManager({
		cameraManager,
		renderModeManager,
		layerManager,
		classManager,
		labelManager,
		markDirty
	});
	const groupManager = new GroupManager(scene, transform.getTrueParent, transform.getDisplayChildren, {
		markDirty,
		afterReparent: (objects) => transform.afterGroupReparent(objects)
	});
	return {
		renderModeManager,
		layerManager,
		classManager,
		positionManager,
		labelManager,
		viewManager,
		groupManager
	};
}

/** The patch, the clone and align tools, table setups and rulers. */
function buildEdits(
	scene: EngineScene,
	config: SceneManagerConfig,
	drawing: Drawing,
	pointer: Pointer,
	organising: Organising
): Edits {
	const { settings, history, files, viewport, cameraManager, riggingManager } = drawing;
	const { selection, transform, events } = pointer;
	const markDirty = files.markDirty;
	const patchManager = new PatchManager(
		{ scene, settings, childrenOf: transform.getDisplayChildren, changeCount: () => scene.changeCount },
		history,
		markDirty
	);
	const cloneManager = new CloneManager({
		sceneManager: scene,
		selection,
		history,
		markDirty,
		transform,
		onObjectAdded: (object) => patchManager.onFixtureAdded(object),
		riggingManager,
		onClonesChanged: config.onClonesChanged
	});
	const alignManager = new AlignManager(selection, history, markDirty);
	const tableSetupManager = new TableSetupManager();
	const rulerTool = new RulerTool();
	const rulerService = new RulerService({
		scene,
		rulerTool,
		canvas: config.canvas,
		cameraManager,
		layerManager: organising.layerManager,
		history,
		settings,
		events,
		viewport,
		markDirty
	});
	return { patchManager, cloneManager, alignManager, tableSetupManager, rulerTool, rulerService };
}

/** Picking, the marquee and the canvas keys, then the pointer and keys are handed to them. */
function buildInput(
	scene: EngineScene,
	config: SceneManagerConfig,
	drawing: Drawing,
	pointer: Pointer,
	organising: Organising,
	edits: Edits
): Input {
	const { viewport, history, helpers, files } = drawing;
	const { selection, events, transform } = pointer;
	const picking = new Picking({
		scene,
		events,
		layers: organising.layerManager,
		transform,
		selection,
		viewport,
		onDoubleClick: config.onDoubleClick
	});
	const marquee = new MarqueeTool(viewport.camera, scene, config.canvas, events, {
		onSelect: (objects, additive) => picking.handleMarqueeSelect(objects, additive),
		onDraggingChanged: (dragging) => viewport.holdControls(dragging),
		onClearSelection: () => selection.clearSelection(),
		resolveSelectableAt: (x, y) => picking.pickFirstSelectableAt(x, y)
	});
	const keys: CanvasKeyTarget = {
		transform,
		history,
		selection,
		cloneManager: edits.cloneManager,
		helpers,
		files,
		focusOnSelection: () => scene.focusOnSelection(),
		getMouseWorldPosition: () => viewport.getMouseWorldPosition(),
		refreshLabels: () => organising.labelManager.refresh(),
		notifyObjectsRemoved: (objects) => config.onObjectsRemoved?.(objects)
	};
	events.connect({
		onPointerMove: (at, hits) => picking.handlePointerMove(at, hits),
		onClick: (hits, event) => picking.handleClick(hits, event),
		onDoubleClick: (hits) => picking.handleDoubleClick(hits),
		onKeyDown: (event) => handleCanvasKey(event, keys)
	});
	events.excludeObject(transform.getTransformHelper());
	for (const fragment of UNPICKABLE_NAMES) events.excludeName(fragment);
	return { picking, marquee };
}
