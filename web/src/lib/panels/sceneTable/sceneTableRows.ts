// The rows the Scene Hierarchy table draws, as one flat list (the table draws only the part in view):
// selected-only, flat under active filters, or the tree of layers and groups with collapsed nodes left
// closed. The same list, header rows included, is the row list of Shift ranges, bulk ranges and totals.
import type { Object3D } from 'three';
import { flatFilteredObjects, hasActiveFilters, selectedRows, sortedFilteredChildren } from '$lib/model/tableEngine';
import type { SortKey, TableFilters } from '$lib/model/tableSetups';
import { isTableObject } from '$lib/model/tableColumns';
import { isLayerOrGroup, type ChildrenOf, type ParentOf } from '$lib/model/tree';

/** What the table reports after an edit: the object, or a layer's new name and colour from its dialog. */
export type ObjectUpdate = Object3D | { uuid: string; name?: string; layerColor?: string };

export type TableMode = 'selected' | 'flat' | 'tree';

export type DisplayRow =
	| {
			kind: 'group';
			node: Object3D;
			level: number;
			groupKind: 'layer' | 'group';
			childCount: number;
			collapsed: boolean;
	  }
	| { kind: 'object'; node: Object3D; level: number };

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
}

export interface TableRows {
	mode: TableMode;
	rows: DisplayRow[];
	/** Every listed node in row order (header rows included). */
	rowList: Object3D[];
	/** The listed objects other than layers and groups: what totals and the breakdown count. */
	counted: Object3D[];
}

export function buildTableRows(input: RowInputs): TableRows {
	const rows: DisplayRow[] = [];
	let mode: TableMode;
	if (input.selectedOnly) {
		mode = 'selected';
		for (const node of selectedRows(input.selectedObjects)) rows.push({ kind: 'object', node, level: 0 });
	} else if (hasActiveFilters(input.filters)) {
		mode = 'flat';
		for (const node of flatFilteredObjects(input.objects, input.filters, input.sort, input.childrenOf))
			rows.push({ kind: 'object', node, level: 0 });
	} else {
		mode = 'tree';
		const visit = (node: Object3D, level: number, top: boolean) => {
			if (!isLayerOrGroup(node)) {
				rows.push({ kind: 'object', node, level });
				return;
			}
			const override = top ? input.childrenOverride?.get(node.uuid) : undefined;
			const children = sortedFilteredChildren(
				node,
				override ?? input.childrenOf(node),
				input.filters,
				input.parentOf,
				input.sort
			);
			const groupKind = node.type === 'MVRLayer' ? 'layer' : 'group';
			const childCount = groupKind === 'layer' ? children.length : input.childrenOf(node).length;
			const collapsed = input.collapsed.has(node.uuid);
			rows.push({ kind: 'group', node, level, groupKind, childCount, collapsed });
			if (!collapsed) for (const child of children) visit(child, level + 1, false);
		};
		for (const entry of input.objects) if (isTableObject(entry)) visit(entry, 0, true);
	}
	const rowList = rows.map((r) => r.node);
	const counted = rows.filter((r) => r.kind === 'object' && !isLayerOrGroup(r.node)).map((r) => r.node);
	return { mode, rows, rowList, counted };
}
