// The rows the Scene Hierarchy table draws, as one flat list (the table draws only the part in view):
// selected-only, flat under active filters, or the tree of layers and groups with collapsed nodes left
// closed. The same list, header rows included, is the row list of Shift ranges, bulk ranges and totals.
// The table rebuilds the list after every change of the plan, so the list is kept lean: nodes and levels
// in two arrays, row records made only for the rows drawn, and each sorted child list taken over from the
// previous build while its members and their sort values are the same.
import type { Object3D } from 'three';
import { flatFilteredObjects, selectedRows } from '$lib/model/tableEngine';
import { hasActiveFilters } from '$lib/model/tableFilters';
import { readSortValues, sortObjects } from '$lib/model/tableSort';
import type { SortKey, TableFilters } from '$lib/model/tableSetups';
import { isTableObject, type CellValue } from '$lib/model/tableColumns';
import { isLayerOrGroup, type ChildrenOf, type ParentOf } from '$lib/model/tree';

/** What the table reports after an edit: the object, or a layer's new name and colour from its dialog. */
export type ObjectUpdate = Object3D | { uuid: string; name?: string; layerColor?: string };

export type TableMode = 'selected' | 'flat' | 'tree';

interface GroupInfo {
	groupKind: 'layer' | 'group';
	childCount: number;
	collapsed: boolean;
}

export type DisplayRow =
	({ kind: 'group'; node: Object3D; level: number } & GroupInfo) | { kind: 'object'; node: Object3D; level: number };

export interface RowInputs {
	objects: readonly Object3D[];
	selectedOnly: boolean;
	selectedObjects: readonly Object3D[];
	filters: TableFilters | undefined;
	sort: readonly SortKey[] | undefined;
	childrenOf: ChildrenOf;
	parentOf: ParentOf;
	collapsed: ReadonlySet<string>;
	/** A top-level layer's children narrowed by the search. */
	childrenOverride?: ReadonlyMap<string, readonly Object3D[]>;
	/** The sorted lists of the previous build, taken over where nothing they depend on changed. */
	sorted?: SortedLists;
}

export interface TableRows {
	readonly mode: TableMode;
	/** The number of rows. */
	readonly length: number;
	/** The rows from `first` up to before `last`, as the table draws them. */
	slice(first: number, last: number): DisplayRow[];
	/** Every listed node in row order (header rows included). */
	readonly rowList: readonly Object3D[];
	/** The listed objects other than layers and groups: what totals and the breakdown count. */
	readonly counted: Object3D[];
}

function sameValue(a: CellValue, b: CellValue): boolean {
	if (a === b) return true;
	if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
	const x = a as unknown as Record<string, unknown>;
	const y = b as unknown as Record<string, unknown>;
	const keys = Object.keys(x);
	return keys.length === Object.keys(y).length && keys.every((k) => x[k] === y[k]);
}

function sameList(a: readonly Object3D[], b: readonly Object3D[]): boolean {
	if (a.length !== b.length) return false;
	for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
	return true;
}

interface SortedEntry {
	keys: string;
	input: Object3D[];
	values: CellValue[][];
	output: Object3D[];
}

/**
 * Sorted lists kept from one build of a table to the next, one per parent (or per flat list): a list whose
 * members, order and sort values are all unchanged is handed back without sorting again, so a change
 * that moves nothing costs a read of the sort values, not a sort.
 */
export class SortedLists {
	#entries = new WeakMap<object, SortedEntry>();
	#listed = new WeakMap<object, { source: Object3D[]; listed: Object3D[] }>();

	/**
	 * The table objects among a parent's children, the list of the last build while the children are the
	 * same: a plan of thousands is read again after every change, and its children rarely move.
	 */
	tableChildren(owner: object, children: readonly Object3D[]): Object3D[] {
		const last = this.#listed.get(owner);
		if (last && sameList(last.source, children)) return last.listed;
		const listed = children.filter(isTableObject);
		this.#listed.set(owner, { source: [...children], listed });
		return listed;
	}

	sort(owner: object, objects: Object3D[], sort: readonly SortKey[] | undefined): Object3D[] {
		const values = readSortValues(objects, sort);
		if (values.length === 0) return objects;
		const keys = JSON.stringify(sort);
		const last = this.#entries.get(owner);
		if (
			last &&
			last.keys === keys &&
			last.input.length === objects.length &&
			last.input.every((o, i) => o === objects[i]) &&
			values.every((list, k) => list.every((v, i) => sameValue(v, last.values[k]![i])))
		)
			return last.output;
		const output = sortObjects(objects, sort, values);
		this.#entries.set(owner, { keys, input: objects, values, output });
		return output;
	}
}

const FLAT = {};

export function buildTableRows(input: RowInputs): TableRows {
	const nodes: Object3D[] = [];
	const levels: number[] = [];
	const groups = new Map<number, GroupInfo>();
	const sorted = input.sorted ?? new SortedLists();
	let mode: TableMode;
	if (input.selectedOnly) {
		mode = 'selected';
		for (const node of selectedRows(input.selectedObjects)) nodes.push(node);
	} else if (hasActiveFilters(input.filters)) {
		mode = 'flat';
		const found = flatFilteredObjects(input.objects, input.filters, undefined, input.childrenOf);
		for (const node of sorted.sort(FLAT, found, input.sort)) nodes.push(node);
	} else {
		mode = 'tree';
		const visit = (node: Object3D, level: number, top: boolean) => {
			if (!isLayerOrGroup(node)) {
				nodes.push(node);
				levels.push(level);
				return;
			}
			const override = top ? input.childrenOverride?.get(node.uuid) : undefined;
			// No filter is active in tree mode (an incomplete one passes everything), so none is tested. A
			// search's list is its own each time; the plan's children are compared with the last build's.
			const own = override ? override.filter(isTableObject) : sorted.tableChildren(node, input.childrenOf(node));
			const children = sorted.sort(node, own, input.sort);
			const groupKind = node.type === 'MVRLayer' ? 'layer' : 'group';
			const childCount = groupKind === 'layer' ? children.length : input.childrenOf(node).length;
			const collapsed = input.collapsed.has(node.uuid);
			groups.set(nodes.length, { groupKind, childCount, collapsed });
			nodes.push(node);
			levels.push(level);
			if (collapsed) return;
			// Most children are plain objects: they are listed here, without a call each.
			for (const child of children) {
				if (isLayerOrGroup(child)) visit(child, level + 1, false);
				else {
					nodes.push(child);
					levels.push(level + 1);
				}
			}
		};
		for (const entry of input.objects) if (isTableObject(entry)) visit(entry, 0, true);
	}
	let counted: Object3D[] | undefined;
	return {
		mode,
		length: nodes.length,
		slice(first, last) {
			const out: DisplayRow[] = [];
			for (let i = Math.max(0, first); i < Math.min(last, nodes.length); i++) {
				const node = nodes[i]!;
				const level = levels[i] ?? 0;
				const group = groups.get(i);
				out.push(group ? { kind: 'group', node, level, ...group } : { kind: 'object', node, level });
			}
			return out;
		},
		rowList: nodes,
		get counted() {
			return (counted ??= nodes.filter((n, i) => !groups.has(i) && !isLayerOrGroup(n)));
		}
	};
}
