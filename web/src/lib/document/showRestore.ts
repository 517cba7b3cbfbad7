// Show restore: replaces the plan held by the scene manager with the plan a show document describes,
// in a fixed order, and returns the view to recall. A show file is outside input: a record that cannot
// be built is left out and every later step still runs, so views, setups and the print layout survive
// a damaged file; what was left out is named in one warning.
import { Matrix4, type EulerOrder, type Object3D } from 'three';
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
import { attachDefaultVisual } from '$lib/model/defaultVisuals';
import { sliceClock } from '$lib/model/pageSlices';
import {
	MVRClass,
	MVRFixture,
	MVRFocusPoint,
	MVRGroupObject,
	MVRLayer,
	MVRPosition,
	MVRProjector,
	MVRSceneObject,
	MVRSupport,
	MVRTruss,
	MVRVideoScreen,
	TRUSS_SECTIONS,
	type FixtureLikeObject,
	type TrussSection,
	type TrussSettingsRecord
} from '$lib/model/objects';
import { resolveAssetPath } from '$lib/model/assetPaths';
import {
	restoreServices,
	type GdtfLoadResult,
	type RestoreServices,
	type TrussFramingState
} from '$lib/model/restoreServices';
import {
	PERSISTED_OBJECT_PROPERTIES,
	UnknownRecordObject,
	copyPersisted,
	unplacedGdtfEntries,
	type LegacyGroupRecord,
	type ShowCameraRecord
} from './showDocument';
import type { GdtfFixtureEntry } from '$lib/model/showRecords';
import { disposeObjectTree, rebuildLegacyGroups } from '$lib/model/tree';
import {
	checkedAddresses,
	checkedCamera,
	checkedShowSettings,
	clampCoordinate,
	clampScale,
	keepRefusedAddresses
} from './showNumbers';
import { setMvrSceneExtras } from '$lib/model/mvrKept';
import { documentLoadNotes } from '$lib/model/showText';
import { newUuid } from '$lib/model/ids';

type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const nonEmptyList = (v: unknown): unknown[] | null => (Array.isArray(v) && v.length > 0 ? v : null);

/**
 * Presets, views and positions are found, edited and listed by id: one without an id, or with an id an
 * earlier one holds, gets a new one (the earlier one keeps what refers to that id).
 */
function withOwnIds(records: Rec[], what: string, problems: string[]): Rec[] {
	const seen = new Set<string>();
	return records.map((record, i) => {
		let id = text(record.id);
		if (!id || seen.has(id)) {
			problems.push(`${what} ${i + 1} (${id ? `repeats the id ${id}` : 'has no id'}: a new one is given)`);
			id = newUuid();
			record = { ...record, id };
		}
		seen.add(id);
		return record;
	});
}

const EULER_ORDERS: ReadonlySet<string> = new Set(['XYZ', 'YXZ', 'ZXY', 'ZYX', 'YZX', 'XZY']);
const RECORD_KEYS: ReadonlySet<string> = new Set([
	'id',
	'parentId',
	'name',
	'type',
	'position',
	'rotation',
	'scale',
	'visible',
	'userData',
	...PERSISTED_OBJECT_PROPERTIES
]);

