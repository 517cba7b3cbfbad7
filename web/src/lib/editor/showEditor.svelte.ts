// The show editor page's state: what the drawers, dialogs and menu bar read, kept in step with the engine.
// Its sections are small controllers that each take the part of this state they need: opening the show
// (page/opening), saving and leaving (page/saving), MVR exchange (page/mvrExchange), dialogs and cards
// (page/dialogs), drawers and keys (page/drawersAndKeys); the organise drawers and the Scene Hierarchy
// drawer have theirs beside them. The Svelte page only draws this state.
import { untrack } from 'svelte';
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import type { MVRLayer } from '$lib/model/objects';
import type { ShowIndexEntry } from '$lib/model/showsIndex';
import type { MenuItem, ToolbarGroup, TransformModeName } from './toolbarGroups';
import { DistributePicking } from './distributePicking';
import { SceneHierarchyHost } from './sceneHierarchyHost.svelte';
import { OrganiseHandlers } from './organise/organiseHandlers.svelte';
import { ShowOpening, type OpeningOptions } from './page/opening';
import { ShowSaving } from './page/saving.svelte';
import { MvrExchange } from './page/mvrExchange';
import { EditorDialogs } from './page/dialogs.svelte';
import { DrawersAndKeys } from './page/drawersAndKeys.svelte';
import { currentDataPaths } from './page/support';
import {
	backgroundAttachmentCount,
	backgroundLoadsPending,
	backgroundLoadsSettled
} from '$lib/model/imported/modelTemplates';

export interface ShowEditorOptions extends OpeningOptions {
	/** Full page loads (a fresh engine on every editor visit); the tests pass their own. */
	navigate?: (url: string) => void;
}

export class ShowEditor {
	readonly slug: string;
	entryLoading = $state(true);
	showEntry = $state<ShowIndexEntry | null>(null);
	loadError = $state<string | null>(null);
	showLoading = $state(false);
	viewportReady = $state(false);
	importing = $state(false);
	/** The plan came from an import on this visit: until the show is saved, leaving takes its entry away. */
	imported = false;
	/** The first view of a plan without a saved one is still being taken (its model files may still arrive). */
	firstViewPending = $state(false);
	selectedObjects = $state.raw<Object3D[]>([]);
	transformMode = $state<TransformModeName>('translate');
	openDrawerId = $state<string | null>(null);
	technicalFileMounted = $state(false);
	toolbarGroups = $state.raw<ToolbarGroup[]>([]);
	openGroupId = $state<string | null>(null);
	sceneObjectCount = $state(0);
	cameraPosition = $state('(0, 0, 5)');
	hasUnsavedChanges = $state(false);
	sceneVersion = $state(0);
	syncKey = $state(0);
	activeLayer = $state.raw<MVRLayer | null>(null);
	layers = $state.raw<MVRLayer[]>([]);
	classes = $state.raw<Object3D[]>([]);
	positions = $state.raw<Object3D[]>([]);
	cameras = $state.raw<unknown[]>([]);
	shortcutHelpOpen = $state(false);
	/** The scale check dialog, and how many models its review holds (the floating button's count). */
	scaleCheckOpen = $state(false);
	scaleReviewCount = $state(0);
	/** The open context menu; its entries are built once, when it opens. */
	contextMenu = $state.raw<{ x: number; y: number; items: MenuItem[] } | null>(null);
	/** The engine: a plain reference (never proxied), so panels see it appear and go. */
	sceneManager = $state.raw<SceneManager | null>(null);

	readonly opening: ShowOpening;
	readonly saving: ShowSaving;
	readonly mvr: MvrExchange = new MvrExchange(this);
	readonly dialogs: EditorDialogs = new EditorDialogs(this);
	readonly drawers: DrawersAndKeys = new DrawersAndKeys(this);
	/** The Scene Hierarchy drawer's handlers and lists. */
	readonly hierarchy = new SceneHierarchyHost(this);
	/** Distributing the selection along a truss by clicking its chord. */
	readonly picking: DistributePicking = new DistributePicking(this);
	/** The layers, classes, positions, groups and view drawers' handlers, camera bar and saved views. */
	readonly organise: OrganiseHandlers = new OrganiseHandlers(this);

