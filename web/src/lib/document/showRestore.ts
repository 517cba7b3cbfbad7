// Show restore: replaces the plan held by the scene manager with the plan a show document describes,
// in a fixed order of steps, and returns the view to recall. A show file is outside input: a record that
// cannot be built is left out and every later step still runs, so views, setups and the print layout
// survive a damaged file; what was left out is named in one warning. The objects are built by
// restoreObjects.ts, hung in their tree by restoreTree.ts and given their models by restoreModels.ts.
import type { Object3D } from 'three';
import {
	defaultLabelConfig,
	labelConfigIsCut,
	MAX_LABEL_LINES,
	MAX_LABEL_SLOTS,
	type SavedView,
	type SceneManager
} from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { boundedTechnicalFile, technicalFileStore } from '$lib/model/technicalFileStore';
import { colorTreeWalk } from '$lib/model/coloring';
import { sliceClock } from '$lib/model/pageSlices';
import { restoreServices, type RestoreServices } from '$lib/model/restoreServices';
import type { GdtfFixtureEntry } from '$lib/model/showRecords';
import { disposeObjectTree, rebuildLegacyGroups } from '$lib/model/tree';
import { sceneExtrasFrom, setMvrSceneExtras } from '$lib/model/mvrKept';
import { documentLoadNotes } from '$lib/model/showText';
import { unplacedGdtfEntries, type LegacyGroupRecord, type ShowCameraRecord } from './showDocument';
import { checkedCamera, checkedShowSettings } from './showNumbers';
import {
	applyRecord,
	createObject,
	describe,
	isRecord,
	MAX_PLAN_PARTS,
	nonEmptyList,
	partBudget,
	text,
	withOwnIds,
	type BuildContext,
	type Rec
} from './restoreObjects';
import { addMissingModelPlaceholders, placeGdtfModels, startGdtfModels, type GdtfModels } from './restoreModels';
import { holdNestingDepth, MAX_NESTING_DEPTH, parentLoopBreakers } from './restoreTree';
import { MAX_SYMBOL_PARTS, SymbolDefinitions } from './mvrSymbols';

export interface RestoreOptions {
	onProgress?: (done: number, total: number) => void;
	/** False when the caller reports the placeholder count itself (an import says it once, its own way). */
	placeholderNotice?: boolean;
	/** The document's fixture models, started before its plan was there (`prepareShowRestore`). */
	prepared?: PreparedRestore;
}

/** A restore whose model state was cleared and whose fixture models started loading ahead of it. */
export interface PreparedRestore {
	document: unknown;
	gdtfModels: Promise<GdtfModels> | undefined;
}

/** The document's GDTF entries that are records. */
function gdtfEntriesOf(doc: Rec): GdtfFixtureEntry[] {
	return (Array.isArray(doc.gdtfFixtures) ? doc.gdtfFixtures : []).filter(isRecord) as unknown as GdtfFixtureEntry[];
}

/**
 * Clears the model state a restore starts from and starts loading the document's fixture models, so a
 * show being opened loads them while the editor builds its engine; the restore given it waits for them.
 */
export function prepareShowRestore(document: unknown): PreparedRestore {
	const services = restoreServices();
	services.clearModelState();
	const entries = isRecord(document) ? gdtfEntriesOf(document) : [];
	const gdtfModels = entries.length > 0 ? startGdtfModels(services, entries) : undefined;
	// Its failures are the restore's to report, once it waits for them.
	gdtfModels?.catch(() => {});
	return { document, gdtfModels };
}

export interface RestoreReport {
	/** The view to recall once the canvas has its size. */
	view: SavedView | undefined;
	/** What could not be restored, one text each, named. */
	problems: string[];
	/** Fixtures drawn with placeholder geometry only: no model of theirs loaded. */
	placeholderCount: number;
}