export interface RestoreOptions {
	onProgress?: (done: number, total: number) => void;
	/** False when the caller reports the placeholder count itself (an import says it once, its own way). */
	placeholderNotice?: boolean;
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

/** A whole number at the start of a text, as the fixture ID's own reading takes it. */
function leadingInteger(value: string): number {
	const m = /^\s*([+-]?\d+)/.exec(value);
	return m ? parseInt(m[1]!, 10) : 0;
}

/**
 * Older files keep the fixture ID and unit number in `userData`. The number of the ID comes from the
 * ID itself; the unit number stays a unit number. Top-level keys, assigned later, win.
 */
function applyLegacyIds(object: Object3D, userData: Rec): void {
	const target = object as FixtureLikeObject;
	const id = userData.fixtureID;
	if ((typeof id === 'string' && id !== '') || typeof id === 'number') {
		const idText = String(id);
		target.setFixtureID(idText, leadingInteger(idText));
	}
	const unit = userData.unitNumber;
	if (typeof unit === 'number' && Number.isFinite(unit)) target.unitNumber = unit;
}

function userDataOf(record: Rec): Rec {
	return isRecord(record.userData) ? record.userData : {};
}

/** A truss from a record's name and user data; not yet added anywhere. */
export function buildTrussFromRecord(
	record: { name?: unknown; userData?: unknown },
	generation: number,
	services: RestoreServices = restoreServices()
): MVRTruss {
	const ud = isRecord(record.userData) ? record.userData : {};
	const s = (isRecord(ud.quarvine) ? ud.quarvine : undefined) as Partial<TrussSettingsRecord> | undefined;
	const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
	const section: TrussSection =
		isRecord(s?.trussSection) &&
		finite(s.trussSection.width) !== undefined &&
		finite(s.trussSection.height) !== undefined
			? { width: s.trussSection.width, height: s.trussSection.height }
			: { ...TRUSS_SECTIONS.F34 };
	const length = finite(s?.length) ?? finite(ud.trussLength) ?? 10;
	const geometry =
		nonEmptyList(ud.geometries) ?? (ud.geometry !== undefined && ud.geometry !== null ? ud.geometry : null);
	const truss = MVRTruss.build({
		name: text(record.name),
		shape: typeof s?.trussShape === 'string' ? s.trussShape : 'rectangular',
		section,
		length,
		trussSource: geometry ? 'mvr-geometry' : 'parametric'
	});
	truss.frameCorrection = services.validFrameCorrection(s?.frameCorrection);
	const framing: TrussFramingState = truss.frameCorrection
		? 'restored'
		: s?.frameCorrection === undefined
			? 'fresh'
			: 'rejected';
	const sourceName = s?.geometrySourceName ?? ud.geometrySourceName;
	if (typeof sourceName === 'string') truss.geometrySourceName = sourceName;
	applyLegacyIds(truss, ud);
	const appliedRails = services.applyStoredRigRails(truss, s);
	if (geometry) services.attachTrussGeometry(truss, geometry, generation, appliedRails, framing);
	truss.syncUserData();
	return truss;
}

/** Reads three numbers; a value that is not a finite number becomes `fallback` and is reported. */
type Triple = [number, number, number];

function readTriple(value: unknown, fallback: number, bad: () => void): Triple {
	const list = Array.isArray(value) ? value : [];
	if (!Array.isArray(value)) bad();
	return [0, 1, 2].map((i) => {
		const n = list[i];
		if (typeof n === 'number' && Number.isFinite(n)) return n;
		bad();
		return fallback;
	}) as [number, number, number];
}

// The type a persisted property must have where the kind gives it one; anything else is skipped.
function acceptsValue(current: unknown, value: unknown): boolean {
	if (Array.isArray(current)) return Array.isArray(value);
	if (typeof current === 'number') return typeof value === 'number' && Number.isFinite(value);
	if (typeof current === 'boolean') return typeof value === 'boolean';
	return true;
}

interface BuildContext {
	sm: SceneManager;
	services: RestoreServices;
	generation: number;
	awaitingIds: ReadonlySet<string>;
	awaiting: MVRFixture[];
	problems: string[];
	/** Gives the page a frame once the running slice has used its time. */
	slice: () => Promise<void>;
	/** Fixtures whose type loaded no model at all, or did not load. */
	placeholders: number;
}

function describe(record: Rec): string {
	const name = text(record.name);
	return name ? `"${name}"` : `record ${text(record.id) || '(no id)'}`;
}

function createObject(record: Rec, ctx: BuildContext): Object3D {
	const type = text(record.type);
	const name = text(record.name);
	const id = text(record.id);
	const ud = userDataOf(record);
	switch (type) {
		case 'MVRLayer':
			return new MVRLayer(name);
		case 'MVRClass':
			return new MVRClass(name, id || undefined);
		case 'MVRPosition': {
			// A position's name is the file's, an empty one included: none is invented.
			const position = new MVRPosition(name, id || undefined);
			position.name = name;
			return position;
		}
		case 'MVRGroupObject':
			return new MVRGroupObject(name);
		case 'MVRFocusPoint':
			return new MVRFocusPoint(name);
		case 'MVRFixture': {
			const fixture = new MVRFixture(name);
			applyLegacyIds(fixture, ud);
			if (id && ctx.awaitingIds.has(id)) ctx.awaiting.push(fixture);
			else fixture.add(ctx.services.createMissingModelPlaceholder());
			return fixture;
		}
		case 'MVRTruss':
			return buildTrussFromRecord(record, ctx.generation, ctx.services);
		case 'MVRSceneObject': {
			const object = new MVRSceneObject(name);
			attachSceneGeometry(object, ud, record, ctx);
			return object;
		}
		case 'MVRSupport': {
			const support = new MVRSupport(name);
			applyLegacyIds(support, ud);
			const chain = typeof ud.chainLength === 'number' && Number.isFinite(ud.chainLength) ? ud.chainLength : 0;
			if (chain !== 0) support.setChainLength(chain);
			attachDefaultVisual(support, chain !== 0 ? chain : 2);
			return support;
		}
		case 'MVRVideoScreen':
		case 'MVRProjector': {
			const object = type === 'MVRVideoScreen' ? new MVRVideoScreen(name) : new MVRProjector(name);
			applyLegacyIds(object, ud);
			attachDefaultVisual(object);
			return object;
		}
		default: {
			console.warn(`Unknown object type: ${type}, creating generic Object3D`);
			const extra: Rec = {};
			for (const [key, value] of Object.entries(record)) if (!RECORD_KEYS.has(key)) extra[key] = value;
			const persisted = PERSISTED_OBJECT_PROPERTIES.filter((k) => k in record);
			const object = new UnknownRecordObject(type, extra, persisted);
			object.name = name;
			return object;
		}
	}
}

// A model that cannot be attached (no data folder, a path outside "3d files") leaves the object and its
// descriptors in place, so the next save keeps them.
function attachSceneGeometry(object: MVRSceneObject, ud: Rec, record: Rec, ctx: BuildContext): void {
	try {
		const quarvine = isRecord(ud.quarvine) ? ud.quarvine : undefined;
		if (quarvine?.isRuler === true) {
			const drawing = ctx.services.buildRulerGeometry(quarvine);
			if (drawing) object.add(drawing);
		} else if (nonEmptyList(ud.geometries)) {
			ctx.services.attachGeometryParts(object, ud.geometries as unknown[], resolveAssetPath, ctx.generation);
		} else if (ud.geometry !== undefined && ud.geometry !== null) {
			ctx.services.attachGeometry(object, ud.geometry, resolveAssetPath, ctx.generation);
		}
	} catch (error) {
		ctx.problems.push(`model of ${describe(record)}: ${error instanceof Error ? error.message : String(error)}`);
	}
}

function applyRecord(object: Object3D, record: Rec, ctx: BuildContext): void {
	let badTransform = false;
	const bad = () => (badTransform = true);
	let clamped = false;
	const far = () => (clamped = true);
	const position = readTriple(record.position, 0, bad).map((n) => clampCoordinate(n, far)) as Triple;
	const rotationList = Array.isArray(record.rotation) ? record.rotation : [];
	const angles = readTriple(Array.isArray(record.rotation) ? rotationList.slice(0, 3) : record.rotation, 0, bad);
	const scale = readTriple(record.scale, 1, bad).map((n) => clampScale(n, far)) as Triple;
	object.position.set(...position);
	const order = rotationList[3];
	if (typeof order === 'string' && EULER_ORDERS.has(order)) object.rotation.set(...angles, order as EulerOrder);
	else {
		if (order !== undefined) bad();
		object.rotation.set(...angles);
	}
	object.scale.set(...scale);
	if (badTransform) {
		console.warn(`Object ${describe(record)} has a transform that is not numbers: identity values used`);
		ctx.problems.push(`transform of ${describe(record)} (identity values used)`);
	}
	if (clamped) ctx.problems.push(`transform of ${describe(record)} (out of range: clamped)`);
	if (record.visible === false) object.visible = false;
	object.userData = { ...userDataOf(record) };
	const id = text(record.id);
	if (id) object.uuid = id;
	const fields = object as unknown as Rec;
	const lengthBefore = (object as MVRTruss).length;
	for (const key of PERSISTED_OBJECT_PROPERTIES) {
		if (!(key in record)) continue;
		const value = record[key];
		if (!acceptsValue(fields[key], value)) {
			ctx.problems.push(`${key} of ${describe(record)} (not a valid value)`);
			continue;
		}
		if (key === 'addresses' && Array.isArray(value)) {
			const { kept, refused } = checkedAddresses(value, describe(record), ctx.problems);
			fields[key] = copyPersisted(kept);
			keepRefusedAddresses(object, fields[key], refused);
		} else fields[key] = copyPersisted(value);
	}
	if (object instanceof MVRTruss) {
		if (object.length !== lengthBefore) object.rebuildMesh();
		else object.syncUserData();
	}
}

function entryModeName(entry: GdtfFixtureEntry): string | undefined {
	const modes = isRecord(entry.fixtureData) ? entry.fixtureData.modes : undefined;
	const mode = Array.isArray(modes) ? modes[typeof entry.modeIndex === 'number' ? entry.modeIndex : 0] : undefined;
	return isRecord(mode) && typeof mode.name === 'string' ? mode.name : undefined;
}

/** Whether the type as loaded now has the mode, named as its mode list names it ("Mode 2" for one without a name). */
function fileHoldsMode(result: GdtfLoadResult, modeName: string): boolean {
	const modes = result.fixture?.dmxModes;
	if (!Array.isArray(modes) || modes.length === 0) return true;
	return modes.some((m, i) => (isRecord(m) && text(m.name) ? text(m.name) : `Mode ${i + 1}`) === modeName);
}

const fileNameOf = (path: string): string => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

function applyEntryTransform(object: Object3D, transform: unknown): void {
	const t = isRecord(transform) ? transform : {};
	const ignore = () => {};
	object.position.set(...(readTriple(t.position, 0, ignore).map((n) => clampCoordinate(n, ignore)) as Triple));
	const rot = Array.isArray(t.rotation) ? t.rotation : [];
	const order = typeof rot[3] === 'string' && EULER_ORDERS.has(rot[3]) ? (rot[3] as EulerOrder) : 'XYZ';
	object.rotation.set(...readTriple(rot.slice(0, 3), 0, ignore), order);
	object.scale.set(...(readTriple(t.scale, 1, ignore).map((n) => clampScale(n, ignore)) as Triple));
}

function keepUnplaced(holder: Object3D, entry: GdtfFixtureEntry): void {
	const list = unplacedGdtfEntries.get(holder) ?? [];
	list.push(entry);
	unplacedGdtfEntries.set(holder, list);
}

async function placeGdtfModels(
	sm: SceneManager,
	entries: GdtfFixtureEntry[],
	idMap: ReadonlyMap<string, Object3D>,
	ctx: BuildContext
): Promise<void> {
	const { services } = ctx;
	await services.loadFixtureAnchors();
	const results = await services.loadUniqueGdtfModels(
		entries.map((e) => ({ filePath: text(e.filePath), modeName: entryModeName(e) }))
	);
	// Fixtures an entry was taken for (placed or kept), and those that got a model.
	const received = new Set<Object3D>();
	const hasModel = new Set<Object3D>();
	const seenEntryIds = new Set<string>();
	const failedFiles = new Set<string>();
	const absentModes = new Map<string, number>();
	for (const entry of entries) {
		await ctx.slice();
		const filePath = text(entry.filePath);
		const parentId = text(entry.mvrParentId);
		const fixture = parentId ? idMap.get(parentId) : undefined;
		// One model per fixture and per entry id, however often a damaged file repeats them.
		if ((fixture && received.has(fixture)) || (entry.id && seenEntryIds.has(entry.id))) {
			ctx.problems.push(`repeated GDTF model entry ${entry.id || filePath}`);
			continue;
		}
		if (entry.id) seenEntryIds.add(entry.id);
		const modeName = entryModeName(entry);
		const result: GdtfLoadResult | undefined = results.get(services.gdtfSpecKey(filePath, modeName));
		if (result && modeName !== undefined && !fileHoldsMode(result, modeName)) {
			// The file changed on disk since the show was saved: the fixture keeps its mode (the entry is
			// saved again as it came) and draws the placeholder, never another mode's model.
			const key = `GDTF mode "${modeName}" is no longer in ${fileNameOf(filePath)}`;
			absentModes.set(key, (absentModes.get(key) ?? 0) + 1);
			keepUnplaced(fixture ?? sm, entry);
			if (fixture) received.add(fixture);
			continue;
		}
		if (!result) {
			// Once per file: thousands of fixtures of one missing type would log thousands of equal lines.
			if (!failedFiles.has(filePath)) console.log(`Failed to load GDTF fixture: ${filePath}`);
			failedFiles.add(filePath);
			keepUnplaced(fixture ?? sm, entry);
			if (fixture) received.add(fixture);
			continue;
		}
		try {
			const instance = services.instantiateGdtfModel(result, entry);
			// A type with some real parts is drawn as itself; only one with none counts as a placeholder.
			if (instance.userData.onlyPlaceholderGeometry === true) ctx.placeholders += 1;
			if (fixture) {
				received.add(fixture);
				hasModel.add(fixture);
				services.applyFixtureAnchor(instance, text((fixture as MVRFixture).gdtfSpec));
				instance.rotation.set(0, 0, 0);
				instance.scale.set(1, 1, 1);
				fixture.add(instance);
				const model = result.fixture;
				if (model?.physical) (fixture as MVRFixture).fixturePhysical = model.physical as MVRFixture['fixturePhysical'];
				if (model?.shortName) (fixture as MVRFixture).shortName = model.shortName;
			} else {
				services.applyFixtureAnchor(instance, text(entry.gdtfSpec));
				const data = isRecord(entry.fixtureData) ? entry.fixtureData : {};
				const name = text(data.name) ? `${text(data.manufacturer)} ${text(data.name)}`.trim() : 'Fixture';
				const orphan = new MVRFixture(name);
				applyEntryTransform(orphan, entry.transform);
				orphan.add(instance);
				const layer = sm.children.find((c) => c.type === 'MVRLayer');
				(layer ?? sm).add(orphan);
				const attachment: Rec = isRecord(entry.attachment) ? entry.attachment : {};
				const trussName = text(attachment.parentObjectName);
				if (attachment.type === 'truss' && trussName) {
					const truss = sm.getObjectByName(trussName);
					if (truss) sm.riggingManager.attach(orphan, truss);
					else console.log(`Parent truss not found: ${trussName}`);
				}
			}
			services.configureLighting(instance);
		} catch (error) {
			console.error(`Error restoring GDTF fixture ${filePath}:`, error);
		}
	}
	for (const [what, n] of absentModes)
		ctx.problems.push(`${what} (${n} ${n === 1 ? 'fixture keeps it' : 'fixtures keep it'}, drawn as placeholders)`);
	ctx.placeholders += await addMissingModelPlaceholders(ctx, (fixture) => !hasModel.has(fixture));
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

/** The missing-model placeholder for each awaited fixture that `needs` one. */
async function addMissingModelPlaceholders(
	ctx: BuildContext,
	needs: (fixture: MVRFixture) => boolean
): Promise<number> {
	let added = 0;
	for (const fixture of ctx.awaiting) {
		await ctx.slice();
		if (!needs(fixture)) continue;
		fixture.add(ctx.services.createMissingModelPlaceholder());
		added += 1;
	}
	return added;
}

/**
 * The objects whose parent link closes a loop: in each loop the one attached last, as attaching them in
 * order would find. Each link is followed once, so a chain nested thousands deep costs what a flat list does.
 */
function parentLoopBreakers(
	created: readonly [Object3D, string | null][],
	idMap: ReadonlyMap<string, Object3D>
): Set<Object3D> {
	const order = new Map<Object3D, number>();
	const parentOf = new Map<Object3D, Object3D>();
	for (const [i, [object, parentId]] of created.entries()) {
		order.set(object, i);
		const parent = parentId !== null ? idMap.get(parentId) : undefined;
		if (parent) parentOf.set(object, parent);
	}
	const done = new Set<Object3D>();
	const breakers = new Set<Object3D>();
	for (const [start] of created) {
		const path: Object3D[] = [];
		const onPath = new Set<Object3D>();
		let at: Object3D | undefined = start;
		while (at && !done.has(at) && !onPath.has(at)) {
			path.push(at);
			onPath.add(at);
			at = parentOf.get(at);
		}
		if (at && onPath.has(at)) {
			const loop = path.slice(path.indexOf(at));
			let last = at;
			for (const o of loop) if ((order.get(o) ?? 0) > (order.get(last) ?? 0)) last = o;
			breakers.add(last);
		}
		for (const o of path) done.add(o);
	}
	return breakers;
}

/**
 * How deep plan objects nest. Real plans nest a handful of levels; the scene's walks (drawing, picking,
 * bounds) recurse once per level, so a file nesting thousands deep would exhaust the page's stack.
 */
export const MAX_NESTING_DEPTH = 256;

/**
 * Objects that would sit deeper than `MAX_NESTING_DEPTH` are given to their ancestor one level above that
 * depth, their local transform replaced by the one relative to it, so each stays where it was. Changes
 * `parents` in place and answers how many objects moved; one pass from the top, parents first.
 */
async function holdNestingDepth(
	sm: Object3D,
	created: readonly [Object3D, string | null][],
	parents: Map<Object3D, Object3D>,
	slice: () => Promise<void>
): Promise<number> {
	const children = new Map<Object3D, Object3D[]>();
	for (const [object] of created) {
		const parent = parents.get(object)!;
		const list = children.get(parent);
		if (list) list.push(object);
		else children.set(parent, [object]);
	}
	// Under the held ancestor: the object's transform relative to it.
	const relative = new Map<Object3D, Matrix4>();
	let level: Object3D[] = children.get(sm) ?? [];
	let depth = 1;
	const moved: Object3D[] = [];
	while (level.length > 0) {
		const next: Object3D[] = [];
		for (const object of level) {
			await slice();
			for (const child of children.get(object) ?? []) next.push(child);
			if (depth < MAX_NESTING_DEPTH) continue;
			object.updateMatrix();
			if (depth === MAX_NESTING_DEPTH) {
				// The deepest that stays: what nests below it goes to its parent, beside it.
				relative.set(object, object.matrix.clone());
				continue;
			}
			const parent = parents.get(object)!;
			relative.set(object, relative.get(parent)!.clone().multiply(object.matrix));
			parents.set(object, parents.get(parent)!);
			moved.push(object);
		}
		level = next;
		depth += 1;
	}
	for (const object of moved) relative.get(object)!.decompose(object.position, object.quaternion, object.scale);
	return moved.length;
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
	onProgress?: (done: number, total: number) => void
): Promise<SavedView | undefined> {
	return (await restoreShowWithReport(sm, document, { onProgress })).view;
}

export async function restoreShowWithReport(
	sm: SceneManager,
	input: unknown,
	options: RestoreOptions = {}
): Promise<RestoreReport> {
	const problems: string[] = [...((isRecord(input) && documentLoadNotes.get(input)) || [])];
	const doc: Rec = isRecord(input) ? input : {};
	if (!isRecord(input)) problems.push('the file holds no show document');
	const services = restoreServices();
	/** Runs one step; a failure is reported and the restore goes on. */
	const step = async (what: string, run: () => void | Promise<void>) => {
		try {
			await run();
		} catch (error) {
			console.error(`Restore: ${what} failed:`, error);
			problems.push(`${what}: ${error instanceof Error ? error.message : String(error)}`);
		}
	};

	releaseInteractionState(sm);
	const generation = services.nextLoadGeneration();
	const gizmo = sm.transform.getHelperObject();
	for (const child of [...sm.children]) {
		if (child === gizmo || sm.helpers.isHelper(child)) continue;
		sm.remove(child);
		disposeObjectTree(child);
	}
	services.clearModelState();
	unplacedGdtfEntries.delete(sm);

	if (isRecord(doc.settings)) {
		const settings = doc.settings;
		await step('settings', () => applyShowSettings(sm, settings, problems));
	}
	if (isRecord(doc.uiState)) {
		const ui = doc.uiState;
		await step('interface state', () => sm.UI.fromJSON(ui));
	}

	const records = Array.isArray(doc.objects) ? doc.objects : [];
	if (doc.objects !== undefined && !Array.isArray(doc.objects)) problems.push('the object list is not a list');
	const entries = (Array.isArray(doc.gdtfFixtures) ? doc.gdtfFixtures : []).filter(
		isRecord
	) as unknown as GdtfFixtureEntry[];
	const awaitingIds = new Set(entries.map((e) => text(e.mvrParentId)).filter((id) => id !== ''));
	const slice = sliceClock();
	const ctx: BuildContext = { sm, services, generation, awaitingIds, awaiting: [], problems, slice, placeholders: 0 };
	const idMap = new Map<string, Object3D>();
	const created: [Object3D, string | null][] = [];
	const lost: string[] = [];
	const n = records.length;
	for (const [i, record] of records.entries()) {
		await slice();
		const label = isRecord(record) ? describe(record) : `entry ${i + 1}`;
		try {
			if (!isRecord(record)) throw new Error('not a record');
			const id = text(record.id);
			// A repeated id would give two objects that every reference confuses: the first one stands.
			if (id && idMap.has(id)) throw new Error(`repeats the id ${id}`);
			const object = createObject(record, ctx);
			applyRecord(object, record, ctx);
			if (id) idMap.set(id, object);
			created.push([object, typeof record.parentId === 'string' ? record.parentId : null]);
		} catch (error) {
			console.error(`Error recreating object ${isRecord(record) ? text(record.name) : ''}:`, error);
			lost.push(`${label} (${error instanceof Error ? error.message : String(error)})`);
		}
		const done = i + 1;
		if (options.onProgress && (done === 1 || done === n || done % 25 === 0)) options.onProgress(done, n);
	}

	const loopBreakers = parentLoopBreakers(created, idMap);
	const parents = new Map<Object3D, Object3D>();
	for (const [object, parentId] of created) {
		await slice();
		// A parent link that would close a loop would take the objects out of the scene.
		if (loopBreakers.has(object)) {
			problems.push(`parent of ${object.name ? `"${object.name}"` : object.uuid} (a loop of parents)`);
			parents.set(object, sm);
		} else parents.set(object, (parentId !== null && idMap.get(parentId)) || sm);
	}
	const deep = await holdNestingDepth(sm, created, parents, slice);
	if (deep > 0)
		problems.push(
			`${deep} ${deep === 1 ? 'object' : 'objects'} nested deeper than ${MAX_NESTING_DEPTH} levels (held at that depth, in place)`
		);
	for (const [object] of created) {
		await slice();
		parents.get(object)!.add(object);
	}

	if (entries.length > 0) await step('GDTF models', () => placeGdtfModels(sm, entries, idMap, ctx));
	else await addMissingModelPlaceholders(ctx, () => true);
	const c = ctx.placeholders;
	if (c > 0 && options.placeholderNotice !== false) {
		toastStore.info(`${c} ${c === 1 ? 'fixture' : 'fixtures'} loaded with placeholder geometry — GDTF model not found`);
	}

	await step('colours', () => applyColorsInSlices(sm, slice));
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
	await step('saved views', () => {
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
	});
	if (doc.technicalFile !== undefined) {
		if (isRecord(doc.technicalFile)) technicalFileStore.set(boundedTechnicalFile(doc.technicalFile, problems));
		else problems.push('technical file (not a record)');
	}
	const last = isRecord(doc.lastViewState) ? doc.lastViewState : legacyCameraView(doc.camera);
	const view = last
		? ({
				...last,
				...(isRecord(last.camera) ? { camera: checkedCamera(last.camera, 'last view', problems) } : {})
			} as unknown as SavedView)
		: undefined;
	sm.markClean();

	const all = [...lost.map((l) => `object ${l}`), ...problems];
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
	return { view, problems: all, placeholderCount: ctx.placeholders };
}
