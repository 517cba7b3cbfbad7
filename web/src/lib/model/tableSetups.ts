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

	/** Copies of the entries, taken as they are: unknown column ids are skipped where a setup is used. */
	fromJSON(list: readonly TableSetup[]): void {
		this.#saved = list.map((s) => ({ ...s }));
	}
}
