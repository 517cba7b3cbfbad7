// The drawers, the page's keys and the menu bar: which drawer is open, the shortcuts of the canvas and
// the page, the menu bar's handlers, and what the Library drawer places (a dropped fixture, an object).
import type { Object3D } from 'three';
import type { MirrorPivot, SceneManager } from '$lib/engine';
import type { MVRLayer } from '$lib/model/objects';
import { toastStore } from '$lib/common/toast.svelte';
import { EDITOR_DRAWERS, drawerIndexForKey, isKeyboardHeld } from '../drawers';
import { installFixtureDrop, wrapDroppedFixture, type DropInfo } from '../fixtureDrop';
import type { DistributePicking } from '../distributePicking';
import { buildToolbarGroups, type ToolbarGroup, type TransformModeName } from '../toolbarGroups';

/** The page state the keys and drawers read and write, and the sections their shortcuts start. */
export interface DrawersHost {
	readonly sceneManager: SceneManager | null;
	readonly layers: MVRLayer[];
	activeLayer: MVRLayer | null;
	openDrawerId: string | null;
	technicalFileMounted: boolean;
	transformMode: TransformModeName;
	toolbarGroups: ToolbarGroup[];
	hasUnsavedChanges: boolean;
	syncKey: number;
	shortcutHelpOpen: boolean;
	readonly saving: { handleSave(): Promise<boolean>; openSaveAs(): Promise<void>; leaveEditor(): void };
	readonly mvr: { exportShowMvr(): Promise<void> };
	readonly dialogs: { openArrayDialog(tab: 'linear' | 'arc'): void; openContextMenu(event: MouseEvent): void };
	readonly picking: Pick<DistributePicking, 'armed' | 'cancel' | 'install'>;
}

export class DrawersAndKeys {
	mirrorPivotMode = $state<MirrorPivot>('extremity');
	readonly #host: DrawersHost;

	constructor(host: DrawersHost) {
		this.#host = host;
	}

	/** Opens a drawer; one already open stays open. */
	openDrawer(id: string): void {
		if (this.#host.openDrawerId !== id) this.toggleDrawer(id);
	}

	toggleDrawer(id: string): void {
		const host = this.#host;
		const ui = host.sceneManager?.UI;
		if (host.openDrawerId === id) {
			host.openDrawerId = null;
			ui?.setDrawer(id, false);
		} else {
			host.openDrawerId = id;
			ui?.openExclusive(id);
		}
		if (host.openDrawerId === 'technical-file') host.technicalFileMounted = true;
	}

	cycleActiveLayer(step: 1 | -1): void {
		const host = this.#host;
		const sm = host.sceneManager;
		const n = host.layers.length;
		if (!sm || n === 0) return;
		const at = host.activeLayer ? host.layers.indexOf(host.activeLayer) : -1;
		const next = host.layers[(at + step + n) % n]!;
		host.activeLayer = next;
		sm.setActiveLayer(next.uuid);
	}

	setTransformMode(mode: TransformModeName): void {
		this.#host.sceneManager?.setTransformMode(mode);
		this.#host.transformMode = mode;
	}

	handleEditorKeyDown(event: KeyboardEvent): void {
		const host = this.#host;
		const key = event.key;
		if ((event.ctrlKey || event.metaKey) && (key === 's' || key === 'S')) {
			event.preventDefault();
			if (event.shiftKey) void host.saving.openSaveAs();
			else void host.saving.handleSave();
			return;
		}
		if (key === 'Escape' && host.picking.armed) {
			host.picking.cancel();
			return;
		}
		// A text field, a table cell or a dialog holds the keyboard: its keys are never the page's shortcuts.
		if (isKeyboardHeld(event.target)) return;
		if (key === '?') {
			event.preventDefault();
			host.shortcutHelpOpen = true;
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
			host.sceneManager?.toggleLabels();
			host.syncKey += 1;
			return;
		}
		const sm = host.sceneManager;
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
		const host = this.#host;
		host.toolbarGroups = buildToolbarGroups({
			onSave: () => void host.saving.handleSave(),
			onSaveAs: () => void host.saving.openSaveAs(),
			onExportMVR: () => void host.mvr.exportShowMvr(),
			onExit: () => host.saving.leaveEditor(),
			onOpenTechnicalFile: () => this.toggleDrawer('technical-file'),
			onSetTransformMode: (mode) => this.setTransformMode(mode),
			onAlign: (axis, reference) => host.sceneManager?.align(axis, reference),
			onLinearArray: () => host.dialogs.openArrayDialog('linear'),
			onArcArray: () => host.dialogs.openArrayDialog('arc'),
			mirrorPivotMode: this.mirrorPivotMode,
			onToggleMirrorPivot: () => {
				this.mirrorPivotMode = this.mirrorPivotMode === 'extremity' ? 'center' : 'extremity';
				this.rebuildToolbar();
			},
			onMirror: (direction) => {
				const made = host.sceneManager?.cloneManager.mirror(this.mirrorPivotMode, direction) ?? 0;
				if (made === 0) toastStore.info('Select objects to mirror first');
			},
			onOpenShortcutHelp: () => (host.shortcutHelpOpen = true)
		});
	}

	onFixtureDropped(model: Object3D, info: DropInfo) {
		const sm = this.#host.sceneManager;
		if (!sm) return null;
		const fixture = wrapDroppedFixture(sm, model, info, sm.layerManager.getActiveLayer());
		if (fixture) this.#host.hasUnsavedChanges = true;
		return fixture;
	}

	/** A Library drawer object was placed: it becomes the selection and is drawn in the current mode. */
	onLibraryObjectCreated(object: Object3D): void {
		const sm = this.#host.sceneManager;
		if (!sm) return;
		sm.selection.selectMultiple([object]);
		sm.applyRenderModeTo(object);
		this.#host.hasUnsavedChanges = true;
	}

	/**
	 * Once the show is open: fixtures dropped on the canvas, its right-click menu, the distribute picking on
	 * its container, the page's keys and the menu bar. What it returns takes them off again (which also ends
	 * a pick and clears its highlight).
	 */
	attachCanvas(canvas: HTMLCanvasElement, sm: SceneManager): () => void {
		const detachDrop = installFixtureDrop(
			canvas,
			sm,
			(model, info) => this.onFixtureDropped(model, info),
			() => sm.cameraManager.getActiveCamera()
		);
		const onContextMenu = (event: MouseEvent) => this.#host.dialogs.openContextMenu(event);
		canvas.addEventListener('contextmenu', onContextMenu);
		const container = canvas.parentElement;
		const detachPicking = container ? this.#host.picking.install(container, canvas) : null;
		const onKeyDown = (e: KeyboardEvent) => this.handleEditorKeyDown(e);
		if (typeof window !== 'undefined') window.addEventListener('keydown', onKeyDown);
		this.rebuildToolbar();
		return () => {
			if (typeof window !== 'undefined') window.removeEventListener('keydown', onKeyDown);
			detachDrop();
			canvas.removeEventListener('contextmenu', onContextMenu);
			detachPicking?.();
		};
	}
}
