// The saved views of the show page: an observable copy of the view manager's list and active id, the
// Save-view dialog's state, and one operation per action of the View drawer. Each operation acts on
// the engine, then re-reads the list.
import type { Object3D } from 'three';
import type { LabelConfig, SavedView, SceneManager } from '$lib/engine';

export interface GroupSummary {
	uuid: string;
	name: string;
	memberCount: number;
}

export function buildGroupSummaries(
	groups: readonly Object3D[],
	membersOf: (group: Object3D) => readonly Object3D[]
): GroupSummary[] {
	return groups.map((g) => ({ uuid: g.uuid, name: g.name, memberCount: membersOf(g).length }));
}

export interface ViewsController {
	readonly snapshots: SavedView[];
	readonly activeViewId: string | null;
	saveModalOpen: boolean;
	saveName: string;
	refresh(): void;
	openSaveModal(): void;
	confirmSave(): void;
	recall(id: string): void;
	rename(id: string, name: string): void;
	remove(id: string): void;
	overwrite(id: string): void;
	setCamera(viewId: string, presetId: string): void;
	toggleLayer(viewId: string, layerUuid: string, visible: boolean): void;
	toggleClass(viewId: string, classUuid: string, visible: boolean): void;
	setLabels(viewId: string, labels: LabelConfig): void;
}

export function createViewsController(getEngine: () => SceneManager | null | undefined): ViewsController {
	let snapshots = $state.raw<SavedView[]>([]);
	let activeViewId = $state<string | null>(null);
	let saveModalOpen = $state(false);
	let saveName = $state('');

	// Each view and its layer and class entries are copied, so rows see new records after every change.
	const copyEntries = <T>(list: T[] | undefined): T[] => (Array.isArray(list) ? list.map((e) => ({ ...e })) : []);
	const refresh = () => {
		const engine = getEngine();
		snapshots = engine
			? engine.viewManager
					.getAll()
					.map((v) => ({ ...v, layers: copyEntries(v.layers), classes: copyEntries(v.classes) }))
			: [];
		activeViewId = engine?.viewManager.getActiveViewId() ?? null;
	};
	const withEngine = (run: (engine: SceneManager) => void) => {
		const engine = getEngine();
		if (!engine) return;
		run(engine);
		refresh();
	};

	return {
		get snapshots() {
			return snapshots;
		},
		get activeViewId() {
			return activeViewId;
		},
		get saveModalOpen() {
			return saveModalOpen;
		},
		set saveModalOpen(open: boolean) {
			saveModalOpen = open;
		},
		get saveName() {
			return saveName;
		},
		set saveName(name: string) {
			saveName = name;
		},
		refresh,
		openSaveModal() {
			saveName = `View ${snapshots.length + 1}`;
			saveModalOpen = true;
		},
		confirmSave() {
			const engine = getEngine();
			const name = saveName.trim();
			if (!engine || !name) return;
			engine.saveView(name);
			saveModalOpen = false;
			refresh();
		},
		recall(id) {
			getEngine()?.recallView(id);
			refresh();
		},
		// The view manager marks the show changed for every edit of a view, renames and deletes included.
		rename(id, name) {
			const trimmed = name.trim();
			if (!trimmed) return;
			withEngine((engine) => engine.viewManager.rename(id, trimmed));
		},
		remove(id) {
			getEngine()?.viewManager.delete(id);
			refresh();
		},
		overwrite(id) {
			getEngine()?.overwriteView(id);
			refresh();
		},
		setCamera(viewId, presetId) {
			const engine = getEngine();
			const preset = engine?.cameraManager.getCameras().find((c) => c.id === presetId);
			if (!engine || !preset) return;
			engine.viewManager.applyCamera(viewId, preset);
			refresh();
		},
		toggleLayer(viewId, layerUuid, visible) {
			withEngine((engine) => engine.viewManager.setLayerVisibility(viewId, layerUuid, visible));
		},
		toggleClass(viewId, classUuid, visible) {
			withEngine((engine) => engine.viewManager.setClassVisibility(viewId, classUuid, visible));
		},
		setLabels(viewId, labels) {
			withEngine((engine) => engine.setViewLabels(viewId, labels));
		}
	};
}
