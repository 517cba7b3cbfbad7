// Opening a show: the index entry, the engine on the canvas, the show file restored and its view recalled,
// the pending MVR import, then the status poll and the notices that follow the plan. Teardown undoes it.
import type { Object3D } from 'three';
import { createWebGLRenderer, readShowFile, type SavedView, SceneManager, type SceneManagerConfig } from '$lib/engine';
import { pageYield } from '$lib/model/pageSlices';
import { toastStore } from '$lib/common/toast.svelte';
import { isDamagedEntry, loadShowsIndex, type ShowIndexEntry } from '$lib/model/showsIndex';
import { prepareShowRestore, restoreShow, type PreparedRestore } from '$lib/document/showRestore';
import { installRestoreServices } from '$lib/document/installServices';
import { pendingMvrImport } from '$lib/model/mvrFiles';
import { forgetReviewObjects, scaleReviewItems } from '$lib/model/imported/scaleReview';
import { backgroundAttachmentCount } from '$lib/model/imported/modelTemplates';
import { rigSummaryText, trussRigSummary } from '$lib/model/imported/trussFraming';
import { resetTechnicalFile, technicalFileStore } from '$lib/model/technicalFileStore';
import type { TransformModeName } from '../toolbarGroups';
import { errorMessage } from './support';

export interface OpeningOptions {
	/** The engine's renderer factory (the unit tests draw nothing). */
	createRenderer?: SceneManagerConfig['createRenderer'];
	/** Waits for the page to draw (Svelte's `tick`); the tests resolve at once. */
	rendered?: () => Promise<void>;
	/** The status poll's period. */
	pollMs?: number;
}

/** The page state an opening writes, and the steps of the other sections it starts. */
export interface OpeningHost {
	readonly slug: string;
	readonly destroyed: boolean;
	entryLoading: boolean;
	showEntry: ShowIndexEntry | null;
	loadError: string | null;
	showLoading: boolean;
	viewportReady: boolean;
	technicalFileMounted: boolean;
	sceneManager: SceneManager | null;
	selectedObjects: Object3D[];
	transformMode: TransformModeName;
	openDrawerId: string | null;
	sceneObjectCount: number;
	cameraPosition: string;
	hasUnsavedChanges: boolean;
	sceneVersion: number;
	syncKey: number;
	scaleCheckOpen: boolean;
	scaleReviewCount: number;
	finishLoading(): void;
	refreshLists(): void;
	/** The plan changed shape: the lists are read again and the drawers follow. */
	shapeChanged(): void;
	planReplaced(sm: SceneManager): void;
	/** Frames a plan that has no saved view. */
	takeFirstView(sm: SceneManager): Promise<void>;
	groupsChanged(): void;
	readonly dialogs: { openObjectProperties(object: Object3D): void };
	readonly organise: { syncCameraState(): void };
	readonly mvr: { readAhead(path: string): void; importMvrIntoShow(path: string): Promise<void> };
	/** The canvas takes the page's pointer and key handlers; what it returns takes them off again. */
	readonly drawers: { attachCanvas(canvas: HTMLCanvasElement, sm: SceneManager): () => void };
}

/** The longest an idle editor goes without counting the plan's nodes. */
const NODE_RECOUNT_MS = 2000;

export class ShowOpening {
	readonly #host: OpeningHost;
	readonly #options: OpeningOptions;
	#poll: ReturnType<typeof setInterval> | null = null;
	#nodeCount = -1;
	#planVersion = '';
	#countedAt = 0;
	#lastRigSummaryRound = -1;
	#rigTimer: ReturnType<typeof setTimeout> | null = null;
	#scaleNoticeShown = false;
	#technicalFileUnsubscribe: (() => void) | null = null;
	/** What mount and initEditor set up, undone at teardown in reverse. */
	#undo: (() => void)[] = [];

	constructor(host: OpeningHost, options: OpeningOptions) {
		this.#host = host;
		this.#options = options;
	}

