// The show editor page's state and operations: opening the show in the engine, saving, Save As, leaving,
// autosave, MVR import and export, drawers and page keys. The Svelte page only draws this state.
import { untrack } from 'svelte';
import type { Object3D } from 'three';
import { type MirrorPivot, type RulerSpec, type SavedView, SceneManager, type SceneManagerConfig } from '$lib/engine';
import type { MVRLayer } from '$lib/model/objects';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';
import { toastStore } from '$lib/common/toast.svelte';
import {
	addShowEntry,
	duplicateShowEntry,
	isDamagedEntry,
	loadShowsIndex,
	updateShowEntry,
	type ShowIndexEntry
} from '$lib/model/showsIndex';
import { serializeShow } from '$lib/document/showDocument';
import { restoreShow } from '$lib/document/showRestore';
import { installRestoreServices } from '$lib/document/installServices';
import { pendingMvrImport } from '$lib/model/mvrFiles';
import { importMvr } from '$lib/document/mvrImport';
import { pageYield } from '$lib/model/pageSlices';
import { exportMvr } from '$lib/document/mvrExport';
import { MAX_UNIVERSE } from '$lib/model/universes';
import { clearScaleReview, forgetReviewObjects, scaleReviewItems } from '$lib/model/imported/scaleReview';
import { backgroundAttachmentCount } from '$lib/model/imported/models';
import { rigSummaryText, trussRigSummary } from '$lib/model/imported/trussFraming';
import { resetTechnicalFile, technicalFileStore } from '$lib/model/technicalFileStore';
import { EDITOR_DRAWERS, drawerIndexForKey, isKeyboardHeld } from './drawers';
import { buildToolbarGroups, type MenuItem, type ToolbarGroup, type TransformModeName } from './toolbarGroups';
import { buildContextMenuItems } from './contextMenu';
import { DistributePicking } from './distributePicking';
import { SceneHierarchyHost } from './sceneHierarchyHost.svelte';
import { installFixtureDrop, wrapDroppedFixture, type DropInfo } from './fixtureDrop';
import { OrganiseHandlers } from './organise/organiseHandlers.svelte';

export interface ShowEditorOptions {
	/** Full page loads (a fresh engine on every editor visit); the tests pass their own. */
	navigate?: (url: string) => void;
	/** The engine's renderer factory (the unit tests draw nothing). */
	createRenderer?: SceneManagerConfig['createRenderer'];
	/** Waits for the page to draw (Svelte's `tick`); the tests resolve at once. */
	rendered?: () => Promise<void>;
	/** Runs a step on the next animation frame, or after 1000 ms if none comes. */
	runOnNextFrame?: (fn: () => void) => void;
	/** The status poll's period. */
	pollMs?: number;
}

function defaultRunOnNextFrame(fn: () => void): void {
	let done = false;
	const once = () => {
		if (done) return;
		done = true;
		fn();
	};
	if (typeof requestAnimationFrame === 'function') requestAnimationFrame(once);
	setTimeout(once, 1000);
}

const message = (error: unknown) => errorText(error, 'Unknown error');

/** The longest an idle editor goes without counting the plan's nodes. */
const NODE_RECOUNT_MS = 2000;

