// What the scene tables show, computed from the plan and a table setup: which objects pass the filters,
// their order, the column totals and count breakdown, and the row lists of the tree, flat and
// selected-only modes. Pure functions: the tree comes in as accessors, nothing here changes the plan,
// and every value is read through the column registry so that each column sorts, filters and totals
// the same way everywhere.
import type { Object3D } from 'three';
import { formatCellValue, getColumn, isTableObject, objectTypeOf, tableColumns, type CellValue, type PatchValue, type TableColumn, type TableObject } from './tableColumns'; // prettier-ignore
import type { AggregateColumn, FilterExpression, SortKey, TableFilters, TableSetup } from './tableSetups';
import { isLayerOrGroup, layerUuidOf, plainParent, type ChildrenOf, type ParentOf } from './tree';

export interface AggregateResult {
	columnId: string;
	fn: AggregateColumn['fn'];
	value: number;
}

export interface BreakdownEntry {
	value: string;
	count: number;
}

export interface TableGroup {
	layerName: string;
	layerColor: string;
	items: Object3D[];
}

export interface TableModel {
	groupedByLayer: boolean;
	groups: TableGroup[];
}

export interface TableTreeAdapter {
	getDisplayChildren(node: Object3D): readonly Object3D[];
	isHelper(node: Object3D): boolean;
}

export const NONE_VALUE = '(none)';
export const UNASSIGNED_LAYER_NAME = 'Unassigned';
export const UNASSIGNED_LAYER_COLOR = '#6b7280';
export const DEFAULT_LAYER_COLOR = '#3b82f6';

export type FilterValueKind = 'string' | 'number' | 'patch';
export type FilterOp = 'eq' | 'neq' | 'lt' | 'lte' | 'gt' | 'gte' | 'contains' | 'not-contains' | 'empty' | 'not-empty';

export const FILTER_OPERATORS: readonly { op: FilterOp; label: string; kinds: readonly FilterValueKind[] }[] = [
	{ op: 'eq', label: '=', kinds: ['string', 'number', 'patch'] },
	{ op: 'neq', label: '≠', kinds: ['string', 'number', 'patch'] },
	{ op: 'lt', label: '<', kinds: ['number', 'patch'] },
	{ op: 'lte', label: '≤', kinds: ['number', 'patch'] },
	{ op: 'gt', label: '>', kinds: ['number', 'patch'] },
	{ op: 'gte', label: '≥', kinds: ['number', 'patch'] },
	{ op: 'contains', label: 'contains', kinds: ['string'] },
	{ op: 'not-contains', label: 'not contains', kinds: ['string'] },
	{ op: 'empty', label: 'is empty', kinds: ['string', 'number', 'patch'] },
	{ op: 'not-empty', label: 'is not empty', kinds: ['string', 'number', 'patch'] }
];

/** The operators a filter row offers for a kind, in the editor's order (comparisons before the empty tests). */
export function operatorsForKind(kind: FilterValueKind): { op: FilterOp; label: string }[] {
	const offered = FILTER_OPERATORS.filter((o) => o.kinds.includes(kind));
	const order = (op: FilterOp) => (op === 'empty' ? 2 : op === 'not-empty' ? 3 : op === 'contains' || op === 'not-contains' ? 1 : 0); // prettier-ignore
	return offered.map((o) => ({ op: o.op, label: o.label })).sort((a, b) => order(a.op) - order(b.op));
}

export const NUMERIC_READONLY_COLUMN_IDS: readonly string[] = ['gdtfWeight', 'gdtfPower', 'gdtfPowerFactor'];
export const NON_FILTERABLE_COLUMN_IDS: readonly string[] = [
	'layer',
	'class',
	'focusPoint',
	'position',
	'positionName',
	'color',
	'uuid'
];

// ---- comparison and sorting ----

// One collator for every comparison of texts: making one per call costs far more than the comparison.
const collator = new Intl.Collator();

