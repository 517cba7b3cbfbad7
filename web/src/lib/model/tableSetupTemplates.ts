// Table setups as scene-library templates: the columns, sort, type and advanced filters and totals of a
// setup, without its id and without the layer and class filters, whose uuids mean nothing in another show.
import type { TableSetupTemplate } from './sceneLibrary';
import { checkedTableSetup, type TableSetup } from './tableSetups';

type FilterLike = { columnId: string; op: string; value: unknown };
type TotalLike = { columnId: string; fn: string };
type SetupLike = Pick<TableSetup, 'name' | 'visibleColumnIds' | 'sort'> & {
	filters?: TableSetup['filters'] | TableSetupTemplate['filters'];
	aggregates?: TableSetup['aggregates'] | TableSetupTemplate['aggregates'];
};

// A template comes from the scene library file, which is outside input: a value that is not a list, or
// an entry that is not a record, is passed on as it stands for the setup check to refuse, never read.
function copyList<T, U>(value: readonly T[] | undefined, copy: (item: T) => U): U[] {
	if (!Array.isArray(value)) return value as unknown as U[];
	return value.map((item) => (typeof item === 'object' && item !== null ? copy(item) : (item as unknown as U)));
}

/** A deep copy as a template; used both to store a setup and to turn a stored template into a fresh setup. */
export function toTableSetupTemplate(setup: SetupLike | TableSetupTemplate): TableSetupTemplate {
	const template: TableSetupTemplate = {
		name: setup.name,
		visibleColumnIds: copyList(setup.visibleColumnIds, (id) => id),
		sort: copyList<{ columnId: string; direction: string }, { columnId: string; direction: string }>(
			setup.sort,
			(k) => ({ columnId: k.columnId, direction: k.direction })
		)
	};
	const filters = setup.filters;
	if (filters && (filters.typeIn !== undefined || filters.advanced !== undefined)) {
		template.filters = {};
		if (filters.typeIn !== undefined) template.filters.typeIn = copyList(filters.typeIn, (t) => t);
		if (filters.advanced !== undefined)
			template.filters.advanced = copyList<FilterLike, FilterLike>(filters.advanced, (e) => ({
				columnId: e.columnId,
				op: e.op,
				value: e.value
			}));
	}
	const aggregates = setup.aggregates;
	if (aggregates) {
		template.aggregates = {};
		if (aggregates.columns !== undefined)
			template.aggregates.columns = copyList<TotalLike, TotalLike>(aggregates.columns, (c) => ({
				columnId: c.columnId,
				fn: c.fn
			}));
		if (aggregates.groupByColumnId !== undefined) template.aggregates.groupByColumnId = aggregates.groupByColumnId;
	}
	return template;
}

/**
 * A template imported into a show: a checked setup record ready for the show's saved list (which gives it
 * an id); a template whose values are of the wrong kind becomes the default setup under its name.
 */
export function setupFromTemplate(template: TableSetupTemplate): TableSetup {
	const t = toTableSetupTemplate(template);
	return checkedTableSetup({
		id: '',
		name: t.name,
		visibleColumnIds: t.visibleColumnIds,
		sort: t.sort,
		filters: t.filters ?? {},
		...(t.aggregates ? { aggregates: t.aggregates } : {})
	});
}
