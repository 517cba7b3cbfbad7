// Table setups as scene-library templates: the columns, sort, type and advanced filters and totals of a
// setup, without its id and without the layer and class filters, whose uuids mean nothing in another show.
import type { TableSetupTemplate } from './sceneLibrary';
import type { TableSetup } from './tableSetups';

type SetupLike = Pick<TableSetup, 'name' | 'visibleColumnIds' | 'sort'> & {
	filters?: TableSetup['filters'] | TableSetupTemplate['filters'];
	aggregates?: TableSetup['aggregates'] | TableSetupTemplate['aggregates'];
};

/** A deep copy as a template; used both to store a setup and to turn a stored template into a fresh setup. */
export function toTableSetupTemplate(setup: SetupLike | TableSetupTemplate): TableSetupTemplate {
	const template: TableSetupTemplate = {
		name: setup.name,
		visibleColumnIds: [...(setup.visibleColumnIds ?? [])],
		sort: (setup.sort ?? []).map((k) => ({ columnId: k.columnId, direction: k.direction }))
	};
	const filters = setup.filters;
	if (filters && (filters.typeIn !== undefined || filters.advanced !== undefined)) {
		template.filters = {};
		if (filters.typeIn !== undefined) template.filters.typeIn = [...filters.typeIn];
		if (filters.advanced !== undefined)
			template.filters.advanced = filters.advanced.map((e) => ({ columnId: e.columnId, op: e.op, value: e.value }));
	}
	const aggregates = setup.aggregates;
	if (aggregates) {
		template.aggregates = {};
		if (aggregates.columns !== undefined)
			template.aggregates.columns = aggregates.columns.map((c) => ({ columnId: c.columnId, fn: c.fn }));
		if (aggregates.groupByColumnId !== undefined) template.aggregates.groupByColumnId = aggregates.groupByColumnId;
	}
	return template;
}

/** A template imported into a show: a setup record ready for the show's saved list (which gives it an id). */
export function setupFromTemplate(template: TableSetupTemplate): TableSetup {
	const t = toTableSetupTemplate(template);
	return {
		id: '',
		name: t.name,
		visibleColumnIds: t.visibleColumnIds,
		sort: t.sort as TableSetup['sort'],
		filters: (t.filters ?? {}) as TableSetup['filters'],
		...(t.aggregates ? { aggregates: t.aggregates as TableSetup['aggregates'] } : {})
	};
}
