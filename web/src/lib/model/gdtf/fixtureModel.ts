// A GDTF fixture type as the interface holds it, built from the summary that `parse_gdtf_file` gives:
// the geometry tree of each top-level geometry with references expanded into copies (the first mode's
// at once, any other when first asked for), the DMX modes, the physical data, and a handful of pure
// helpers over the record. Nothing here reads files.

export interface GdtfModelRecord {
	name: string;
	length: number;
	width: number;
	height: number;
	primitiveType: string;
	file: string;
}

export type GeometryType = 'Geometry' | 'Axis' | 'Beam';

export interface GeometryNode {
	name: string;
	model?: GdtfModelRecord;
	position: [number, number, number];
	rotation: [number, number, number];
	/** Column-major, translation in elements 12 to 14; absent when the entry's matrix cannot be read. */
	matrix?: number[];
	geometryType: GeometryType;
	children: GeometryNode[];
}

export interface DmxModeInfo {
	name: string;
	geometry: string;
	channelCount: number;
}

/** Physical data of a fixture type from its GDTF file; every `MVRFixture` carries its type's. */
export interface FixturePhysical {
	weight: number | null;
	legHeight: number | null;
	power: number | null;
	powerFactor: number | null;
	connectors: string[];
}

export interface GdtfAttribute {
	name: string;
	pretty: string;
	feature: string;
	physicalUnit: string;
	color?: unknown;
}

export interface GdtfWheel {
	name: string;
	slots: { name: string; color: unknown }[];
}

export interface GdtfFixtureModel {
	name: string;
	shortName?: string;
	longName?: string;
	description?: string;
	manufacturer: string;
	fixtureTypeID: string;
	models: GdtfModelRecord[];
	/** The names of the top-level geometries, in the file's order. */
	rootNames: string[];
	/**
	 * The tree of the top-level geometry `name`, built the first time it is asked for: a type's other
	 * geometries can expand to tens of thousands of parts that no mode in use draws.
	 */
	tree(name: string): GeometryNode | undefined;
	geometries: GeometryNode;
	dmxModes: DmxModeInfo[];
	attributes: GdtfAttribute[];
	wheels: GdtfWheel[];
	coordinateSystem: 'z-up' | 'y-up';
	physical: FixturePhysical | null;
}

export interface ModeEntry {
	name: string;
	channels: number;
}

export interface FixtureSummaryCounts {
	name: string;
	manufacturer: string;
	modelCount: number;
	geometryCount: number;
	dmxModeCount: number;
	beamCount: number;
	axisCount: number;
}

export const GEOMETRY_REFERENCE_MAX_DEPTH = 32;

type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const text = (v: unknown): string => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));
/** The list inside `holder[key]` (the summary nests every list one level down). */
const nested = (holder: unknown, key: string, inner = key): unknown[] =>
	isRecord(holder) && isRecord(holder[key]) ? listOf((holder[key] as Rec)[inner]) : [];

/** The geometries entered on the way down, innermost first (a short chain: at most 33 long). */
interface Path {
	name: string;
	up: Path | null;
}

function onPath(path: Path | null, name: string): boolean {
	for (let p = path; p; p = p.up) if (p.name === name) return true;
	return false;
}

interface TraversalContext {
	geometryMap: Map<string, Rec>;
	visited: Path | null;
	depth: number;
	/** Shared by one whole tree: what was cut, and how many nodes it holds. */
	tree: TreeBudget;
}

interface TreeBudget {
	root: string;
	nodes: number;
	/** Shared by every tree of one fixture type: what was logged (a cut is reported once) and its size. */
	type: { logged: Set<string>; nodes: number };
}

/**
 * Every reference is a full copy, so a file whose references fan out (each geometry naming the next
 * twice) would double with every level; past this many nodes further references are left out.
 */
export const GEOMETRY_TREE_MAX_NODES = 20000;
/** The same bound over all the trees of one fixture type. */
export const GEOMETRY_TYPE_MAX_NODES = 100000;

/** Reads a decimal number the way a lenient reader does: the longest leading number, exponents allowed. */
function leadingNumber(part: string): number {
	const m = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(part);
	return m ? Number(m[0]) : NaN;
}

