// What a table block prints: a saved table setup's rows from the scene table's own engine, grouped by
// layer when the setup filters nothing, with the setup's totals and a count line.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { getColumn, type TableColumn } from '$lib/model/tableColumns';
import { buildTableModel, type TableGroup } from '$lib/model/tableEngine';
import { computeAggregates, countBreakdown, formatAggregate } from '$lib/model/tableTotals';
import { makeCellFormatter } from '$lib/panels/sceneTable/cellFormatter';
import type { SceneTableConfig } from '$lib/model/technicalFileStore';

export const TABLE_FONT_PT = 8;

export interface SceneTableBlockModel {
	headers: string[];
	columns: TableColumn[];
	groups: TableGroup[];
	groupedByLayer: boolean;
	total: number;
	noun: 'objects' | 'fixtures';
	aggregateCells: string[];
	hasAggregateRow: boolean;
	breakdown: string;
}

/** What the block needs of the scene manager. */
export type TableSource = Pick<SceneManager, 'tableSetupManager' | 'transform' | 'helpers'> & Object3D;

export function buildSceneTableBlockModel(
	sm: TableSource | null,
	config: SceneTableConfig
): SceneTableBlockModel | null {
	if (!sm || !config.setupId) return null;
	const setup = sm.tableSetupManager.recall(config.setupId);
	if (!setup) return null;
	const model = buildTableModel(sm, setup, {
		getDisplayChildren: (node) => sm.transform.getDisplayChildren(node),
		isHelper: (node) => sm.helpers.isHelper(node)
	});
	const columns = (Array.isArray(setup.visibleColumnIds) ? setup.visibleColumnIds : [])
		.map((id) => getColumn(id))
		.filter((c): c is TableColumn => !!c);
	const items = model.groups.flatMap((g) => g.items);
	const aggregates = computeAggregates(items, setup.aggregates?.columns ?? []);
	const aggregateCells = columns.map((column) =>
		aggregates
			.filter((a) => a.columnId === column.id)
			.map((a) => formatAggregate(column, a))
			.join(' · ')
	);
	let breakdown = '';
	const byId = setup.aggregates?.groupByColumnId;
	const byColumn = byId ? getColumn(byId) : undefined;
	if (byColumn) {
		const format = makeCellFormatter(sm as SceneManager, 'blank');
		const entries = countBreakdown(items, (o) => format(byColumn, o));
		if (entries.length > 0)
			breakdown = `By ${byColumn.label}: ${entries.map((e) => `${e.value} × ${e.count}`).join(' · ')}`;
	}
	return {
		headers: columns.map((c) => c.label),
		columns,
		groups: model.groups,
		groupedByLayer: model.groupedByLayer,
		total: items.length,
		noun: items.some((o) => o.type !== 'MVRFixture') ? 'objects' : 'fixtures',
		aggregateCells,
		hasAggregateRow: aggregates.length > 0,
		breakdown
	};
}

/** "24 fixtures — 3 layers · By Short Name: SPOT × 12 · WASH × 12", each piece set off by blanks. */
export function countLine(model: SceneTableBlockModel): string {
	let line = `${model.total} ${model.noun}`;
	if (model.groupedByLayer) line += ` — ${model.groups.length} layers`;
	if (model.breakdown) line += ` · ${model.breakdown}`;
	return line;
}