export class ShowEditor {
	readonly slug: string;
	entryLoading = $state(true);
	showEntry = $state<ShowIndexEntry | null>(null);
	loadError = $state<string | null>(null);
	showLoading = $state(false);
	viewportReady = $state(false);
	importing = $state(false);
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
	// The plan's groups are read when asked for after a change, not on every change: only the Groups drawer
	// shows them, and a walk of the whole plan per edit for a drawer that is closed would be wasted.
	#groupsVersion = $state(0);
	#groupsRead = -1;
	#groupsOf: SceneManager | null = null;
	#groups: Object3D[] = [];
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
	#groupsChanged(): void {
		this.#groupsVersion = untrack(() => this.#groupsVersion) + 1;
	}
	cameras = $state.raw<unknown[]>([]);
	autoSaveEnabled = $state(false);
	autoSaveIntervalMinutes = $state(5);
	saveAsOpen = $state(false);
	shortcutHelpOpen = $state(false);
	mirrorPivotMode = $state<MirrorPivot>('extremity');
	propertiesOpen = $state(false);
	propertiesObject = $state.raw<Object3D | null>(null);
	arrayDialogTab = $state<'linear' | 'arc'>('linear');
	#arrayDialogOpen = $state(false);
	#rulerDialogOpen = $state(false);
	#focusBeforeDialog: HTMLElement | null = null;
	/** The engine: a plain reference (never proxied), so panels see it appear and go. */
	sceneManager = $state.raw<SceneManager | null>(null);
	/** The Scene Hierarchy drawer's handlers and lists. */
	readonly hierarchy = new SceneHierarchyHost(this);
	/** The fixtures the switch-type dialog acts on, and its open flag. */
	switchFixtures = $state.raw<Object3D[]>([]);
	switchDialogOpen = $state(false);
	/** The open context menu; its entries are built once, when it opens. */
	contextMenu = $state.raw<{ x: number; y: number; items: MenuItem[] } | null>(null);
	/** The "Group Selection" modal: its name field and the fixtures it groups. */
	groupModalOpen = $state(false);
	groupName = $state('');
	groupMemberUuids = $state.raw<string[]>([]);
	/** The scale check dialog, and how many models its review holds (the floating button's count). */
	scaleCheckOpen = $state(false);
	scaleReviewCount = $state(0);
	/** Distributing the selection along a truss by clicking its chord. */
	readonly picking: DistributePicking = new DistributePicking(this);
	/** The variant written by a Save As whose index update failed, kept for its Retry. */
	pendingVariant: ShowIndexEntry | null = null;
	/** The layers, classes, positions, groups and view drawers' handlers, camera bar and saved views. */
	readonly organise: OrganiseHandlers = new OrganiseHandlers(this);

	#destroyed = false;
	#saveInFlight = false;
	/** Set once the page leaves on purpose (an answered leave question, a Save As), so no guard holds it. */
	#leaving = false;
	#poll: ReturnType<typeof setInterval> | null = null;
	#autoSave: ReturnType<typeof setInterval> | null = null;
	#nodeCount = -1;
	#planVersion = '';
	#countedAt = 0;
	#unsubscribe: (() => void) | null = null;
	#keyListener: ((e: KeyboardEvent) => void) | null = null;
	#lastRigSummaryRound = -1;
	#rigTimer: ReturnType<typeof setTimeout> | null = null;
	#rigUnsubscribe: (() => void) | null = null;
	#detachDrop: (() => void) | null = null;
	#detachCanvas: (() => void) | null = null;
	#scaleUnsubscribe: (() => void) | null = null;
	#scaleNoticeShown = false;
	#technicalFileUnsubscribe: (() => void) | null = null;
	readonly #options: ShowEditorOptions;

	constructor(slug: string, options: ShowEditorOptions = {}) {
		this.slug = slug;
		this.#options = options;
	}

	get destroyed(): boolean {
		return this.#destroyed;
	}

	#navigate(url: string): void {
		(this.#options.navigate ?? ((u: string) => window.location.assign(u)))(url);
	}

	#rendered(): Promise<void> {
		return this.#options.rendered ? this.#options.rendered() : Promise.resolve();
	}

	#paths() {
		const root = getDataDirectory();
		return root ? buildDataPaths(root) : null;
	}

	// ---- loading ----

	async loadShowEntry(): Promise<void> {
		this.entryLoading = true;
		try {
			const read = await loadShowsIndex();
			if (!read.success) throw new Error(read.error);
			const entry = read.shows.find((s) => s.id === this.slug) ?? null;
			if (!entry) console.log(`Show with id ${this.slug} not found`);
			else this.showEntry = { ...entry };
		} catch (error) {
			console.error('Error loading show:', error);
			this.loadError = `Could not read shows index: ${message(error)}`;
		} finally {
			this.entryLoading = false;
		}
	}

	/** Loads the entry and opens the editor on the canvas the page hands over once drawn. */
	async mount(getCanvas: () => HTMLCanvasElement | null | undefined): Promise<void> {
		this.#watchRigSummary();
		this.#watchScaleReview();
		await this.loadShowEntry();
		if (!this.showEntry || this.#destroyed) return;
		try {
			await this.initEditor(getCanvas);
		} catch (error) {
			this.loadError = `Could not initialize the show: ${message(error)}`;
			this.finishLoading();
		}
	}

	/** Each restore round's trusses without rig rails are announced once, after their analyses settle. */
	#watchRigSummary(): void {
		let seen = { round: -1, withoutRails: -1 };
		this.#rigUnsubscribe = trussRigSummary.subscribe((summary) => {
			if (summary.round === seen.round && summary.withoutRails === seen.withoutRails) return;
			seen = { round: summary.round, withoutRails: summary.withoutRails };
			if (summary.withoutRails === 0 || summary.round === this.#lastRigSummaryRound) return;
			if (this.#rigTimer) clearTimeout(this.#rigTimer);
			this.#rigTimer = setTimeout(() => {
				this.#rigTimer = null;
				if (this.#destroyed) return;
				this.#lastRigSummaryRound = summary.round;
				const text = rigSummaryText();
				if (text) toastStore.info(text);
			}, 400);
		});
	}

	/** The first mis-scaled models of a review open the scale check by themselves, with a notice. */
	#watchScaleReview(): void {
		this.#scaleUnsubscribe = scaleReviewItems.subscribe((items) => {
			this.scaleReviewCount = items.length;
			if (items.length === 0) {
				this.#scaleNoticeShown = false;
				return;
			}
			if (this.#scaleNoticeShown || this.#destroyed) return;
			this.#scaleNoticeShown = true;
			this.scaleCheckOpen = true;
			toastStore.info('Some imported models look mis-scaled — review their scale.');
		});
	}

	finishLoading(): void {
		this.showLoading = false;
		this.viewportReady = true;
	}

	#config(canvas: HTMLCanvasElement): SceneManagerConfig {
		return {
			canvas,
			createRenderer: this.#options.createRenderer,
			onSelectionChange: (objects) => (this.selectedObjects = objects),
			onTransformChange: () => (this.hasUnsavedChanges = true),
			onDoubleClick: (object) => this.openObjectProperties(object),
			onFileSaved: () => (this.hasUnsavedChanges = false),
			onError: (error, operation) => toastStore.error(`${operation} failed: ${message(error)}`),
			onClonesChanged: () => {
				this.sceneManager?.applyColors();
				this.refreshLists();
				this.sceneVersion += 1;
			},
			onObjectsRemoved: (objects) => forgetReviewObjects(objects)
		};
	}

	/** The folder that receives technical-file PDFs. */
	get exportsDir(): string {
		return this.#paths()?.exports ?? '';
	}

	/** Layout changes after the show has been restored are changes of the show: leaving warns, autosave saves. */
	#watchTechnicalFile(): void {
		this.#technicalFileUnsubscribe?.();
		let seen: unknown = null;
		this.#technicalFileUnsubscribe = technicalFileStore.subscribe((file) => {
			if (seen === null || file === seen) {
				seen = file;
				return;
			}
			seen = file;
			this.sceneManager?.files.markDirty();
			this.hasUnsavedChanges = true;
		});
	}

	async initEditor(getCanvas: () => HTMLCanvasElement | null | undefined): Promise<void> {
		this.viewportReady = false;
		this.technicalFileMounted = false;
		this.#technicalFileUnsubscribe?.();
		this.#technicalFileUnsubscribe = null;
		resetTechnicalFile();
		await this.#rendered();
		if (this.#destroyed) return;
		const canvas = getCanvas();
		const entry = this.showEntry!;
		if (!canvas) {
			this.loadError = 'Could not initialize the 3D viewport (canvas missing).';
			this.finishLoading();
			return;
		}
		if (entry.jsonUrl) {
			this.showLoading = true;
			await this.#rendered();
			if (this.#destroyed) return;
		}
		installRestoreServices();
		const sm = new SceneManager(this.#config(canvas));
		this.sceneManager = sm;
		this.#unsubscribe = sm.subscribeToChanges(() => this.#groupsChanged());
		if (entry.jsonUrl && isDamagedEntry(entry)) {
			// Opening it would make "Save" write to whatever file the index names.
			this.loadError = 'The show file of this entry lies outside the shows folder — it is not opened.';
			this.finishLoading();
		} else if (entry.jsonUrl) {
			let scheduled = false;
			try {
				const document = await sm.loadShow(entry.jsonUrl);
				if (this.#destroyed) return;
				if (document) {
					// The loading overlay covers the canvas: the half-built plan is not drawn, as in an import.
					sm.viewport.drawingPaused = true;
					let view: SavedView | undefined;
					try {
						view = await restoreShow(sm, document);
					} finally {
						sm.viewport.drawingPaused = false;
					}
					if (this.#destroyed) return;
					this.#planReplaced(sm);
					this.openDrawerId = sm.UI.getOpenDrawerId();
					if (this.openDrawerId === 'technical-file') this.technicalFileMounted = true;
					this.syncKey += 1;
					await this.#rendered();
					if (this.#destroyed) return;
					scheduled = true;
					(this.#options.runOnNextFrame ?? defaultRunOnNextFrame)(() => this.#recallView(view));
				} else {
					this.loadError = 'Could not read the show file — it may be missing or corrupt.';
				}
			} catch (error) {
				this.loadError = `Could not load show file: ${message(error)}`;
			}
			if (!scheduled) this.finishLoading();
		} else {
			sm.createLayer('Main Layer');
			this.refreshLists();
			this.finishLoading();
		}
		if (this.#destroyed || !this.sceneManager) return;
		const pending = pendingMvrImport.get(entry.id);
		if (pending && this.showEntry && this.loadError === null) {
			pendingMvrImport.clear();
			await this.importMvrIntoShow(pending);
			if (this.#destroyed) return;
		}
		this.#watchTechnicalFile();
		this.#startPoll();
		this.#detachDrop = installFixtureDrop(
			canvas,
			sm,
			(model, info) => this.onFixtureDropped(model, info),
			() => sm.cameraManager.getActiveCamera()
		);
		this.#installCanvasListeners(canvas);
		this.#keyListener = (e) => this.handleEditorKeyDown(e);
		if (typeof window !== 'undefined') window.addEventListener('keydown', this.#keyListener);
		this.rebuildToolbar();
	}

	/** The right-click menu on the canvas, and the distribute picking on its container. */
	#installCanvasListeners(canvas: HTMLCanvasElement): void {
		const onContextMenu = (event: MouseEvent) => this.openContextMenu(event);
		canvas.addEventListener('contextmenu', onContextMenu);
		const container = canvas.parentElement;
		const detachPicking = container ? this.picking.install(container, canvas) : null;
		this.#detachCanvas = () => {
			canvas.removeEventListener('contextmenu', onContextMenu);
			detachPicking?.();
		};
	}

	#recallView(view: SavedView | undefined): void {
		const sm = this.sceneManager;
		try {
			if (!this.#destroyed && sm) {
				sm.syncViewportSize();
				// A show saved without a view opens looking at its plan, not at an empty corner of the floor.
				if (view) sm.recallLastViewState(view);
				else sm.frameWholePlan();
				this.organise.syncCameraState();
			}
		} catch (error) {
			toastStore.error(`Could not restore saved view: ${message(error)}`);
		} finally {
			this.finishLoading();
		}
	}

	/** A show load or an import put a new plan in the engine: the engine and the page's lists follow it. */
	#planReplaced(sm: SceneManager): void {
		sm.planReplaced();
		this.refreshLists();
		this.sceneVersion += 1;
	}

	/** Fresh copies of the engine's lists. */
	refreshLists(): void {
		const sm = this.sceneManager;
		if (!sm) return;
		this.layers = [...sm.layerManager.getLayers()];
		this.classes = [...sm.classManager.getClasses()];
		this.positions = [...sm.positionManager.getPositions()];
		this.#groupsChanged();
		this.cameras = [...sm.cameraManager.getCameras()];
		this.activeLayer = sm.layerManager.getActiveLayer();
		this.hierarchy.refresh();
		this.organise.views.refresh();
	}

	pollOnce(): void {
		const sm = this.sceneManager;
		if (!sm) return;
		const p = sm.getCameraPosition();
		this.cameraPosition = `(${p.x.toFixed(1)}, ${p.y.toFixed(1)}, ${p.z.toFixed(1)})`;
		this.sceneObjectCount = sm.getSceneObjectCount();
		this.transformMode = sm.getTransformMode() as TransformModeName;
		this.hasUnsavedChanges = this.hasUnsavedChanges || sm.hasUnsavedChanges();
		// Walking a large plan ten times a second would keep an idle editor busy: the walk runs when the plan
		// said it changed or a model was attached in the background, and every two seconds for anything else.
		const version = `${sm.changeCount}:${backgroundAttachmentCount()}`;
		const now = Date.now();
		if (version === this.#planVersion && now - this.#countedAt < NODE_RECOUNT_MS) return;
		this.#planVersion = version;
		this.#countedAt = now;
		let nodes = 0;
		sm.traverse(() => void nodes++);
		if (nodes !== this.#nodeCount) {
			this.#nodeCount = nodes;
			this.sceneVersion += 1;
			// A model that finished loading in the background is drawn (the viewport draws on demand).
			sm.viewport.requestRender();
		}
	}

	#startPoll(): void {
		this.pollOnce();
		this.#poll = setInterval(() => this.pollOnce(), this.#options.pollMs ?? 100);
	}

	destroy(): void {
		if (this.#destroyed) return;
		this.#destroyed = true;
		if (this.#keyListener && typeof window !== 'undefined') window.removeEventListener('keydown', this.#keyListener);
		if (this.#poll) clearInterval(this.#poll);
		if (this.#autoSave) clearInterval(this.#autoSave);
		if (this.#rigTimer) clearTimeout(this.#rigTimer);
		this.#rigUnsubscribe?.();
		this.#detachDrop?.();
		// Also ends a pick and clears its highlight.
		this.#detachCanvas?.();
		this.#scaleUnsubscribe?.();
		this.#technicalFileUnsubscribe?.();
		this.#unsubscribe?.();
		this.sceneManager?.dispose();
		this.sceneManager = null;
	}

	// ---- saving ----

	#refuseWhenFailed(): boolean {
		if (this.loadError === null) return false;
		toastStore.error('Show failed to load — saving is disabled to protect the file on disk.');
		return true;
	}

	async handleSave(): Promise<boolean> {
		const sm = this.sceneManager;
		const entry = this.showEntry;
		if (!sm || !entry) return false;
		if (this.#refuseWhenFailed()) return false;
		if (this.#saveInFlight) return false;
		this.#saveInFlight = true;
		try {
			const document = serializeShow(sm, entry);
			if (!(await sm.saveShow(document))) return false;
			const path = sm.getCurrentFilePath();
			const next = { ...entry, modified: new Date().toISOString() };
			if (path) next.jsonUrl = path;
			this.showEntry = next;
			const updated = await updateShowEntry(next);
			if (updated.success) {
				this.hasUnsavedChanges = false;
				toastStore.success('Show saved');
				return true;
			}
			toastStore.error('Scene saved, but the shows index could not be updated — retry saving.', {
				action: { label: 'Retry', fn: () => void this.handleSave() }
			});
			return false;
		} catch (error) {
			console.error('[handleSave] Save failed:', error);
			toastStore.error(`Save failed: ${message(error)}`, {
				action: { label: 'Retry', fn: () => void this.handleSave() }
			});
			return false;
		} finally {
			this.#saveInFlight = false;
		}
	}

	async openSaveAs(): Promise<void> {
		if (!this.sceneManager || !this.showEntry) return;
		if (this.#refuseWhenFailed()) return;
		if (this.saveAsOpen) return;
		if (await this.handleSave()) this.saveAsOpen = true;
	}

	async confirmSaveAs(name: string, description: string): Promise<void> {
		const sm = this.sceneManager;
		const entry = this.showEntry;
		if (!sm || !entry || this.#saveInFlight) return;
		this.#saveInFlight = true;
		let variant: ShowIndexEntry;
		try {
			variant = duplicateShowEntry(entry, name, description);
			const document = serializeShow(sm, variant);
			if (!(await sm.saveShowAs(document))) return;
			variant.jsonUrl = sm.getCurrentFilePath() ?? '';
		} catch (error) {
			console.error('[confirmSaveAs] Save As failed:', error);
			toastStore.error(`Save As failed: ${message(error)}`);
			return;
		} finally {
			this.#saveInFlight = false;
		}
		await this.addVariantToShowsIndex(variant, entry.jsonUrl);
	}

	/**
	 * Adds the variant and opens it. Until that succeeds the page stays on the original show: the engine
	 * goes back to the original's file, so a later Save never writes the variant's path into the
	 * original's entry.
	 */
	async addVariantToShowsIndex(variant: ShowIndexEntry, originalPath?: string): Promise<void> {
		if (this.#saveInFlight) return;
		this.#saveInFlight = true;
		const keepOriginal = () => {
			this.pendingVariant = variant;
			const sm = this.sceneManager;
			if (sm && originalPath !== undefined) {
				sm.files.currentFilePath = originalPath || null;
				sm.files.currentFileName = originalPath ? sm.files.extractFileName(originalPath) : null;
			}
		};
		const retry = { label: 'Retry', fn: () => void this.addVariantToShowsIndex(variant) };
		try {
			const added = await addShowEntry(variant);
			if (!added.success) {
				keepOriginal();
				toastStore.error('Variant saved to disk, but it could not be added to the shows index — retry adding it.', {
					action: retry
				});
				return;
			}
			this.pendingVariant = null;
			this.#leave(`/shows/${variant.id}`);
		} catch (error) {
			keepOriginal();
			console.error('[confirmSaveAs] Index update failed:', error);
			toastStore.error(`Variant saved to disk, but the shows index could not be updated: ${message(error)}`, {
				action: retry
			});
		} finally {
			this.#saveInFlight = false;
		}
	}

	/** Exit: the shows list, through the leave question when there are unsaved changes. */
	leaveEditor(): void {
		this.leaveTo('/shows');
	}

	/** Whether leaving now would lose edits: the page's flag, or the engine's when the poll has not run yet. */
	#holdsChanges(): boolean {
		return this.loadError === null && (this.hasUnsavedChanges || this.sceneManager?.hasUnsavedChanges() === true);
	}

	/** Loads `url` afresh; the navigation guard lets this one through. */
	#leave(url: string): void {
		this.#leaving = true;
		this.#navigate(url);
	}

	/**
	 * Leaves for `url`, asking first while there are unsaved changes: "Save" saves and leaves only when the
	 * save succeeded, "Leave anyway" leaves, and without an answer the page stays as it is.
	 */
	leaveTo(url: string): void {
		if (!this.#holdsChanges()) {
			this.#leave(url);
			return;
		}
		toastStore.info('Unsaved changes — Save before leaving?', {
			actions: [
				{
					label: 'Save',
					fn: () =>
						void this.handleSave().then((saved) => {
							if (saved) this.#leave(url);
						})
				},
				{ label: 'Leave anyway', fn: () => this.#leave(url) }
			]
		});
	}

	/**
	 * The page's `beforeNavigate`: a route change away from the editor while it holds unsaved changes (a
	 * link in a drawer or a dialog, the window's back navigation inside the application, a route change by
	 * code) is held and goes through the leave question, whose answer loads the target afresh. The load of
	 * another document (a reload, a back navigation to a page loaded apart) cannot wait for the question:
	 * holding it leaves the window's own confirmation to ask.
	 */
	guardNavigation(navigation: { to: { url: URL } | null; willUnload: boolean; cancel(): void }): void {
		if (this.#leaving || !this.#holdsChanges()) return;
		navigation.cancel();
		const to = navigation.to?.url;
		if (navigation.willUnload || !to) return;
		// Outside a modal dialog the page takes no click: the dialog whose link was followed (the switch
		// dialog's fixture library) closes, so the question can be answered.
		this.switchDialogOpen = false;
		this.leaveTo(`${to.pathname}${to.search}${to.hash}`);
	}

	/** Replaces the autosave timer after either setting changed. */
	configureAutoSave(enabled: boolean, minutes: number): void {
		this.autoSaveEnabled = enabled;
		if (Number.isInteger(minutes) && minutes >= 1) this.autoSaveIntervalMinutes = minutes;
		if (this.#autoSave) clearInterval(this.#autoSave);
		this.#autoSave = null;
		if (!this.autoSaveEnabled || this.#destroyed) return;
		this.#autoSave = setInterval(() => void this.autoSaveTick(), this.autoSaveIntervalMinutes * 60 * 1000);
	}

	async autoSaveTick(): Promise<void> {
		if (this.loadError !== null || this.importing || this.showLoading) return;
		if (this.sceneManager?.hasUnsavedChanges()) await this.handleSave();
	}

	// ---- MVR ----

	async importMvrIntoShow(path: string): Promise<void> {
		const sm = this.sceneManager;
		const entry = this.showEntry;
		if (this.importing || !sm || !entry) return;
		this.importing = true;
		// The overlay covers the canvas: the half-built plan is not drawn, and the rig draws once at the end.
		sm.viewport.drawingPaused = true;
		// Notices wait until the overlay is gone and the rig's first frame drawn, then come a frame apart: a
		// notice card appearing stops the window's frames for a while, which would stall the overlay's
		// progress or lengthen that first frame.
		const releaseNotices = toastStore.hold();
		clearScaleReview();
		try {
			const paths = this.#paths();
			const result = await importMvr(path, sm, paths?.gdtfFiles ?? '', entry.name, paths?.showsMVR, paths?.files3d);
			if (!result.success) {
				toastStore.error(`Import failed: ${result.error || 'unknown error'}`);
				return;
			}
			if (this.#destroyed) return;
			this.#planReplaced(sm);
			sm.syncViewportSize();
			sm.frameWholePlan();
			toastStore.success(`MVR imported — ${result.fixtureCount} fixtures, ${result.layerCount} layers`);
			if (result.skippedTypes.length > 0)
				toastStore.info(`Skipped unsupported node types: ${result.skippedTypes.join(', ')}`);
			// Refused archive files are named every one, in one notice; other deviations are summed up.
			const refused = result.warnings.filter((w) => /^(GDTF|Model) file refused: /.test(w));
			const warnings = result.warnings.filter((w) => !refused.includes(w));
			if (refused.length > 0) {
				console.warn(refused.join('\n'));
				toastStore.error(
					`${refused.length} ${refused.length === 1 ? 'file' : 'files'} of the archive refused — ${refused.join('; ')}`
				);
			}
			if (warnings.length > 0 && warnings.length <= 3) for (const w of warnings) toastStore.info(w);
			else if (warnings.length > 3) toastStore.info(`${warnings[0]} … and ${warnings.length - 1} more deviations`);
			// Only fixtures that really are placeholders: a type with its models is drawn as itself.
			const placeholders = result.placeholderCount ?? 0;
			if (placeholders > 0)
				toastStore.info(
					`${placeholders} ${placeholders === 1 ? 'fixture' : 'fixtures'} loaded with placeholder geometry — open Library to load GDTF models`,
					{ action: { label: 'Open Library', fn: () => this.openDrawer('library') } }
				);
			sm.files.markDirty();
			this.hasUnsavedChanges = true;
		} catch (error) {
			toastStore.error(`Import failed: ${message(error)}`);
		} finally {
			this.importing = false;
			sm.viewport.drawingPaused = false;
			const twoFrames = async () => {
				await pageYield();
				await pageYield();
			};
			await twoFrames();
			await releaseNotices(twoFrames);
		}
	}

	async exportShowMvr(): Promise<void> {
		const sm = this.sceneManager;
		const entry = this.showEntry;
		if (!sm || !entry) return;
		try {
			const paths = this.#paths();
			const result = await exportMvr(sm, entry, {
				gdtfDir: paths?.gdtfFiles,
				mvrDir: paths?.showsMVR,
				files3dDir: paths?.files3d ?? ''
			});
			if (!result) return;
			if (!result.success) {
				toastStore.error(`Export failed: ${result.error || 'unknown error'}`);
				return;
			}
			const fileName = result.filePath ? (result.filePath.split(/[/\\]/).pop() ?? 'show.mvr') : 'show.mvr';
			toastStore.success(`MVR exported: ${fileName}`);
			const missing = result.missingGdtf ?? [];
			if (missing.length > 0) {
				const more = missing.length > 3 ? ` (+${missing.length - 3} more)` : '';
				toastStore.info(`Missing assets — exported without: ${missing.slice(0, 3).join(', ')}${more}`);
				console.warn('[export_mvr] missing assets:', missing);
			}
			const unwritten = result.unwrittenAddresses;
			if (unwritten.length > 0) {
				const shown = unwritten.length > 8 ? [...unwritten.slice(0, 8), `and ${unwritten.length - 8} more`] : unwritten;
				toastStore.info(
					`Not written to the MVR file (universes are whole numbers from 1 to ${MAX_UNIVERSE}): ${shown.join(', ')}`
				);
				console.warn('[export_mvr] addresses not written:', unwritten);
			}
		} catch (error) {
			toastStore.error(`Export failed: ${message(error)}`);
		}
	}

	// ---- library fixtures and type switching ----

	onFixtureDropped(model: Object3D, info: DropInfo) {
		const sm = this.sceneManager;
		if (!sm) return null;
		const fixture = wrapDroppedFixture(sm, model, info, sm.layerManager.getActiveLayer());
		if (fixture) this.hasUnsavedChanges = true;
		return fixture;
	}

	/** A Library drawer object was placed: it becomes the selection and is drawn in the current mode. */
	onLibraryObjectCreated(object: Object3D): void {
		const sm = this.sceneManager;
		if (!sm) return;
		sm.selection.selectMultiple([object]);
		sm.applyRenderModeTo(object);
		this.hasUnsavedChanges = true;
	}

	onSwitchFixtureType(fixtures: readonly Object3D[]): void {
		this.switchFixtures = [...fixtures];
		this.switchDialogOpen = true;
	}

	// ---- properties ----

	/** Opens the properties dialog on the object (the double-click, the table's Edit, the context menu). */
	openObjectProperties(object: Object3D): void {
		this.propertiesObject = object;
		this.propertiesOpen = true;
	}

	closeProperties(): void {
		this.propertiesOpen = false;
		this.propertiesObject = null;
	}

	/** A card saved: the show is changed and the labels show the new values, even when nothing changed. */
	handlePropertiesSaved(): void {
		const sm = this.sceneManager;
		if (this.propertiesObject && sm) {
			sm.files.markDirty();
			this.hasUnsavedChanges = true;
			sm.refreshLabels();
		}
		this.closeProperties();
	}

	// ---- context menu, group modal, distribute picking, scale check ----

	openContextMenu(event: MouseEvent): void {
		event.preventDefault();
		const sm = this.sceneManager;
		if (!sm || sm.rulerTool.isActive()) return;
		const items = buildContextMenuItems(this.selectedObjects, sm, {
			openObjectProperties: (object) => this.openObjectProperties(object),
			focusCamera: () => sm.cameraManager.focusOn(sm.getSelectedObjects()),
			onGroupSelection: (uuids) => this.openGroupModal(uuids),
			onArmDistributePick: () => this.picking.armFullLength(),
			onArmDistributeBetweenPick: () => this.picking.armBetweenPoints(),
			onSwitchFixtureType: (fixtures) => this.onSwitchFixtureType(fixtures)
		});
		this.contextMenu = { x: event.clientX, y: event.clientY, items };
	}

	/** An entry may have regrouped, rigged or patched objects: the lists are read again. */
	closeContextMenu(): void {
		this.contextMenu = null;
		this.refreshLists();
	}

	openGroupModal(uuids: readonly string[]): void {
		this.groupMemberUuids = [...uuids];
		this.groupName = `Group ${(this.sceneManager?.groupManager.getGroups().length ?? 0) + 1}`;
		this.groupModalOpen = true;
	}

	createGroupFromModal(): void {
		const name = this.groupName.trim();
		const sm = this.sceneManager;
		if (!name || !sm || this.groupMemberUuids.length === 0) return;
		const group = sm.createGroup(name, this.groupMemberUuids);
		sm.selectGroup(group.uuid);
		this.groupModalOpen = false;
		this.groupMemberUuids = [];
		this.refreshLists();
	}

	/** Fixtures were distributed along a truss. */
	onDistributed(): void {
		this.refreshLists();
		this.sceneVersion += 1;
	}

	/** A scale decision rescaled models: the show is changed. */
	onScaleApplied(): void {
		this.hasUnsavedChanges = true;
		this.sceneManager?.files.markDirty();
	}

	// ---- array and ruler dialogs: focus goes back where it was when they close ----

	#rememberFocus(): void {
		const active = typeof document !== 'undefined' ? document.activeElement : null;
		this.#focusBeforeDialog = active instanceof HTMLElement ? active : null;
	}

	#restoreFocus(): void {
		const element = this.#focusBeforeDialog;
		this.#focusBeforeDialog = null;
		if (element?.isConnected) element.focus();
	}

	get arrayDialogOpen(): boolean {
		return this.#arrayDialogOpen;
	}
	set arrayDialogOpen(open: boolean) {
		if (this.#arrayDialogOpen && !open) this.#restoreFocus();
		this.#arrayDialogOpen = open;
	}

	get rulerDialogOpen(): boolean {
		return this.#rulerDialogOpen;
	}
	set rulerDialogOpen(open: boolean) {
		if (this.#rulerDialogOpen && !open) this.#restoreFocus();
		this.#rulerDialogOpen = open;
	}

	openArrayDialog(tab: 'linear' | 'arc'): void {
		this.#rememberFocus();
		this.arrayDialogTab = tab;
		this.#arrayDialogOpen = true;
	}

	/** "Add Ruler" (the library drawer's add-ruler action). */
	openRulerDialog(): void {
		this.#rememberFocus();
		this.#rulerDialogOpen = true;
	}

	/** The ruler goes into the "measurement" layer, which may be new. */
	createRuler(spec: RulerSpec): void {
		const sm = this.sceneManager;
		if (!sm) return;
		sm.createRulerFromSpec(spec);
		this.refreshLists();
	}

	// ---- drawers and keys ----

	/** Opens a drawer; one already open stays open. */
	openDrawer(id: string): void {
		if (this.openDrawerId !== id) this.toggleDrawer(id);
	}

	toggleDrawer(id: string): void {
		const ui = this.sceneManager?.UI;
		if (this.openDrawerId === id) {
			this.openDrawerId = null;
			ui?.setDrawer(id, false);
		} else {
			this.openDrawerId = id;
			ui?.openExclusive(id);
		}
		if (this.openDrawerId === 'technical-file') this.technicalFileMounted = true;
	}

	cycleActiveLayer(step: 1 | -1): void {
		const sm = this.sceneManager;
		const n = this.layers.length;
		if (!sm || n === 0) return;
		const at = this.activeLayer ? this.layers.indexOf(this.activeLayer) : -1;
		const next = this.layers[(at + step + n) % n]!;
		this.activeLayer = next;
		sm.setActiveLayer(next.uuid);
	}

	setTransformMode(mode: TransformModeName): void {
		this.sceneManager?.setTransformMode(mode);
		this.transformMode = mode;
	}

	handleEditorKeyDown(event: KeyboardEvent): void {
		const key = event.key;
		if ((event.ctrlKey || event.metaKey) && (key === 's' || key === 'S')) {
			event.preventDefault();
			if (event.shiftKey) void this.openSaveAs();
			else void this.handleSave();
			return;
		}
		if (key === 'Escape' && this.picking.armed) {
			this.picking.cancel();
			return;
		}
		// A text field, a table cell or a dialog holds the keyboard: its keys are never the page's shortcuts.
		if (isKeyboardHeld(event.target)) return;
		if (key === '?') {
			event.preventDefault();
			this.shortcutHelpOpen = true;
			return;
		}
		const index = drawerIndexForKey(event, EDITOR_DRAWERS.length);
		if (index !== null) {
			event.preventDefault();
			this.toggleDrawer(EDITOR_DRAWERS[index]!.id);
			return;
		}
		if (key === 'l' || key === 'L') {
			event.preventDefault();
			this.sceneManager?.toggleLabels();
			this.syncKey += 1;
			return;
		}
		const sm = this.sceneManager;
		if (!sm) return;
		if (key === '[' || key === ']') {
			event.preventDefault();
			this.cycleActiveLayer(key === '[' ? -1 : 1);
		} else if (
			(key === 'a' || key === 'A') &&
			typeof document !== 'undefined' &&
			document.activeElement === sm.viewport.renderer.domElement
		) {
			event.preventDefault();
			this.toggleDrawer('library');
		} else if (key === 't' || key === 'T') {
			event.preventDefault();
			this.setTransformMode('translate');
		} else if (key === 'r' || key === 'R') {
			event.preventDefault();
			this.setTransformMode('rotate');
		} else if (key === 's' || key === 'S') {
			event.preventDefault();
			this.setTransformMode('scale');
		}
	}

	rebuildToolbar(): void {
		this.toolbarGroups = buildToolbarGroups({
			onSave: () => void this.handleSave(),
			onSaveAs: () => void this.openSaveAs(),
			onExportMVR: () => void this.exportShowMvr(),
			onExit: () => this.leaveEditor(),
			onOpenTechnicalFile: () => this.toggleDrawer('technical-file'),
			onSetTransformMode: (mode) => this.setTransformMode(mode),
			onAlign: (axis, reference) => this.sceneManager?.align(axis, reference),
			onLinearArray: () => this.openArrayDialog('linear'),
			onArcArray: () => this.openArrayDialog('arc'),
			mirrorPivotMode: this.mirrorPivotMode,
			onToggleMirrorPivot: () => {
				this.mirrorPivotMode = this.mirrorPivotMode === 'extremity' ? 'center' : 'extremity';
				this.rebuildToolbar();
			},
			onMirror: (direction) => {
				const made = this.sceneManager?.cloneManager.mirror(this.mirrorPivotMode, direction) ?? 0;
				if (made === 0) toastStore.info('Select objects to mirror first');
			},
			onOpenShortcutHelp: () => (this.shortcutHelpOpen = true)
		});
	}
}