	#destroyed = false;
	// The plan's groups are read when asked for after a change, not on every change: only the Groups drawer
	// shows them, and a walk of the whole plan per edit for a drawer that is closed would be wasted.
	#groupsVersion = $state(0);
	#groupsRead = -1;
	#groupsOf: SceneManager | null = null;
	#groups: Object3D[] = [];

	constructor(slug: string, options: ShowEditorOptions = {}) {
		this.slug = slug;
		this.opening = new ShowOpening(this, options);
		this.saving = new ShowSaving(this, options.navigate);
	}

	get destroyed(): boolean {
		return this.#destroyed;
	}

	get groups(): Object3D[] {
		const version = this.#groupsVersion;
		const sm = this.sceneManager;
		if (version !== this.#groupsRead || sm !== this.#groupsOf) {
			this.#groups = sm ? [...sm.groupManager.getGroups()] : [];
			this.#groupsRead = version;
			this.#groupsOf = sm;
		}
		return this.#groups;
	}

	groupsChanged(): void {
		this.#groupsVersion = untrack(() => this.#groupsVersion) + 1;
	}

	/** The folder that receives technical-file PDFs. */
	get exportsDir(): string {
		return currentDataPaths()?.exports ?? '';
	}

	/** Loads the entry and opens the editor on the canvas the page hands over once drawn. */
	mount(getCanvas: () => HTMLCanvasElement | null | undefined): Promise<void> {
		return this.opening.mount(getCanvas);
	}

	finishLoading(): void {
		this.showLoading = false;
		this.viewportReady = true;
	}

	/** Fresh copies of the engine's lists. */
	refreshLists(): void {
		const sm = this.sceneManager;
		if (!sm) return;
		this.layers = [...sm.layerManager.getLayers()];
		this.classes = [...sm.classManager.getClasses()];
		this.positions = [...sm.positionManager.getPositions()];
		this.groupsChanged();
		this.cameras = [...sm.cameraManager.getCameras()];
		this.activeLayer = sm.layerManager.getActiveLayer();
		this.hierarchy.refresh();
		this.organise.views.refresh();
	}

	/** Objects were added or moved between parents (clones, a distribution): the lists and drawers follow. */
	shapeChanged(): void {
		this.refreshLists();
		this.sceneVersion += 1;
	}

	/** A show load or an import put a new plan in the engine: the engine and the page's lists follow it. */
	planReplaced(sm: SceneManager): void {
		sm.planReplaced();
		this.shapeChanged();
	}

	/**
	 * The first view of a plan without a saved one, taken now and once more when its model files have all
	 * arrived (they widen the plan), unless the camera was moved meanwhile: the same file opens the same way.
	 */
	async takeFirstView(sm: SceneManager): Promise<void> {
		this.firstViewPending = true;
		const attached = backgroundAttachmentCount();
		try {
			await sm.frameFirstView();
		} catch (error) {
			this.firstViewPending = false;
			throw error;
		}
		// Nothing loading and nothing arrived meanwhile: the plan stands as it was measured, and a second
		// look would choose the same view (on a plan of 50,000 fixtures, at the cost of a second).
		if (!backgroundLoadsPending() && backgroundAttachmentCount() === attached) {
			this.firstViewPending = false;
			return;
		}
		const taken = sm.cameraManager.saveState();
		void backgroundLoadsSettled()
			.then(() => (this.#destroyed || this.sceneManager !== sm ? false : sm.frameFirstView({ unlessMovedFrom: taken })))
			.catch((error: unknown) => console.error('first view:', error))
			.finally(() => (this.firstViewPending = false));
	}

	destroy(): void {
		if (this.#destroyed) return;
		this.#destroyed = true;
		this.opening.dispose();
		this.saving.dispose();
		this.sceneManager?.dispose();
		this.sceneManager = null;
	}
}
