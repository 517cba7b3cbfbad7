// Show restore, one record at a time: reading a show file's values (every one is outside input) and
// building the object a record describes, with its transform, persisted fields and model. A value of the
// wrong kind falls back and is named in the restore's problems.
import { Matrix4, type EulerOrder, type Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { attachDefaultVisual } from '$lib/model/defaultVisuals';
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
import { KEPT_SYMBOLS_KEY } from '$lib/model/mvrKept';
import {
	restoreServices,
	type RestoreServices,
	type SymbolFilePlacements,
	type TrussFramingState
} from '$lib/model/restoreServices';
import { newUuid } from '$lib/model/ids';
import { PERSISTED_OBJECT_PROPERTIES, UnknownRecordObject, copyPersisted } from './showDocument';
import { checkedAddresses, clampCoordinate, clampScale, keepRefusedAddresses } from './showNumbers';
import { mvrModelDescriptor } from './mvrConversions';
import { symbolInstancesOf, type SymbolDefinitions } from './mvrSymbols';

export type Rec = Record<string, unknown>;

export const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const nonEmptyList = (v: unknown): unknown[] | null => (Array.isArray(v) && v.length > 0 ? v : null);

/**
 * Presets, views and positions are found, edited and listed by id: one without an id, or with an id an
 * earlier one holds, gets a new one (the earlier one keeps what refers to that id).
 */
export function withOwnIds(records: Rec[], what: string, problems: string[]): Rec[] {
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

export const EULER_ORDERS: ReadonlySet<string> = new Set(['XYZ', 'YXZ', 'ZXY', 'ZYX', 'YZX', 'XZY']);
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
export type Triple = [number, number, number];

export function readTriple(value: unknown, fallback: number, bad: () => void): Triple {
	const list = Array.isArray(value) ? value : [];
	if (!Array.isArray(value)) bad();
	const read = (n: unknown) => {
		if (typeof n === 'number' && Number.isFinite(n)) return n;
		bad();
		return fallback;
	};
	return [read(list[0]), read(list[1]), read(list[2])];
}

/** `readTriple` straight into a vector (no lists made: a restore reads three of them for each of its objects), each number limited. */
function setTriple(
	target: { set(x: number, y: number, z: number): unknown },
	value: unknown,
	fallback: number,
	bad: () => void,
	limit: (n: number, over: () => void) => number,
	over: () => void
): void {
	const list = Array.isArray(value) ? value : EMPTY;
	if (list === EMPTY) bad();
	const read = (n: unknown) => {
		if (typeof n === 'number' && Number.isFinite(n)) return limit(n, over);
		bad();
		return limit(fallback, over);
	};
	target.set(read(list[0]), read(list[1]), read(list[2]));
}
const EMPTY: readonly unknown[] = [];

// The type a persisted property must have where the kind gives it one; anything else is skipped.
function acceptsValue(current: unknown, value: unknown): boolean {
	if (Array.isArray(current)) return Array.isArray(value);
	if (typeof current === 'number') return typeof value === 'number' && Number.isFinite(value);
	if (typeof current === 'boolean') return typeof value === 'boolean';
	return true;
}

/**
 * Most objects and parts one restore builds: the records' objects, the model parts of their descriptors,
 * the parts their symbols draw and the nodes of the fixture models cloned for their fixtures. Beyond it a plan can be neither held nor drawn (a 2 KB file of
 * nested symbols names millions of parts); what lies past it is left out and named.
 */
export const MAX_PLAN_PARTS = 200_000;

/** What a restore may still build, and what it left out at the bound. */
export interface PartBudget {
	left: number;
	/** `fixtureModels`: fixtures drawn as placeholders, their type's model past what was left. */
	cut: { objects: number; parts: number; symbolParts: number; fixtureModels: number };
	/** Names of symbol definitions that place more parts than a definition keeps. */
	cutDefinitions: Set<string>;
}

export const partBudget = (): PartBudget => ({
	left: MAX_PLAN_PARTS,
	cut: { objects: 0, parts: 0, symbolParts: 0, fixtureModels: 0 },
	cutDefinitions: new Set()
});

/** Takes up to `n` parts of the budget; the number granted. */
function takeParts(budget: PartBudget, n: number): number {
	const granted = Math.min(n, budget.left);
	budget.left -= granted;
	budget.cut.parts += n - granted;
	return granted;
}

export interface BuildContext {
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
	budget: PartBudget;
	/** The scene's symbol definitions, and the folder below "3d files" their model files are in. */
	symbols?: SymbolDefinitions;
	symbolFolder?: string;
	/** Each definition's files with their descriptors, made once per folder. */
	symbolFiles?: Map<string, SymbolFilePlacements[]>;
	/** The last object's parts, still being attached in slices: the next record waits for them. */
	attaching?: Promise<void>;
}

interface SymbolDraw {
	matrix: Matrix4;
	files: SymbolFilePlacements[];
}

/** The folder an older show file's expanded symbol parts name their files in. */
function folderOfSymbolParts(parts: unknown): string | undefined {
	for (const p of Array.isArray(parts) ? parts : []) {
		if (!isRecord(p) || typeof p.sourceSymbolUuid !== 'string' || typeof p.relativePath !== 'string') continue;
		const slash = p.relativePath.lastIndexOf('/');
		if (slash > 0) return p.relativePath.slice(0, slash);
	}
	return undefined;
}

/**
 * The object's symbols drawn from the scene's definitions, each taking its parts of the budget, and
 * whether any of them has a definition (an older show file's expanded copies of them are then not drawn).
 */
function symbolDraws(ud: Rec, ctx: BuildContext): { draws: SymbolDraw[]; defined: boolean } {
	const symbols = ctx.symbols;
	const instances = symbols ? symbolInstancesOf(ud[KEPT_SYMBOLS_KEY]) : [];
	const folder = ctx.symbolFolder ?? folderOfSymbolParts(ud.geometries);
	const draws: SymbolDraw[] = [];
	let defined = false;
	if (!symbols || !folder) return { draws, defined };
	const files = (ctx.symbolFiles ??= new Map());
	for (const instance of instances) {
		const flat = symbols.flat(instance.symdef);
		if (!flat) continue;
		defined = true;
		if (flat.cut) ctx.budget.cutDefinitions.add(symbols.name(instance.symdef) ?? instance.symdef);
		if (flat.count === 0) continue;
		if (flat.count > ctx.budget.left) {
			ctx.budget.cut.symbolParts += flat.count;
			continue;
		}
		ctx.budget.left -= flat.count;
		const key = `${folder}\0${instance.symdef}`;
		let list = files.get(key);
		if (!list) {
			list = [];
			for (const [file, placements] of flat.files) {
				const descriptor = mvrModelDescriptor(file, folder);
				if (descriptor) list.push({ descriptor, placements });
			}
			files.set(key, list);
		}
		draws.push({ matrix: instance.matrix, files: list });
	}
	return { draws, defined };
}

/** A truss's symbols as model parts of its own, one a placement, since its framing reads its model's parts. */
function symbolTrussParts(ud: Rec, ctx: BuildContext): Rec[] {
	const parts: Rec[] = [];
	for (const draw of symbolDraws(ud, ctx).draws)
		for (const { descriptor, placements } of draw.files)
			for (let i = 0; i < placements.length; i += 16) {
				const m = new Matrix4().fromArray(placements, i);
				parts.push({ ...descriptor, matrix: [...m.premultiply(draw.matrix).elements] });
			}
	return parts;
}

export function describe(record: Rec): string {
	const name = text(record.name);
	return name ? `"${name}"` : `record ${text(record.id) || '(no id)'}`;
}

export function createObject(record: Rec, ctx: BuildContext): Object3D {
	const type = text(record.type);
	const name = text(record.name);
	const id = text(record.id);
	// The record's id from the start: applyRecord gives it anyway, and a fresh one costs at 50,000 objects.
	const uuid = id || undefined;
	const ud = userDataOf(record);
	switch (type) {
		case 'MVRLayer':
			return new MVRLayer(name, uuid);
		case 'MVRClass':
			return new MVRClass(name, uuid);
		case 'MVRPosition': {
			// A position's name is the file's, an empty one included: none is invented.
			const position = new MVRPosition(name, uuid);
			position.name = name;
			return position;
		}
		case 'MVRGroupObject':
			return new MVRGroupObject(name, uuid);
		case 'MVRFocusPoint':
			return new MVRFocusPoint(name, uuid);
		case 'MVRFixture': {
			const fixture = new MVRFixture(name, uuid);
			applyLegacyIds(fixture, ud);
			if (id && ctx.awaitingIds.has(id)) ctx.awaiting.push(fixture);
			else fixture.add(ctx.services.createMissingModelPlaceholder());
			return fixture;
		}
		case 'MVRTruss': {
			const own =
				nonEmptyList(ud.geometries) ?? (ud.geometry !== undefined && ud.geometry !== null ? ud.geometry : null);
			const fromSymbols = own ? [] : symbolTrussParts(ud, ctx);
			const drawn = fromSymbols.length > 0 ? { ...record, userData: { ...ud, geometries: fromSymbols } } : record;
			return buildTrussFromRecord(drawn, ctx.generation, ctx.services);
		}
		case 'MVRSceneObject': {
			const object = new MVRSceneObject(name, uuid);
			ctx.attaching = attachSceneGeometry(object, ud, record, ctx);
			return object;
		}
		case 'MVRSupport': {
			const support = new MVRSupport(name, uuid);
			applyLegacyIds(support, ud);
			const chain = typeof ud.chainLength === 'number' && Number.isFinite(ud.chainLength) ? ud.chainLength : 0;
			if (chain !== 0) support.setChainLength(chain);
			attachDefaultVisual(support, chain !== 0 ? chain : 2);
			return support;
		}
		case 'MVRVideoScreen':
		case 'MVRProjector': {
			const object = type === 'MVRVideoScreen' ? new MVRVideoScreen(name, uuid) : new MVRProjector(name, uuid);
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
// descriptors in place, so the next save keeps them. An object's parts attach in slices; its symbols
// follow them.
function attachSceneGeometry(
	object: MVRSceneObject,
	ud: Rec,
	record: Rec,
	ctx: BuildContext
): Promise<void> | undefined {
	const failed = (error: unknown) =>
		void ctx.problems.push(`model of ${describe(record)}: ${error instanceof Error ? error.message : String(error)}`);
	try {
		const quarvine = isRecord(ud.quarvine) ? ud.quarvine : undefined;
		if (quarvine?.isRuler === true) {
			const drawing = ctx.services.buildRulerGeometry(quarvine);
			if (drawing) object.add(drawing);
			return;
		}
		const { draws, defined } = symbolDraws(ud, ctx);
		let parts = nonEmptyList(ud.geometries);
		// An older show file keeps its symbols expanded as parts too: they are drawn from the definitions.
		if (parts && defined)
			parts = nonEmptyList(parts.filter((p) => !(isRecord(p) && typeof p.sourceSymbolUuid === 'string')));
		let attaching: void | Promise<void> = undefined;
		try {
			if (parts) {
				const granted = takeParts(ctx.budget, parts.length);
				if (granted > 0)
					attaching = ctx.services.attachGeometryParts(
						object,
						parts.slice(0, granted),
						resolveAssetPath,
						ctx.generation,
						ctx.slice
					);
			} else if (ud.geometry !== undefined && ud.geometry !== null) {
				ctx.services.attachGeometry(object, ud.geometry, resolveAssetPath, ctx.generation);
			}
		} catch (error) {
			failed(error);
		}
		// An object's symbols are drawn whatever became of its own parts: a refused part is reported, not
		// a reason to leave the instances out.
		const drawSymbols = () => {
			try {
				for (const draw of draws)
					ctx.services.attachSymbolInstance(object, draw.matrix, draw.files, resolveAssetPath, ctx.generation);
			} catch (error) {
				failed(error);
			}
		};
		if (attaching) return attaching.catch(failed).then(drawSymbols);
		drawSymbols();
	} catch (error) {
		failed(error);
	}
	return undefined;
}

export function applyRecord(object: Object3D, record: Rec, ctx: BuildContext): void {
	let badTransform = false;
	const bad = () => (badTransform = true);
	let clamped = false;
	const far = () => (clamped = true);
	setTriple(object.position, record.position, 0, bad, clampCoordinate, far);
	const rotationList = Array.isArray(record.rotation) ? record.rotation : EMPTY;
	const angles = readTriple(record.rotation, 0, bad);
	const order = rotationList[3];
	if (typeof order === 'string' && EULER_ORDERS.has(order)) object.rotation.set(...angles, order as EulerOrder);
	else {
		if (order !== undefined) bad();
		object.rotation.set(...angles);
	}
	setTriple(object.scale, record.scale, 1, bad, clampScale, far);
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
