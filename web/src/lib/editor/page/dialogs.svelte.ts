// The editor's dialogs and cards: the properties modal, the canvas context menu and its "Group Selection"
// modal, the array and ruler dialogs (focus goes back where it was when they close), the switch-type
// dialog and the scale check's outcome.
import type { Object3D } from 'three';
import type { RulerSpec, SceneManager } from '$lib/engine';
import { buildContextMenuItems } from '../contextMenu';
import type { MenuItem } from '../toolbarGroups';

/** The page state the dialogs read and write, and the distribute picking the context menu arms. */
export interface DialogsHost {
	readonly sceneManager: SceneManager | null;
	readonly selectedObjects: Object3D[];
	contextMenu: { x: number; y: number; items: MenuItem[] } | null;
	hasUnsavedChanges: boolean;
	refreshLists(): void;
	readonly picking: { armFullLength(): void; armBetweenPoints(): void };
}

export class EditorDialogs {
	propertiesOpen = $state(false);
	propertiesObject = $state.raw<Object3D | null>(null);
	/** The fixtures the switch-type dialog acts on, and its open flag. */
	switchFixtures = $state.raw<Object3D[]>([]);
	switchDialogOpen = $state(false);
	/** The "Group Selection" modal: its name field and the fixtures it groups. */
	groupModalOpen = $state(false);
	groupName = $state('');
	groupMemberUuids = $state.raw<string[]>([]);
	arrayDialogTab = $state<'linear' | 'arc'>('linear');
	#arrayDialogOpen = $state(false);
	#rulerDialogOpen = $state(false);
	#focusBeforeDialog: HTMLElement | null = null;
	readonly #host: DialogsHost;

	constructor(host: DialogsHost) {
		this.#host = host;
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
		const sm = this.#host.sceneManager;
		if (this.propertiesObject && sm) {
			sm.files.markDirty();
			this.#host.hasUnsavedChanges = true;
			sm.refreshLabels();
		}
		this.closeProperties();
	}

	// ---- context menu and group modal ----

	openContextMenu(event: MouseEvent): void {
		event.preventDefault();
		const sm = this.#host.sceneManager;
		if (!sm || sm.rulerTool.isActive()) return;
		const picking = this.#host.picking;
		const items = buildContextMenuItems(this.#host.selectedObjects, sm, {
			openObjectProperties: (object) => this.openObjectProperties(object),
			focusCamera: () => sm.cameraManager.focusOn(sm.getSelectedObjects()),
			onGroupSelection: (uuids) => this.openGroupModal(uuids),
			onArmDistributePick: () => picking.armFullLength(),
			onArmDistributeBetweenPick: () => picking.armBetweenPoints(),
			onSwitchFixtureType: (fixtures) => this.onSwitchFixtureType(fixtures)
		});
		this.#host.contextMenu = { x: event.clientX, y: event.clientY, items };
	}

	/** An entry may have regrouped, rigged or patched objects: the lists are read again. */
	closeContextMenu(): void {
		this.#host.contextMenu = null;
		this.#host.refreshLists();
	}

	openGroupModal(uuids: readonly string[]): void {
		this.groupMemberUuids = [...uuids];
		this.groupName = `Group ${(this.#host.sceneManager?.groupManager.getGroups().length ?? 0) + 1}`;
		this.groupModalOpen = true;
	}

	createGroupFromModal(): void {
		const name = this.groupName.trim();
		const sm = this.#host.sceneManager;
		if (!name || !sm || this.groupMemberUuids.length === 0) return;
		const group = sm.createGroup(name, this.groupMemberUuids);
		sm.selectGroup(group.uuid);
		this.groupModalOpen = false;
		this.groupMemberUuids = [];
		this.#host.refreshLists();
	}

	// ---- switch type, scale check ----

	onSwitchFixtureType(fixtures: readonly Object3D[]): void {
		this.switchFixtures = [...fixtures];
		this.switchDialogOpen = true;
	}

	/** A scale decision rescaled models: the show is changed. */
	onScaleApplied(): void {
		this.#host.hasUnsavedChanges = true;
		this.#host.sceneManager?.files.markDirty();
	}

	// ---- array and ruler dialogs ----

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
		const sm = this.#host.sceneManager;
		if (!sm) return;
		sm.createRulerFromSpec(spec);
		this.#host.refreshLists();
	}
}