export function extractMatrix(value: unknown): number[] | null {
	if (value === undefined || value === null || value === '') return null;
	let rows: number[][];
	if (typeof value === 'string') {
		const groups = value.match(/\{[^}]+\}/g);
		if (!groups || groups.length !== 4) return null;
		rows = [];
		for (const g of groups) {
			const parts = g.slice(1, -1).split(',');
			if (parts.length !== 4) return null;
			const row = parts.map((p) => leadingNumber(p.trim()));
			if (row.some((n) => Number.isNaN(n))) return null;
			rows.push(row);
		}
	} else if (Array.isArray(value)) {
		if (value.length !== 4 || !value.every((r) => Array.isArray(r) && r.length === 4)) return null;
		rows = (value as unknown[][]).map((r) => r.map((n) => Number(n)));
		if (rows.some((r) => r.some((n) => Number.isNaN(n)))) return null;
	} else return null;
	const [r0, r1, r2] = rows as [number[], number[], number[]];
	return [
		r0[0]!, r1[0]!, r2[0]!, 0,
		r0[1]!, r1[1]!, r2[1]!, 0,
		r0[2]!, r1[2]!, r2[2]!, 0,
		r0[3]!, r1[3]!, r2[3]!, 1
	]; // prettier-ignore
}

function positionOf(value: unknown): [number, number, number] {
	if (Array.isArray(value) && value.length >= 4 && Array.isArray(value[0])) {
		const at = (i: number) => {
			const row = value[i];
			const n = Array.isArray(row) ? Number(row[3]) : NaN;
			return Number.isFinite(n) ? n : 0;
		};
		return [at(0), at(1), at(2)];
	}
	return [0, 0, 0];
}

interface Placement {
	position: [number, number, number];
	matrix: number[] | null;
}

// A geometry that references fan out is copied thousands of times: its placement is read once.
const placements = new WeakMap<Rec, Placement>();

/** The node's place from `entry.position`, as fresh arrays. */
function placementOf(entry: Rec): Placement {
	let known = placements.get(entry);
	if (!known)
		placements.set(entry, (known = { position: positionOf(entry.position), matrix: extractMatrix(entry.position) }));
	return { position: [...known.position], matrix: known.matrix && [...known.matrix] };
}

function findModel(models: readonly GdtfModelRecord[], name: unknown): GdtfModelRecord | undefined {
	return models.find((m) => m.name === name);
}

function buildNode(entry: Rec | undefined, models: readonly GdtfModelRecord[], ctx: TraversalContext): GeometryNode {
	if (!entry) return { name: 'Root', position: [0, 0, 0], rotation: [0, 0, 0], geometryType: 'Geometry', children: [] };
	ctx.tree.nodes += 1;
	ctx.tree.type.nodes += 1;
	const { position, matrix } = placementOf(entry);
	const node: GeometryNode = {
		name: text(entry.name),
		position,
		rotation: [0, 0, 0],
		geometryType: (text(entry.type) || 'Geometry') as GeometryType,
		children: []
	};
	const model = findModel(models, entry.model);
	if (model) node.model = model;
	if (matrix) node.matrix = matrix;
	for (const child of listOf(entry.geometries)) if (isRecord(child)) node.children.push(buildNode(child, models, ctx));
	for (const ref of listOf(entry.geometryReferences)) {
		if (!isRecord(ref)) continue;
		const expanded = expandGeometryReference(ref, models, ctx);
		if (expanded) node.children.push(expanded);
	}
	for (const axis of listOf(entry.axes)) {
		if (!isRecord(axis)) continue;
		const built = buildNode(axis, models, ctx);
		if (!text(axis.type)) built.geometryType = 'Axis';
		node.children.push(built);
	}
	for (const beam of listOf(entry.beams)) if (isRecord(beam)) node.children.push(buildNode(beam, models, ctx));
	return node;
}

function expandGeometryReference(
	ref: Rec,
	models: readonly GdtfModelRecord[],
	ctx: TraversalContext
): GeometryNode | undefined {
	const target = text(ref.geometry);
	if (!target) return undefined;
	const entry = ctx.geometryMap.get(target);
	if (!entry) return undefined;
	const tree = ctx.tree;
	if (onPath(ctx.visited, target)) {
		// A cycle is cut where it would lead back, never followed round; logged once per tree.
		if (!tree.type.logged.has('cycle')) {
			tree.type.logged.add('cycle');
			console.warn(`[gdtf] geometry references of "${tree.root}" loop back to "${target}"; the loop is cut`);
		}
		return undefined;
	}
	if (ctx.depth >= GEOMETRY_REFERENCE_MAX_DEPTH) return undefined;
	if (tree.nodes >= GEOMETRY_TREE_MAX_NODES || tree.type.nodes >= GEOMETRY_TYPE_MAX_NODES) {
		if (!tree.type.logged.has('budget')) {
			tree.type.logged.add('budget');
			console.warn(
				`[gdtf] geometry "${tree.root}" passes ${GEOMETRY_TREE_MAX_NODES} parts; further references are left out`
			);
		}
		return undefined;
	}
	tree.nodes += 1;
	tree.type.nodes += 1;
	const inner = buildNode(entry, models, {
		geometryMap: ctx.geometryMap,
		visited: { name: target, up: ctx.visited },
		depth: ctx.depth + 1,
		tree
	});
	const placed = placementOf(ref);
	const wrapper: GeometryNode = {
		name: text(ref.name) || target,
		position: placed.position,
		rotation: [0, 0, 0],
		geometryType: 'Geometry',
		children: [inner]
	};
	if (placed.matrix) wrapper.matrix = placed.matrix;
	return wrapper;
}