/** The view an older document's `camera` key gives, or nothing without position and target. */
export function legacyCameraView(camera: unknown): SavedView | undefined {
	if (!isRecord(camera) || !isRecord(camera.position) || !isRecord(camera.target)) return undefined;
	const c = camera as Partial<ShowCameraRecord>;
	return {
		id: 'legacy-camera',
		name: '__legacy_camera__',
		createdAt: 0,
		camera: {
			id: 'legacy-camera',
			name: '__legacy_camera__',
			position: c.position!,
			target: c.target!,
			zoom: c.zoom ?? 1,
			projection: c.projection ?? 'perspective',
			renderMode: 'normal'
		},
		layers: [],
		classes: []
	};
}

/**
 * The show's settings, checked, then through the scene manager so that the scene follows them; the
 * active layer last, once the settings stand.
 */
function applyShowSettings(sm: SceneManager, settings: Record<string, unknown>, problems: string[]): void {
	const { activeLayerId, ...read } = settings;
	const rest = checkedShowSettings(read, problems);
	sm.settings.fromJSON(rest);
	if (typeof rest.backgroundColor === 'string' && rest.backgroundColor) sm.setBackgroundColor(rest.backgroundColor);
	if (rest.gridSize !== undefined) sm.setGridSize(rest.gridSize as number);
	if (rest.gridSpacing !== undefined) sm.setGridSpacing(rest.gridSpacing as number);
	for (const axis of ['x', 'y', 'z'] as const) {
		const key = `grid${axis.toUpperCase()}Visible`;
		if (rest[key] !== undefined) sm.setGridAxisVisibility(axis, rest[key] as boolean);
	}
	if (rest.ambientLightIntensity !== undefined) sm.setAmbientLightIntensity(rest.ambientLightIntensity as number);
	if (typeof activeLayerId === 'string' && activeLayerId) sm.layerManager.setActiveLayer(activeLayerId);
}

/** `applyColorsToScene` in slices. */
async function applyColorsInSlices(sm: SceneManager, slice: () => Promise<void>): Promise<void> {
	const step = colorTreeWalk(sm, sm);
	do await slice();
	while (step());
}

/** Resets what refers to the objects about to go: the gizmo, the selection, the clipboard, the history. */
function releaseInteractionState(sm: SceneManager): void {
	sm.transform.detach();
	sm.selection.clearSelection();
	// The clipboard becomes a copy of the now empty selection.
	sm.selection.copySelection();
	sm.history.clear();
	sm.labelManager.clearAllLabels();
}

/** `restoreShowWithReport`, giving only the view. */
export async function restoreShow(
	sm: SceneManager,
	document: unknown,
	onProgress?: (done: number, total: number) => void,
	prepared?: PreparedRestore
): Promise<SavedView | undefined> {
	return (await restoreShowWithReport(sm, document, { onProgress, ...(prepared ? { prepared } : {}) })).view;
}

/** Runs one step; a failure is reported and the restore goes on. */
type Step = (what: string, run: () => void | Promise<void>) => Promise<void>;