	#rendered(): Promise<void> {
		return this.#options.rendered ? this.#options.rendered() : Promise.resolve();
	}

	async loadShowEntry(): Promise<void> {
		const host = this.#host;
		host.entryLoading = true;
		try {
			const read = await loadShowsIndex();
			if (!read.success) throw new Error(read.error);
			const entry = read.shows.find((s) => s.id === host.slug) ?? null;
			if (!entry) console.log(`Show with id ${host.slug} not found`);
			else host.showEntry = { ...entry };
		} catch (error) {
			console.error('Error loading show:', error);
			host.loadError = `Could not read shows index: ${errorMessage(error)}`;
		} finally {
			host.entryLoading = false;
		}
	}

	/** Loads the entry and opens the editor on the canvas the page hands over once drawn. */
	async mount(getCanvas: () => HTMLCanvasElement | null | undefined): Promise<void> {
		const host = this.#host;
		this.#watchRigSummary();
		this.#watchScaleReview();
		await this.loadShowEntry();
		if (!host.showEntry || host.destroyed) return;
		try {
			await this.initEditor(getCanvas);
		} catch (error) {
			host.loadError = `Could not initialize the show: ${errorMessage(error)}`;
			host.finishLoading();
		}
	}

	/** Each restore round's trusses without rig rails are announced once, after their analyses settle. */
	#watchRigSummary(): void {
		let seen = { round: -1, withoutRails: -1 };
		const unsubscribe = trussRigSummary.subscribe((summary) => {
			if (summary.round === seen.round && summary.withoutRails === seen.withoutRails) return;
			seen = { round: summary.round, withoutRails: summary.withoutRails };
			if (summary.withoutRails === 0 || summary.round === this.#lastRigSummaryRound) return;
			if (this.#rigTimer) clearTimeout(this.#rigTimer);
			this.#rigTimer = setTimeout(() => {
				this.#rigTimer = null;
				if (this.#host.destroyed) return;
				this.#lastRigSummaryRound = summary.round;
				const text = rigSummaryText();
				if (text) toastStore.info(text);
			}, 400);
		});
		this.#undo.push(() => {
			if (this.#rigTimer) clearTimeout(this.#rigTimer);
			unsubscribe();
		});
	}

	/** The first mis-scaled models of a review open the scale check by themselves, with a notice. */
	#watchScaleReview(): void {
		const host = this.#host;
		this.#undo.push(
			scaleReviewItems.subscribe((items) => {
				host.scaleReviewCount = items.length;
				if (items.length === 0) {
					this.#scaleNoticeShown = false;
					return;
				}
				if (this.#scaleNoticeShown || host.destroyed) return;
				this.#scaleNoticeShown = true;
				host.scaleCheckOpen = true;
				toastStore.info('Some imported models look mis-scaled — review their scale.');
			})
		);
	}

	#config(canvas: HTMLCanvasElement): SceneManagerConfig {
		const host = this.#host;
		return {
			canvas,
			createRenderer: this.#options.createRenderer,
			onSelectionChange: (objects) => (host.selectedObjects = objects),
			onTransformChange: () => (host.hasUnsavedChanges = true),
			onDoubleClick: (object) => host.dialogs.openObjectProperties(object),
			onFileSaved: () => (host.hasUnsavedChanges = false),
			onError: (error, operation) => toastStore.error(`${operation} failed: ${errorMessage(error)}`),
			onClonesChanged: () => {
				host.sceneManager?.applyColors();
				host.shapeChanged();
			},
			onObjectsRemoved: (objects) => forgetReviewObjects(objects)
		};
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
			this.#host.sceneManager?.files.markDirty();
			this.#host.hasUnsavedChanges = true;
		});
	}

	async initEditor(getCanvas: () => HTMLCanvasElement | null | undefined): Promise<void> {
		const host = this.#host;
		// The show file is read from the start, while the page draws its frames and builds the engine.
		const shown = host.showEntry;
		const reading = shown?.jsonUrl && !isDamagedEntry(shown) ? readShowFile(shown.jsonUrl) : undefined;
		let read = false;
		reading?.then(
			() => (read = true),
			() => (read = true)
		);
		// A show made for an MVR file: the native side reads the file while the engine is built.
		const pendingMvr = shown && !isDamagedEntry(shown) ? pendingMvrImport.get(shown.id) : null;
		if (pendingMvr) host.mvr.readAhead(pendingMvr);
		host.viewportReady = false;
		host.technicalFileMounted = false;
		this.#technicalFileUnsubscribe?.();
		this.#technicalFileUnsubscribe = null;
		resetTechnicalFile();
		await this.#rendered();
		if (host.destroyed) return;
		const canvas = getCanvas();
		const entry = host.showEntry!;
		if (!canvas) {
			host.loadError = 'Could not initialize the 3D viewport (canvas missing).';
			host.finishLoading();
			return;
		}
		if (entry.jsonUrl) {
			host.showLoading = true;
			await this.#rendered();
			if (host.destroyed) return;
		}
		installRestoreServices();
		// Once read, its fixture models start loading: before the engine is built when the file is read by
		// now, else while it is built (a large file takes longer to read than the engine to build).
		const opening = reading && entry.jsonUrl === shown?.jsonUrl ? this.#prepareOpening(reading) : undefined;
		if (read) await opening;
		if (host.destroyed) return;
		// The drawing context comes in a frame of its own: its buffer is the longest single step of the
		// start, and joined to the engine's build it would hold the window twice as long.
		if (!this.#options.createRenderer) {
			await pageYield();
			if (host.destroyed) return;
			createWebGLRenderer(canvas);
			await pageYield();
			if (host.destroyed) return;
		}
		const sm = new SceneManager(this.#config(canvas));
		host.sceneManager = sm;
		this.#undo.push(sm.subscribeToChanges(() => host.groupsChanged()));
		if (entry.jsonUrl && isDamagedEntry(entry)) {
			// Opening it would make "Save" write to whatever file the index names.
			host.loadError = 'The show file of this entry lies outside the shows folder — it is not opened.';
			host.finishLoading();
		} else if (entry.jsonUrl) {
			const scheduled = await this.#openShowFile(sm, entry.jsonUrl, await opening);
			if (host.destroyed) return;
			if (!scheduled) host.finishLoading();
		} else {
			sm.createLayer('Main Layer');
			// The layer every new show starts with is no change of the user's: an untouched show leaves freely.
			sm.markClean();
			host.refreshLists();
			host.finishLoading();
		}
		if (host.destroyed || !host.sceneManager) return;
		const pending = pendingMvrImport.get(entry.id);
		if (pending && host.showEntry && host.loadError === null) {
			pendingMvrImport.clear();
			await host.mvr.importMvrIntoShow(pending);
			if (host.destroyed) return;
		}
		this.#watchTechnicalFile();
		this.#startPoll();
		this.#undo.push(host.drawers.attachCanvas(canvas, sm));
	}

	/** The show file's reading, and once it is read, its restore prepared (unless the page is gone by then). */
	async #prepareOpening(read: Promise<unknown>): Promise<{ read: Promise<unknown>; prepared?: PreparedRestore }> {
		const document = await read.catch(() => null);
		return document && !this.#host.destroyed ? { read, prepared: prepareShowRestore(document) } : { read };
	}

	/** Reads and restores the show file; true once its view is being recalled (which finishes the loading). */
	async #openShowFile(
		sm: SceneManager,
		path: string,
		opening?: { read: Promise<unknown>; prepared?: PreparedRestore }
	): Promise<boolean> {
		const host = this.#host;
		try {
			const document = await sm.loadShow(path, opening?.read);
			if (host.destroyed) return false;
			if (!document) {
				host.loadError = 'Could not read the show file — it may be missing or corrupt.';
				return false;
			}
			// The loading overlay covers the canvas: the half-built plan is not drawn, as in an import.
			sm.viewport.drawingPaused = true;
			let view: SavedView | undefined;
			try {
				view = await restoreShow(sm, document, undefined, opening?.prepared);
			} finally {
				sm.viewport.drawingPaused = false;
			}
			if (host.destroyed) return false;
			host.planReplaced(sm);
			host.openDrawerId = sm.UI.getOpenDrawerId();
			if (host.openDrawerId === 'technical-file') host.technicalFileMounted = true;
			host.syncKey += 1;
			await this.#rendered();
			if (host.destroyed) return false;
			// The page has its layout now (the drawer the show was saved with included): the view is recalled at
			// once, as an import frames its plan, so the first frame drawn shows it rather than the default view.
			void this.#recallView(view);
			return true;
		} catch (error) {
			host.loadError = `Could not load show file: ${errorMessage(error)}`;
			return false;
		}
	}

	async #recallView(view: SavedView | undefined): Promise<void> {
		const host = this.#host;
		const sm = host.sceneManager;
		try {
			if (!host.destroyed && sm) {
				sm.syncViewportSize();
				// A show saved without a view opens looking at its plan, not at an empty corner of the floor.
				if (view) sm.recallLastViewState(view);
				else await host.takeFirstView(sm);
				host.organise.syncCameraState();
			}
		} catch (error) {
			toastStore.error(`Could not restore saved view: ${errorMessage(error)}`);
		} finally {
			host.finishLoading();
		}
	}

	pollOnce(): void {
		const host = this.#host;
		const sm = host.sceneManager;
		if (!sm) return;
		const p = sm.getCameraPosition();
		host.cameraPosition = `(${p.x.toFixed(1)}, ${p.y.toFixed(1)}, ${p.z.toFixed(1)})`;
		host.sceneObjectCount = sm.getSceneObjectCount();
		host.transformMode = sm.getTransformMode() as TransformModeName;
		host.hasUnsavedChanges = host.hasUnsavedChanges || sm.hasUnsavedChanges();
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
			host.sceneVersion += 1;
			// A model that finished loading in the background is drawn (the viewport draws on demand).
			sm.viewport.requestRender();
		}
	}

	#startPoll(): void {
		this.pollOnce();
		this.#poll = setInterval(() => this.pollOnce(), this.#options.pollMs ?? 100);
	}

	/** Stops the poll and the watchers and takes the canvas handlers off; the engine is the page's to dispose. */
	dispose(): void {
		if (this.#poll) clearInterval(this.#poll);
		this.#technicalFileUnsubscribe?.();
		for (const undo of this.#undo.splice(0).reverse()) undo();
	}
}