export function parseGeometryTree(
	entry: unknown,
	models: readonly GdtfModelRecord[],
	geometryMap?: Map<string, Rec>,
	type: TreeBudget['type'] = { logged: new Set(), nodes: 0 }
): GeometryNode {
	const root = isRecord(entry) ? text(entry.name) : '';
	return buildNode(isRecord(entry) ? entry : undefined, models, {
		geometryMap: geometryMap ?? new Map(),
		// The root counts as entered, so a reference back to it is cut too: never followed round.
		visited: root ? { name: root, up: null } : null,
		depth: 0,
		tree: { root, nodes: 0, type }
	});
}

function numberOrNull(v: unknown): number | null {
	if (v === undefined || v === null) return null;
	const n = Number(v);
	return Number.isFinite(n) ? n : null;
}

function physicalOf(summaryType: Rec, topLevel: unknown[]): FixturePhysical | null {
	const pd = summaryType.physicalDescriptions;
	if (!isRecord(pd)) return null;
	const props = isRecord(pd.properties) ? pd.properties : null;
	const weight = props ? numberOrNull(props.weight) : null;
	let legHeight: number | null = null;
	if (props && props.legHeight !== undefined && props.legHeight !== null) {
		legHeight = isRecord(props.legHeight) ? numberOrNull(props.legHeight.value) : numberOrNull(props.legHeight);
	}
	let power: number | null = null;
	let powerFactor: number | null = null;
	const walk = (entry: unknown) => {
		if (!isRecord(entry)) return;
		for (const w of listOf(entry.wiringObjects)) {
			if (!isRecord(w)) continue;
			if (power === null) power = numberOrNull(w.electricalPayLoad);
			if (powerFactor === null) powerFactor = numberOrNull(w.cosPhi);
		}
		for (const g of listOf(entry.geometries)) walk(g);
		for (const a of listOf(entry.axes)) walk(a);
	};
	for (const e of topLevel) walk(e);
	const connectors = listOf(pd.connectors)
		.map((c) => (isRecord(c) ? text(c.name ?? c.Name) : ''))
		.filter((n) => n !== '');
	return { weight, legHeight, power, powerFactor, connectors };
}

/**
 * GDTF types are Z-up; a few old files were drawn Y-up. The guess weighs the offsets of the pan and tilt
 * axes, which hang along the up axis, and only without axes every part's: the pixels of a multi-cell
 * head spread across the front face and would otherwise outweigh it.
 */
function guessCoordinateSystem(tree: GeometryNode): 'z-up' | 'y-up' {
	const all: GeometryNode[] = [];
	const walk = (n: GeometryNode) => {
		all.push(n);
		n.children.forEach(walk);
	};
	walk(tree);
	const axes = all.filter((n) => n.geometryType === 'Axis');
	let ySum = 0;
	let zSum = 0;
	for (const n of axes.length > 0 ? axes : all) {
		if (n.matrix && n.matrix.length === 16) {
			ySum += Math.abs(n.matrix[13]!);
			zSum += Math.abs(n.matrix[14]!);
		} else {
			ySum += Math.abs(n.position[1]);
			zSum += Math.abs(n.position[2]);
		}
	}
	return (ySum === 0 && zSum === 0) || zSum >= ySum ? 'z-up' : 'y-up';
}