export async function restoreShowWithReport(
	sm: SceneManager,
	input: unknown,
	options: RestoreOptions = {}
): Promise<RestoreReport> {
	const problems: string[] = [...((isRecord(input) && documentLoadNotes.get(input)) || [])];
	const doc: Rec = isRecord(input) ? input : {};
	if (!isRecord(input)) problems.push('the file holds no show document');
	const services = restoreServices();
	const step: Step = async (what, run) => {
		try {
			await run();
		} catch (error) {
			console.error(`Restore: ${what} failed:`, error);
			problems.push(`${what}: ${error instanceof Error ? error.message : String(error)}`);
		}
	};

	releaseInteractionState(sm);
	const generation = services.nextLoadGeneration();
	const prepared = options.prepared?.document === input ? options.prepared : undefined;
	clearPlan(sm, services, !prepared);
	if (isRecord(doc.settings)) {
		const settings = doc.settings;
		await step('settings', () => applyShowSettings(sm, settings, problems));
	}
	if (isRecord(doc.uiState)) {
		const ui = doc.uiState;
		await step('interface state', () => sm.UI.fromJSON(ui));
	}

	if (doc.objects !== undefined && !Array.isArray(doc.objects)) problems.push('the object list is not a list');
	const entries = gdtfEntriesOf(doc);
	// The models load while the objects are built.
	const gdtfModels = prepared?.gdtfModels ?? (entries.length > 0 ? startGdtfModels(services, entries) : undefined);
	gdtfModels?.catch(() => {});
	const awaitingIds = new Set(entries.map((e) => text(e.mvrParentId)).filter((id) => id !== ''));
	const slice = sliceClock();
	const ctx: BuildContext = {
		sm,
		services,
		generation,
		awaitingIds,
		awaiting: [],
		problems,
		slice,
		placeholders: 0,
		budget: partBudget()
	};
	const extras = sceneExtrasFrom(doc.mvrScene);
	if (extras?.auxElements.some((e) => e.name === 'Symdef')) {
		ctx.symbols = new SymbolDefinitions(extras.auxElements);
		if (extras.modelsFolder) ctx.symbolFolder = extras.modelsFolder;
	}
	const { idMap, created, lost } = await buildObjects(Array.isArray(doc.objects) ? doc.objects : [], ctx, options);
	await hangInTree(sm, created, idMap, ctx);

	if (entries.length > 0) await step('GDTF models', () => placeGdtfModels(sm, entries, idMap, ctx, gdtfModels));
	else await addMissingModelPlaceholders(ctx, () => true);
	reportBudget(ctx);
	const c = ctx.placeholders;
	if (c > 0 && options.placeholderNotice !== false) {
		toastStore.info(`${c} ${c === 1 ? 'fixture' : 'fixtures'} loaded with placeholder geometry — GDTF model not found`);
	}
	await step('colours', () => applyColorsInSlices(sm, slice));
	await restoreOrganising(sm, doc, idMap, problems, step);
	await step('saved views', () => restoreViews(sm, doc, problems));
	if (doc.technicalFile !== undefined) {
		if (isRecord(doc.technicalFile)) technicalFileStore.set(boundedTechnicalFile(doc.technicalFile, problems));
		else problems.push('technical file (not a record)');
	}
	const view = lastView(doc, problems);
	sm.markClean();
	return report(sm, view, [...lost.map((l) => `object ${l}`), ...problems], ctx.placeholders);
}

/** The plan's objects go, with the model state a restore starts from (unless prepared); the helpers and the gizmo stay. */
function clearPlan(sm: SceneManager, services: RestoreServices, clearModels: boolean): void {
	const gizmo = sm.transform.getHelperObject();
	for (const child of [...sm.children]) {
		if (child === gizmo || sm.helpers.isHelper(child)) continue;
		sm.remove(child);
		disposeObjectTree(child);
	}
	if (clearModels) services.clearModelState();
	unplacedGdtfEntries.delete(sm);
}

interface BuiltObjects {
	idMap: Map<string, Object3D>;
	/** Each object built, with the id of the parent its record names. */
	created: [Object3D, string | null][];
	/** The records left out, named, with the reason. */
	lost: string[];
}

/** Every record's object, in the file's order, in slices; a record that cannot be built is left out. */
async function buildObjects(records: unknown[], ctx: BuildContext, options: RestoreOptions): Promise<BuiltObjects> {
	const idMap = new Map<string, Object3D>();
	const created: [Object3D, string | null][] = [];
	const lost: string[] = [];
	const n = records.length;
	for (const [i, record] of records.entries()) {
		await ctx.slice();
		if (ctx.budget.left === 0) {
			ctx.budget.cut.objects += 1;
			continue;
		}
		ctx.budget.left -= 1;
		try {
			if (!isRecord(record)) throw new Error('not a record');
			const id = text(record.id);
			// A repeated id would give two objects that every reference confuses: the first one stands.
			if (id && idMap.has(id)) throw new Error(`repeats the id ${id}`);
			const object = createObject(record, ctx);
			applyRecord(object, record, ctx);
			if (ctx.attaching) {
				await ctx.attaching;
				ctx.attaching = undefined;
			}
			if (id) idMap.set(id, object);
			created.push([object, typeof record.parentId === 'string' ? record.parentId : null]);
		} catch (error) {
			console.error(`Error recreating object ${isRecord(record) ? text(record.name) : ''}:`, error);
			const label = isRecord(record) ? describe(record) : `entry ${i + 1}`;
			lost.push(`${label} (${error instanceof Error ? error.message : String(error)})`);
		}
		const done = i + 1;
		if (options.onProgress && (done === 1 || done === n || done % 25 === 0)) options.onProgress(done, n);
	}
	return { idMap, created, lost };
}