const NUMBER_TEXT = /^[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?$/;

/** The text's number when the whole text (white space around it allowed) is one, else NaN. */
export function numberFromText(text: string): number {
	const trimmed = text.trim();
	return NUMBER_TEXT.test(trimmed) ? Number(trimmed) : NaN;
}

function compareSegment(a: string, b: string): number {
	if (a !== '' && b !== '') {
		const na = numberFromText(a);
		if (!Number.isNaN(na)) {
			const nb = numberFromText(b);
			if (!Number.isNaN(nb)) return na - nb;
		}
	}
	return collator.compare(a, b);
}

/** Texts compared segment by segment between the dots: numeric segments as numbers, others by collation. */
export function compareDotted(a: string, b: string): number {
	if (!a.includes('.') && !b.includes('.')) return compareSegment(a, b);
	const sa = a.split('.');
	const sb = b.split('.');
	const n = Math.max(sa.length, sb.length);
	for (let i = 0; i < n; i++) {
		const d = compareSegment(sa[i] ?? '', sb[i] ?? '');
		if (d !== 0) return d;
	}
	return 0;
}

const isNone = (v: unknown): v is null | undefined => v === null || v === undefined;

/** A text as `compareDotted` reads it, read once for sorting: its number, and its segments when it has dots. */
interface DottedKey {
	text: string;
	number: number;
	segments: DottedKey[] | null;
}

const NO_SEGMENT: DottedKey = { text: '', number: NaN, segments: null };

function segmentKey(text: string): DottedKey {
	return { text, number: text === '' ? NaN : numberFromText(text), segments: null };
}

function dottedKey(text: string): DottedKey {
	if (!text.includes('.')) return segmentKey(text);
	return { text, number: NaN, segments: text.split('.').map(segmentKey) };
}

const compareSegmentKeys = (a: DottedKey, b: DottedKey) =>
	Number.isNaN(a.number) || Number.isNaN(b.number) ? collator.compare(a.text, b.text) : a.number - b.number;

/** `compareDotted` on texts read once: a sort compares each text with many others. */
function compareDottedKeys(a: DottedKey, b: DottedKey): number {
	if (!a.segments && !b.segments) return compareSegmentKeys(a, b);
	const sa = a.segments ?? [a];
	const sb = b.segments ?? [b];
	const n = Math.max(sa.length, sb.length);
	for (let i = 0; i < n; i++) {
		const d = compareSegmentKeys(sa[i] ?? NO_SEGMENT, sb[i] ?? NO_SEGMENT);
		if (d !== 0) return d;
	}
	return 0;
}

function isPatchValue(v: unknown): v is PatchValue {
	return typeof v === 'object' && v !== null && 'universe' in v && 'address' in v;
}

/** None after everything; numbers and patches by value; anything else as dotted text. */
export function compareCellValues(a: CellValue, b: CellValue): number {
	if (isNone(a)) return isNone(b) ? 0 : 1;
	if (isNone(b)) return -1;
	if (typeof a === 'number' && typeof b === 'number') return a - b;
	if (isPatchValue(a) && isPatchValue(b)) return a.universe - b.universe || a.address - b.address;
	return compareDotted(String(a), String(b));
}

export function cellValue(object: Object3D, columnId: string): CellValue {
	const column = getColumn(columnId);
	return column ? column.get(object as TableObject) : undefined;
}

interface SortValue {
	value: CellValue;
	key?: DottedKey;
}

/** `compareCellValues`, with the dotted text of each value read once. */
function compareSortValues(x: SortValue, y: SortValue): number {
	const a = x.value;
	const b = y.value;
	if (isNone(a)) return isNone(b) ? 0 : 1;
	if (isNone(b)) return -1;
	if (typeof a === 'number' && typeof b === 'number') return a - b;
	if (isPatchValue(a) && isPatchValue(b)) return a.universe - b.universe || a.address - b.address;
	return compareDottedKeys((x.key ??= dottedKey(String(a))), (y.key ??= dottedKey(String(b))));
}

const usableKeys = (keys: readonly SortKey[] | undefined) =>
	(Array.isArray(keys) ? keys : []).filter((k) => k && getColumn(k.columnId));

/** For each sort key whose column exists, every object's value in that column: what a sort compares. */
export function readSortValues(objects: readonly Object3D[], keys: readonly SortKey[] | undefined): CellValue[][] {
	return usableKeys(keys).map((k) => {
		const column = getColumn(k.columnId)!;
		return objects.map((o) => column.get(o as TableObject));
	});
}

/**
 * A stable sort by the keys in precedence order; without keys a copy in the same order. `values` are the
 * objects' values as `readSortValues` gives them, when the caller has read them already.
 */
export function sortObjects<T extends Object3D>(
	objects: readonly T[],
	keys: readonly SortKey[] | undefined,
	values: readonly (readonly CellValue[])[] = readSortValues(objects, keys)
): T[] {
	const usable = usableKeys(keys);
	if (usable.length === 0) return [...objects];
	const signs = usable.map((k) => (k.direction === 'asc' ? 1 : -1));
	// Each value is read, and read as dotted text, once, not once per comparison.
	const rows = objects.map((object, index) => ({
		object,
		index,
		values: values.map((list): SortValue => ({ value: list[index] }))
	}));
	rows.sort((x, y) => {
		for (let k = 0; k < signs.length; k++) {
			const d = compareSortValues(x.values[k]!, y.values[k]!);
			if (d !== 0) return d * signs[k]!;
		}
		return x.index - y.index;
	});
	return rows.map((r) => r.object);
}

// ---- filtering ----

export function filterValueKind(columnId: string): FilterValueKind {
	if (NUMERIC_READONLY_COLUMN_IDS.includes(columnId)) return 'number';
	const kind = getColumn(columnId)?.cellKind;
	if (kind === 'number') return 'number';
	if (kind === 'patch') return 'patch';
	return 'string';
}

export const isNumericColumn = (columnId: string): boolean => filterValueKind(columnId) === 'number';

export function filterableColumns(): TableColumn[] {
	return tableColumns.filter((c) => !NON_FILTERABLE_COLUMN_IDS.includes(c.id));
}

const INTEGER_TEXT = /^\d+$/;

/** "2", "2." and "2.001" give universe 2, address 1; a universe below 1 or a third part gives none. */
export function parsePatchText(text: string): PatchValue | undefined {
	const parts = String(text).trim().split('.');
	if (parts.length > 2) return undefined;
	const [u, a] = parts;
	if (!u || !INTEGER_TEXT.test(u) || Number(u) < 1) return undefined;
	if (a === undefined || a === '') return { universe: Number(u), address: 1 };
	if (!INTEGER_TEXT.test(a) || Number(a) < 1) return undefined;
	return { universe: Number(u), address: Number(a) };
}

export function isEmptyCellValue(v: CellValue): boolean {
	return isNone(v) || v === '';
}

export function isExpressionComplete(expression: FilterExpression | null | undefined): boolean {
	if (!expression || typeof expression.columnId !== 'string' || !getColumn(expression.columnId)) return false;
	if (expression.op === 'empty' || expression.op === 'not-empty') return true;
	const value = String(expression.value ?? '').trim();
	if (value === '') return false;
	const kind = filterValueKind(expression.columnId);
	if (kind === 'number') return !Number.isNaN(numberFromText(value));
	if (kind === 'patch') return parsePatchText(value) !== undefined;
	return true;
}

const isNegative = (op: string) => op === 'neq' || op === 'not-contains';

export function applyComparison(op: string, difference: number): boolean {
	switch (op) {
		case 'eq':
			return difference === 0;
		case 'neq':
			return difference !== 0;
		case 'lt':
			return difference < 0;
		case 'lte':
			return difference <= 0;
		case 'gt':
			return difference > 0;
		case 'gte':
			return difference >= 0;
		default:
			return true;
	}
}

function matchText(op: string, t: string, f: string): boolean {
	if (op === 'contains') return t.includes(f);
	if (op === 'not-contains') return !t.includes(f);
	if (op === 'eq') return t === f;
	if (op === 'neq') return t !== f;
	return applyComparison(op, compareDotted(t, f));
}

export function matchesExpression(object: Object3D, expression: FilterExpression): boolean {
	if (!isExpressionComplete(expression)) return true;
	const { op } = expression;
	const v = cellValue(object, expression.columnId);
	if (op === 'empty') return isEmptyCellValue(v);
	if (op === 'not-empty') return !isEmptyCellValue(v);
	const filterText = String(expression.value).trim();
	const kind = filterValueKind(expression.columnId);
	if (kind === 'number') {
		const n = numberFromText(filterText);
		const r = typeof v === 'number' ? v : isEmptyCellValue(v) ? NaN : numberFromText(String(v));
		if (isEmptyCellValue(v) || Number.isNaN(r)) return isNegative(op);
		return applyComparison(op, r - n);
	}
	if (kind === 'patch') {
		if (!isPatchValue(v)) return isNegative(op);
		if (op === 'contains' || op === 'not-contains') {
			const text = `${v.universe}.${String(v.address).padStart(3, '0')}`;
			return matchText(op, text, filterText.toLowerCase());
		}
		return applyComparison(op, compareCellValues(v, parsePatchText(filterText)!));
	}
	if (isEmptyCellValue(v)) return isNegative(op);
	return matchText(op, String(v).toLowerCase(), filterText.toLowerCase());
}

const nonEmptyList = <T>(list: readonly T[] | undefined): list is readonly T[] =>
	Array.isArray(list) && list.length > 0;

/** The layer of an object as the filters see it: from its plain parent up. */
export function layerUuidOfObject(object: Object3D): string | undefined {
	return object.parent ? layerUuidOf(object.parent) : undefined;
}

export function matchesFilters(
	object: Object3D,
	filters: TableFilters | undefined,
	layerUuid: string | undefined = layerUuidOfObject(object)
): boolean {
	if (!filters) return true;
	if (nonEmptyList(filters.typeIn) && !filters.typeIn.includes(objectTypeOf(object))) return false;
	if (nonEmptyList(filters.layerIdsIn) && (layerUuid === undefined || !filters.layerIdsIn.includes(layerUuid)))
		return false;
	const classing = (object as TableObject).classing as string | undefined;
	if (nonEmptyList(filters.classIdsIn) && (isNone(classing) || !filters.classIdsIn.includes(classing))) return false;
	if (Array.isArray(filters.advanced)) {
		for (const expression of filters.advanced) if (!matchesExpression(object, expression)) return false;
	}
	return true;
}

export function hasActiveFilters(filters: TableFilters | undefined): boolean {
	if (!filters) return false;
	if (nonEmptyList(filters.typeIn) || nonEmptyList(filters.layerIdsIn) || nonEmptyList(filters.classIdsIn)) return true;
	return Array.isArray(filters.advanced) && filters.advanced.some(isExpressionComplete);
}

// ---- totals ----

export function aggregateColumns(): TableColumn[] {
	return tableColumns.filter((c) => c.id !== 'uuid');
}

export function groupByColumns(): TableColumn[] {
	return tableColumns.filter((c) => c.id !== 'uuid' && c.id !== 'color');
}

function sumColumn(objects: readonly Object3D[], columnId: string): number {
	const column = getColumn(columnId);
	if (!column) return 0;
	let sum = 0;
	for (const object of objects) {
		const v = column.get(object as TableObject);
		const n = typeof v === 'number' ? v : typeof v === 'string' ? (v === '' ? 0 : numberFromText(v)) : NaN;
		if (Number.isFinite(n)) sum += n;
	}
	return sum;
}

function countNonEmpty(objects: readonly Object3D[], columnId: string): number {
	const column = getColumn(columnId);
	if (!column) return 0;
	let count = 0;
	for (const object of objects) if (!isEmptyCellValue(column.get(object as TableObject))) count++;
	return count;
}

export function computeAggregates(
	objects: readonly Object3D[],
	columns: readonly AggregateColumn[]
): AggregateResult[] {
	return columns.map((c) => ({
		columnId: c.columnId,
		fn: c.fn,
		value: c.fn === 'sum' ? sumColumn(objects, c.columnId) : countNonEmpty(objects, c.columnId)
	}));
}

export function formatAggregate(column: TableColumn, result: AggregateResult): string {
	return result.fn === 'sum' ? formatCellValue(column, result.value) : String(result.value);
}

/** Counts per text: larger counts first, then by collation, "(none)" for empty texts always last. */
export function countBreakdown(objects: readonly Object3D[], textOf: (object: Object3D) => string): BreakdownEntry[] {
	const counts = new Map<string, number>();
	for (const object of objects) {
		const text = textOf(object) || NONE_VALUE;
		counts.set(text, (counts.get(text) ?? 0) + 1);
	}
	const entries = [...counts].map(([value, count]) => ({ value, count }));
	entries.sort((a, b) => {
		if (a.value === NONE_VALUE) return 1;
		if (b.value === NONE_VALUE) return -1;
		return b.count - a.count || collator.compare(a.value, b.value);
	});
	return entries;
}

// ---- row lists and grouping ----

/** Depth-first pre-order; a layer or group's children follow it when `expand` holds for it. */
export function flattenTree(
	roots: readonly Object3D[],
	childrenOf: ChildrenOf,
	expand: (node: Object3D) => boolean = () => true
): Object3D[] {
	const out: Object3D[] = [];
	const visit = (node: Object3D) => {
		out.push(node);
		if (isLayerOrGroup(node) && expand(node)) for (const child of childrenOf(node)) visit(child);
	};
	for (const root of roots) visit(root);
	return out;
}

/** Layers always stay; other top-level entries must pass the filters; then the setup's sort. */
export function filterTopLevel<T extends Object3D>(
	objects: readonly T[],
	setup: Pick<TableSetup, 'filters' | 'sort'>
): T[] {
	const kept = objects.filter((o) => o.type === 'MVRLayer' || matchesFilters(o, setup.filters));
	return sortObjects(kept, setup.sort);
}

export function filteredChildren(
	parent: Object3D,
	children: readonly Object3D[],
	filters: TableFilters | undefined,
	parentOf: ParentOf = plainParent
): Object3D[] {
	if (!filters) return children.filter(isTableObject);
	const layer = layerUuidOf(parent, parentOf);
	return children.filter((c) => isTableObject(c) && (isLayerOrGroup(c) || matchesFilters(c, filters, layer)));
}

export function sortedFilteredChildren(
	parent: Object3D,
	children: readonly Object3D[],
	filters: TableFilters | undefined,
	parentOf: ParentOf,
	keys: readonly SortKey[] | undefined
): Object3D[] {
	return sortObjects(filteredChildren(parent, children, filters, parentOf), keys);
}

/** The flat list of filter mode: layers and groups only when the type filter names them, their contents always searched. */
export function flatFilteredObjects(
	roots: readonly Object3D[],
	filters: TableFilters | undefined,
	keys: readonly SortKey[] | undefined,
	childrenOf: ChildrenOf
): Object3D[] {
	const out: Object3D[] = [];
	const typeIn = filters && nonEmptyList(filters.typeIn) ? filters.typeIn : undefined;
	const visit = (node: Object3D, layer: string | undefined) => {
		if (!isTableObject(node)) return;
		if (isLayerOrGroup(node)) {
			if (typeIn?.includes(node.type) && matchesFilters(node, filters, layer)) out.push(node);
			const inner = node.type === 'MVRLayer' ? node.uuid : layer;
			for (const child of childrenOf(node)) visit(child, inner);
		} else if (matchesFilters(node, filters, layer)) out.push(node);
	};
	for (const root of roots) visit(root, undefined);
	return sortObjects(out, keys);
}

export function selectedRows(objects: readonly Object3D[]): Object3D[] {
	return objects.filter((o) => isTableObject(o) && !isLayerOrGroup(o));
}

export function layerDisplayName(layer: { name?: string | null }): string {
	return layer.name ? layer.name : 'Unnamed Layer';
}

function layerColorOf(layer: Object3D): string {
	const color = layer.userData?.layerColor;
	return typeof color === 'string' && color !== '' ? color : DEFAULT_LAYER_COLOR;
}

/** The plan as groups of rows: one per layer and nested layer ("A / B"), "Unassigned" last; one flat group when filtering. */
export function buildTableModel(root: Object3D, setup: TableSetup, adapter: TableTreeAdapter): TableModel {
	const childrenOf: ChildrenOf = (n) => adapter.getDisplayChildren(n);
	let top = childrenOf(root).filter((n) => isTableObject(n) && !adapter.isHelper(n));
	top = filterTopLevel(top, setup);
	if (hasActiveFilters(setup.filters)) {
		const items = flatFilteredObjects(top, setup.filters, setup.sort, childrenOf);
		return { groupedByLayer: false, groups: [{ layerName: '', layerColor: '', items }] };
	}
	const groups: TableGroup[] = [];
	let unassigned: TableGroup | undefined;
	const addLayer = (layer: Object3D, name: string) => {
		const subLayers: Object3D[] = [];
		const items: Object3D[] = [];
		for (const child of childrenOf(layer)) {
			if (!isTableObject(child)) continue;
			(child.type === 'MVRLayer' ? subLayers : items).push(child);
		}
		groups.push({ layerName: name, layerColor: layerColorOf(layer), items: sortObjects(items, setup.sort) });
		for (const sub of sortObjects(subLayers, setup.sort)) addLayer(sub, `${name} / ${layerDisplayName(sub)}`);
	};
	for (const node of top) {
		if (node.type === 'MVRLayer') addLayer(node, layerDisplayName(node));
		else {
			unassigned ??= { layerName: UNASSIGNED_LAYER_NAME, layerColor: UNASSIGNED_LAYER_COLOR, items: [] };
			unassigned.items.push(node);
		}
	}
	if (unassigned) groups.push(unassigned);
	return { groupedByLayer: true, groups };
}

// ---- search ----

export interface SearchResult {
	entries: Object3D[];
	/** A layer's children narrowed to those matching the search (absent: all of its children). */
	childrenOverride: Map<string, Object3D[]>;
}

function matchesSearch(object: Object3D, query: string): boolean {
	const o = object as TableObject;
	const texts = [o.name, o.fixtureID, o.gdtfSpec, o.gdtfMode];
	const first = Array.isArray(o.addresses) ? o.addresses[0] : undefined;
	if (first) texts.push(`${first.universe}.${first.address}`);
	return texts.some((t) => !isNone(t) && String(t).toLowerCase().includes(query));
}

/**
 * The top-level entries narrowed by the search text: an entry stays when it matches, a layer also when
 * one of its direct children does, and then it lists only those children.
 */
export function searchTopLevel(entries: readonly Object3D[], text: string, childrenOf: ChildrenOf): SearchResult {
	const query = text.trim().toLowerCase();
	const childrenOverride = new Map<string, Object3D[]>();
	if (query === '') return { entries: [...entries], childrenOverride };
	const kept: Object3D[] = [];
	for (const entry of entries) {
		if (entry.type !== 'MVRLayer') {
			if (matchesSearch(entry, query)) kept.push(entry);
			continue;
		}
		const matching = childrenOf(entry).filter((c) => matchesSearch(c, query));
		if (matching.length > 0) childrenOverride.set(entry.uuid, matching);
		if (matching.length > 0 || matchesSearch(entry, query)) kept.push(entry);
	}
	return { entries: kept, childrenOverride };
}