/** Throws when the summary has no `fixtureType`. */
export function buildFixtureModel(summary: unknown): GdtfFixtureModel {
	if (!isRecord(summary) || !isRecord(summary.fixtureType)) throw new Error('GDTF summary has no fixtureType');
	const t = summary.fixtureType;
	const topLevel = nested(t, 'geometries');
	const geometryMap = new Map<string, Rec>();
	for (const e of topLevel) if (isRecord(e) && text(e.name)) geometryMap.set(text(e.name), e);
	const models = nested(t, 'models').filter(isRecord) as unknown as GdtfModelRecord[];
	const type = { logged: new Set<string>(), nodes: 0 };
	const entries = topLevel.filter(isRecord);
	// Kept out of the record itself, which a view may hold as reactive state.
	const trees = new Map<Rec, GeometryNode>();
	const treeOf = (entry: Rec): GeometryNode => {
		let built = trees.get(entry);
		if (!built) trees.set(entry, (built = parseGeometryTree(entry, models, geometryMap, type)));
		return built;
	};
	const dmxModes: DmxModeInfo[] = nested(t, 'dmxModes')
		.filter(isRecord)
		.map((m) => ({
			name: text(m.name),
			geometry: text(m.geometry),
			channelCount: typeof m.channelCount === 'number' ? m.channelCount : Number(m.channelCount) || 0
		}));
	const first = dmxModes[0];
	const primaryEntry = (first && entries.find((e) => text(e.name) === first.geometry)) || entries[0];
	const primary = primaryEntry ? treeOf(primaryEntry) : parseGeometryTree(undefined, models);
	const model: GdtfFixtureModel = {
		name: text(t.name),
		manufacturer: text(t.manufacturer),
		fixtureTypeID: text(t.fixtureTypeID),
		models,
		rootNames: entries.map((e) => text(e.name)),
		tree: (name) => {
			const entry = entries.find((e) => text(e.name) === name);
			return entry ? treeOf(entry) : undefined;
		},
		geometries: primary,
		dmxModes,
		attributes: nested(t, 'attributeDefinitions', 'attributes').filter(isRecord) as unknown as GdtfAttribute[],
		wheels: nested(t, 'wheels').filter(isRecord) as unknown as GdtfWheel[],
		coordinateSystem: guessCoordinateSystem(primary),
		physical: physicalOf(t, topLevel)
	};
	for (const key of ['shortName', 'longName', 'description'] as const) {
		const value = text(t[key]);
		if (value) model[key] = value;
	}
	return model;
}

/** The tree a fixture of this mode shows: the geometry its mode names, else the primary tree. */
export function modeGeometryTree(model: GdtfFixtureModel, modeName: string | undefined): GeometryNode {
	if (modeName !== undefined) {
		const mode = model.dmxModes.find((m) => m.name === modeName);
		const root = mode && model.tree(mode.geometry);
		if (root) return root;
	}
	return model.geometries;
}

export function listModeEntries(model: GdtfFixtureModel): ModeEntry[] {
	return model.dmxModes.map((m, i) => ({ name: m.name || `Mode ${i + 1}`, channels: m.channelCount }));
}

export function getDMXModeNames(model: GdtfFixtureModel): string[] {
	return listModeEntries(model).map((m) => m.name);
}

export function getAttributeList(model: GdtfFixtureModel): GdtfAttribute[] {
	return model.attributes.map((a) => {
		const entry: GdtfAttribute = {
			name: a.name,
			pretty: a.pretty || a.name,
			feature: a.feature,
			physicalUnit: a.physicalUnit
		};
		if ('color' in a) entry.color = a.color;
		return entry;
	});
}

export function getModelFiles(model: GdtfFixtureModel): GdtfModelRecord[] {
	return model.models.filter((m) => typeof m.file === 'string' && (m.file.endsWith('.glb') || m.file.endsWith('.3ds')));
}

export function getPrimaryModel(model: GdtfFixtureModel): GdtfModelRecord | null {
	return (
		model.models.find((m) => m.primitiveType === 'Base') ??
		model.models.find((m) => m.primitiveType === 'Head') ??
		model.models[0] ??
		null
	);
}

export function countGeometries(node: GeometryNode): number {
	return 1 + node.children.reduce((sum, c) => sum + countGeometries(c), 0);
}

function collect(node: GeometryNode, type: GeometryType, out: GeometryNode[] = []): GeometryNode[] {
	if (node.geometryType === type) out.push(node);
	for (const c of node.children) collect(c, type, out);
	return out;
}

export const getBeams = (node: GeometryNode): GeometryNode[] => collect(node, 'Beam');
export const getAxes = (node: GeometryNode): GeometryNode[] => collect(node, 'Axis');

export function buildGeometryTree(node: GeometryNode): string {
	const triple = (t: readonly number[]) => `[${t.map((n) => String(n)).join(', ')}]`;
	let out = `${node.name} (${node.geometryType})`;
	if (node.model) out += ` → Model: ${node.model.name}`;
	out += `\n  Position: ${triple(node.position)}`;
	out += `\n  Rotation: ${triple(node.rotation)}`;
	if (node.children.length > 0) {
		out += '\n  Children:';
		for (const c of node.children) out += `\n    ${buildGeometryTree(c).replace(/\n/g, '\n    ')}`;
	}
	return out;
}

export function createFixtureSummary(model: GdtfFixtureModel): FixtureSummaryCounts {
	return {
		name: model.name,
		manufacturer: model.manufacturer,
		modelCount: model.models.length,
		geometryCount: countGeometries(model.geometries),
		dmxModeCount: model.dmxModes.length,
		beamCount: getBeams(model.geometries).length,
		axisCount: getAxes(model.geometries).length
	};
}