/** What the restore left out at its bounds, in one problem each. */
function reportBudget(ctx: BuildContext): void {
	const { cut, cutDefinitions } = ctx.budget;
	const pieces = [
		cut.objects > 0 && `${cut.objects} ${cut.objects === 1 ? 'object' : 'objects'}`,
		cut.parts > 0 && `${cut.parts} model ${cut.parts === 1 ? 'part' : 'parts'}`,
		cut.symbolParts > 0 && `${cut.symbolParts} symbol ${cut.symbolParts === 1 ? 'part' : 'parts'}`,
		cut.fixtureModels > 0 && `${cut.fixtureModels} fixture ${cut.fixtureModels === 1 ? 'model' : 'models'}`
	].filter((p): p is string => typeof p === 'string');
	if (pieces.length > 0)
		ctx.problems.push(
			`${pieces.join(', ')} past the bound of ${MAX_PLAN_PARTS.toLocaleString('en')} a plan (left out)`
		);
	if (cutDefinitions.size > 0) {
		const names = [...cutDefinitions].slice(0, 3).map((n) => `"${n}"`);
		if (cutDefinitions.size > 3) names.push('…');
		ctx.problems.push(
			`symbols placing more than ${MAX_SYMBOL_PARTS.toLocaleString('en')} parts (the first drawn): ${names.join(', ')}`
		);
	}
}

/** Each object under the parent its record names (the scene for none), loops broken and depth held. */
async function hangInTree(
	sm: SceneManager,
	created: readonly [Object3D, string | null][],
	idMap: ReadonlyMap<string, Object3D>,
	ctx: BuildContext
): Promise<void> {
	const loopBreakers = parentLoopBreakers(created, idMap);
	const parents = new Map<Object3D, Object3D>();
	for (const [object, parentId] of created) {
		await ctx.slice();
		// A parent link that would close a loop would take the objects out of the scene.
		if (loopBreakers.has(object)) {
			ctx.problems.push(`parent of ${object.name ? `"${object.name}"` : object.uuid} (a loop of parents)`);
			parents.set(object, sm);
		} else parents.set(object, (parentId !== null && idMap.get(parentId)) || sm);
	}
	const deep = await holdNestingDepth(sm, created, parents, ctx.slice);
	if (deep > 0)
		ctx.problems.push(
			`${deep} ${deep === 1 ? 'object' : 'objects'} nested deeper than ${MAX_NESTING_DEPTH} levels (held at that depth, in place)`
		);
	for (const [object] of created) {
		await ctx.slice();
		parents.get(object)!.add(object);
	}
}

