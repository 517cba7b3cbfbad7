// What the scene tables show, computed from the plan and a table setup: the row lists of the tree, flat
// and selected-only modes, the plan as groups of rows per layer, and the search. Pure functions: the tree
// comes in as accessors, nothing here changes the plan, and every value is read through the column
// registry (sorting in tableSort.ts, filters in tableFilters.ts, totals in tableTotals.ts) so that each
// column sorts, filters and totals the same way everywhere.
import type { Object3D } from 'three';
import { isTableObject, type TableObject } from './tableColumns';
import type { SortKey, TableFilters, TableSetup } from './tableSetups';
import { isLayerOrGroup, layerUuidOf, plainParent, type ChildrenOf, type ParentOf } from './tree';
import { hasActiveFilters, matchesFilters, nonEmptyList } from './tableFilters';
import { isNone, sortObjects } from './tableSort';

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

export const UNASSIGNED_LAYER_NAME = 'Unassigned';
export const UNASSIGNED_LAYER_COLOR = '#6b7280';
export const DEFAULT_LAYER_COLOR = '#3b82f6';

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
