// Writing a table column on several objects as one step. A setter that throws part way rolls back the
// entries already written, newest first, and passes the error on without marking the plan changed.
import type { CellValue, TableColumn, TableObject } from '$lib/model/tableColumns';
import type { EditorCommand } from '../history/EditorCommand';

export interface BatchEntry {
	object: TableObject;
	value: CellValue;
}

export class BatchEditCommand implements EditorCommand {
	readonly label: string;
	readonly entries: BatchEntry[];
	readonly oldValues: CellValue[];
	readonly #set: NonNullable<TableColumn['set']>;

	constructor(
		readonly column: TableColumn,
		entries: readonly BatchEntry[],
		readonly onDirty: () => void
	) {
		if (!column.set) throw new Error(`BatchEditCommand: column "${column.id}" has no setter`);
		this.#set = column.set;
		this.entries = entries.map((e) => ({ ...e }));
		this.oldValues = this.entries.map((e) => column.get(e.object));
		this.label = `Batch set ${column.label} (${this.entries.length})`;
	}

	/** Writes `values` in list order; on a failure puts `previous` back on the entries already written. */
	#apply(values: readonly CellValue[], previous: readonly CellValue[]): void {
		let k = 0;
		try {
			for (; k < this.entries.length; k++) this.#set(this.entries[k]!.object, values[k]);
		} catch (error) {
			for (let j = k - 1; j >= 0; j--) this.#set(this.entries[j]!.object, previous[j]);
			throw error;
		}
	}

	execute(): void {
		const values = this.entries.map((e) => e.value);
		this.#apply(values, this.oldValues);
		this.onDirty();
	}

	undo(): void {
		this.#apply(
			this.oldValues,
			this.entries.map((e) => e.value)
		);
		this.onDirty();
	}
}