/** Positions, the kept MVR scene parts, the rig index, the active layer, groups, presets, setups and labels. */
async function restoreOrganising(
	sm: SceneManager,
	doc: Rec,
	idMap: ReadonlyMap<string, Object3D>,
	problems: string[],
	step: Step
): Promise<void> {
	await step('positions', () => {
		const positions = nonEmptyList(doc.positions);
		if (positions && sm.positionManager.getPositions().length === 0) {
			for (const p of withOwnIds(
				positions.filter(isRecord).map((r) => ({ ...r, id: r.uuid })),
				'position',
				problems
			))
				sm.positionManager.createPosition(text(p.name), text(p.id)).name = text(p.name);
		}
		setMvrSceneExtras(sm, doc.mvrScene);
		sm.riggingManager.rebuildIndex();
		if (typeof doc.activeLayerUuid === 'string' && doc.activeLayerUuid)
			sm.layerManager.setActiveLayer(doc.activeLayerUuid);
	});
	const groups = nonEmptyList(doc.groups);
	if (groups) {
		await step('groups', () => {
			const host = sm.layerManager.getActiveLayer() ?? sm;
			const result = rebuildLegacyGroups(groups.filter(isRecord) as LegacyGroupRecord[], idMap, host);
			const m = result.overlappingObjects;
			if (m > 0) {
				toastStore.info(
					`${m} ${m === 1 ? 'object was' : 'objects were'} in more than one group — each kept its first group`
				);
			}
		});
	}
	const presets = nonEmptyList(doc.cameraPresets);
	if (presets) {
		const checked = presets.filter(isRecord).map((p, i) => checkedCamera(p, `camera preset ${i + 1}`, problems));
		await step('camera presets', () => sm.cameraManager.setCameras(withOwnIds(checked, 'camera preset', problems)));
	}
	const setups = nonEmptyList(doc.tableSetups);
	if (setups) await step('table setups', () => sm.tableSetupManager.fromJSON(setups.filter(isRecord) as never));
	if (doc.labelConfig !== undefined) {
		try {
			sm.labelManager.setConfig(doc.labelConfig);
			if (labelConfigIsCut(doc.labelConfig))
				problems.push(
					`label configuration (more than ${MAX_LABEL_SLOTS} slots or ${MAX_LABEL_LINES} lines a label: the first kept)`
				);
		} catch {
			sm.labelManager.setConfig(defaultLabelConfig());
			problems.push('label configuration (the default one is used)');
		}
	}
}

/** The saved views, their cameras checked, and the active one. */
function restoreViews(sm: SceneManager, doc: Rec, problems: string[]): void {
	sm.viewManager.clear();
	const views = nonEmptyList(doc.views);
	if (!views) return;
	const kept = views
		.filter(isRecord)
		.map((v) =>
			isRecord(v.camera) ? { ...v, camera: checkedCamera(v.camera, `camera of view "${text(v.name)}"`, problems) } : v
		) as unknown as SavedView[];
	if (kept.length < views.length) problems.push(`${views.length - kept.length} saved view(s) (not records)`);
	sm.viewManager.loadAll(withOwnIds(kept as unknown as Rec[], 'saved view', problems) as unknown as SavedView[]);
	if (typeof doc.activeViewId === 'string' && kept.some((v) => v.id === doc.activeViewId)) {
		sm.viewManager.setActiveViewId(doc.activeViewId);
	}
}

/** The view the show was saved with (an older file's camera), its camera checked. */
function lastView(doc: Rec, problems: string[]): SavedView | undefined {
	const last = isRecord(doc.lastViewState) ? doc.lastViewState : legacyCameraView(doc.camera);
	return last
		? ({
				...last,
				...(isRecord(last.camera) ? { camera: checkedCamera(last.camera, 'last view', problems) } : {})
			} as unknown as SavedView)
		: undefined;
}

/** One warning naming everything left out; the file on disk is then kept aside before a save replaces it. */
function report(sm: SceneManager, view: SavedView | undefined, all: string[], placeholderCount: number): RestoreReport {
	if (all.length > 0) {
		const message = `Show restored with ${all.length} ${all.length === 1 ? 'problem' : 'problems'}: ${all.join('; ')}`;
		console.warn(message);
		const shown = all.length > 8 ? [...all.slice(0, 8), `and ${all.length - 8} more`] : all;
		toastStore.error(
			`Show restored with ${all.length} ${all.length === 1 ? 'problem' : 'problems'}: ${shown.join('; ')}`
		);
		// The file on disk still holds what could not be restored: it is kept aside before a save replaces it.
		sm.files.keepOriginalBeforeNextSave();
	}
	return { view, problems: all, placeholderCount };
}
