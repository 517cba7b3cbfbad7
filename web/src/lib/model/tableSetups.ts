// Saved scene-table setups: named column, sort, filter and total choices, kept with the show under
// `tableSetups`. The store never marks the show dirty; its callers do.
import { newUuid } from './ids';
import { tableColumns } from './tableColumns';

export interface SortKey {
	columnId: string;
	direction: 'asc' | 'desc';
}

export interface FilterExpression {
	columnId: string;
	op: string;
	value: string;
}

export interface TableFilters {
	typeIn?: string[];
	layerIdsIn?: string[];
	classIdsIn?: string[];
	advanced?: FilterExpression[];
}

export interface AggregateColumn {
	columnId: string;
	fn: 'sum' | 'count';
}

export interface TableAggregates {
	columns?: AggregateColumn[];
	groupByColumnId?: string;
}

export interface TableSetup {
	id: string;
	name: string;
	visibleColumnIds: string[];
	sort: SortKey[];
	filters: TableFilters;
	aggregates?: TableAggregates;
}

/** The built-in "All Objects" setup: every column in registry order, no sort, no filter. */
export function defaultTableSetup(): TableSetup {
	return {
		id: 'default',
		name: 'All Objects',
		visibleColumnIds: tableColumns.map((c) => c.id),
		sort: [],
		filters: {}
	};
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isTextList = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === 'string');
const isRecordList = (v: unknown, keys: readonly string[]) =>
	Array.isArray(v) && v.every((x) => isRecord(x) && keys.every((k) => typeof x[k] === 'string'));

/** Why a stored setup cannot be used as it stands, or null when its shape is sound. */
export function tableSetupProblem(value: unknown): string | null {
	if (!isRecord(value)) return 'not an object';
	if (typeof value.id !== 'string' || typeof value.name !== 'string') return 'id or name is not a text';
	if (!isTextList(value.visibleColumnIds)) return 'visibleColumnIds is not a list of texts';
	if (!isRecordList(value.sort, ['columnId', 'direction'])) return 'sort is not a list of sort keys';
	const f = value.filters;
	if (!isRecord(f)) return 'filters is not an object';
	for (const key of ['typeIn', 'layerIdsIn', 'classIdsIn'] as const)
		if (f[key] !== undefined && !isTextList(f[key])) return `filters.${key} is not a list of texts`;
	if (f.advanced !== undefined && !isRecordList(f.advanced, ['columnId', 'op', 'value']))
		return 'filters.advanced is not a list of filter expressions';
	const a = value.aggregates;
	if (a !== undefined) {
		if (!isRecord(a)) return 'aggregates is not an object';
		if (a.columns !== undefined && !isRecordList(a.columns, ['columnId', 'fn']))
			return 'aggregates.columns is malformed';
		if (a.groupByColumnId !== undefined && typeof a.groupByColumnId !== 'string')
			return 'aggregates.groupByColumnId is not a text';
	}
	return null;
}

/**
 * A copy of a stored setup, or the default setup (keeping the entry's id and name when they are texts). A
 * later sort key on a column already sorted by can never decide, so repeats are dropped: the setup dialog
 * lists the keys by column.
 */
export function checkedTableSetup(value: unknown): TableSetup {
	const problem = tableSetupProblem(value);
	if (problem === null) {
		const setup = structuredClone(value as TableSetup);
		const seen = new Set<string>();
		setup.sort = setup.sort.filter((k) => {
			if (seen.has(k.columnId)) return false;
			seen.add(k.columnId);
			return true;
		});
		return setup;
	}
	const fallback = defaultTableSetup();
	const record = isRecord(value) ? value : {};
	fallback.id = typeof record.id === 'string' && record.id !== '' ? record.id : newUuid();
	if (typeof record.name === 'string') fallback.name = record.name;
	console.warn(`Table setup "${fallback.name}" could not be read (${problem}); showing all objects instead`);
	return fallback;
}

export class TableSetupManager {
	#saved: TableSetup[] = [];

	/** The live list, in the order saved or loaded. */
	get savedSetups(): TableSetup[] {
		return this.#saved;
	}

	/** Stores a copy under a new id, whatever id the argument had. */
	save(setup: TableSetup): TableSetup {
		const stored = { ...setup, id: newUuid() };
		this.#saved.push(stored);
		return stored;
	}

	recall(id: string): TableSetup | undefined {
		return this.#saved.find((s) => s.id === id);
	}

	rename(id: string, name: string): void {
		const setup = this.recall(id);
		if (setup) setup.name = name;
	}

	delete(id: string): void {
		this.#saved = this.#saved.filter((s) => s.id !== id);
	}

	toJSON(): TableSetup[] {
		return this.#saved.map((s) => ({ ...s }));
	}

	/**
	 * Copies of the entries. Unknown column ids, operators and uuids stay (they are skipped where a setup
	 * is used), but an entry whose shape is wrong becomes the default setup under its own id and name, so
	 * a damaged show file never breaks the table.
	 */
	fromJSON(list: readonly unknown[]): void {
		const ids = new Set<string>();
		this.#saved = list.map((entry) => {
			const setup = checkedTableSetup(entry);
			// Lists of setups are keyed by id: a repeated or empty id gets a fresh one.
			if (ids.has(setup.id) || setup.id === '') {
				const why = setup.id === '' ? 'has no id' : `repeats the id "${setup.id}"`;
				console.warn(`Table setup "${setup.name}" ${why}; it is given a new one`);
				setup.id = newUuid();
			}
			ids.add(setup.id);
			return setup;
		});
	}
}
