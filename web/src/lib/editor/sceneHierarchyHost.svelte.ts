// What the page does for the Scene Hierarchy drawer: one small handler per event, carried out on the
// engine, and fresh copies of the lists the drawer shows.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { saveTableSetupTemplate, type SceneLibraryWriteResult, type TableSetupTemplate } from '$lib/model/sceneLibrary';
import { setupFromTemplate } from '$lib/model/tableSetupTemplates';
import type { TableSetup } from '$lib/model/tableSetups';
import type { ObjectUpdate } from '$lib/panels/sceneTable/sceneTableRows';

export interface HierarchyPage {
	readonly sceneManager: SceneManager | null;
	activeLayer: Object3D | null;
	refreshLists(): void;
}

export class SceneHierarchyHost {
	savedSetups = $state.raw<TableSetup[]>([]);
	readonly #page: HierarchyPage;

	constructor(page: HierarchyPage) {
		this.#page = page;
	}

	/** A fresh copy of the show's saved setups (after a restore, an import, or a change made here). */
	refresh(): void {
		const sm = this.#page.sceneManager;
		this.savedSetups = sm ? sm.tableSetupManager.savedSetups.map((s) => structuredClone(s)) : [];
	}

	saveSetup(setup: TableSetup): TableSetup | null {
		const sm = this.#page.sceneManager;
		if (!sm) return null;
		const stored = sm.tableSetupManager.save(structuredClone(setup));
		sm.files.markDirty();
		this.refresh();
		toastStore.success('Table Setup saved');
		return structuredClone(stored);
	}

	renameSetup(id: string, name: string): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		sm.tableSetupManager.rename(id, name);
		sm.files.markDirty();
		this.refresh();
	}

	deleteSetup(id: string): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		sm.tableSetupManager.delete(id);
		sm.files.markDirty();
		this.refresh();
	}

	importTemplate(template: TableSetupTemplate): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		sm.tableSetupManager.save(setupFromTemplate(template));
		sm.files.markDirty();
		this.refresh();
	}

	async saveTemplate(template: TableSetupTemplate): Promise<SceneLibraryWriteResult> {
		const result = await saveTableSetupTemplate(template);
		if (result.success) toastStore.success(`Saved template '${template.name}'`);
		else toastStore.error(result.error || 'Failed to save table setup template');
		return result;
	}

	/**
	 * An edited object, or a layer's name and colour from its dialog. A layer colour goes through the layer
	 * manager, so the plan is recoloured by the show's colour source as the Layers drawer does.
	 */
	objectUpdate(update: ObjectUpdate): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		const object = sm.getObjectByProperty('uuid', update.uuid);
		if (!object) return;
		if ('name' in update && typeof update.name === 'string' && update !== object) object.name = update.name;
		if (object.type === 'MVRLayer' && 'layerColor' in update && typeof update.layerColor === 'string')
			sm.setLayerColor(object.uuid, update.layerColor);
		sm.refreshLabels();
		sm.files.markDirty();
		if (object.type === 'MVRLayer') this.#page.refreshLists();
	}

	setActiveLayer(layer: Object3D): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		this.#page.activeLayer = layer;
		sm.setActiveLayer(layer.uuid);
	}

	/** A layer's properties dialog gives its new name and colour, which the layer takes here. */
	propertiesSaved(object: Object3D | null, result: unknown): void {
		if (object?.type !== 'MVRLayer' || typeof result !== 'object' || result === null) return;
		const { name, color } = result as { name?: unknown; color?: unknown };
		this.objectUpdate({
			uuid: object.uuid,
			...(typeof name === 'string' ? { name } : {}),
			...(typeof color === 'string' ? { layerColor: color } : {})
		});
	}

	/** The active saved view, read again whenever the given counter moves. */
	activeView(version: number): { name?: string } | null {
		void version;
		const sm = this.#page.sceneManager;
		const id = sm?.activeViewId;
		return (id && sm?.viewManager.views.find((v) => v.id === id)) || null;
	}

	createLayer(layer: { name: string; color: string }): void {
		const sm = this.#page.sceneManager;
		if (!sm) return;
		sm.createLayer(layer.name, layer.color);
		this.#page.refreshLists();
	}
}
