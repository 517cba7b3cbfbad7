// The ID# of many fixtures as one step (a bulk entry in the scene table). Its undo puts back each
// fixture's number and then its text exactly as they were, so non-numeric ID texts survive.
import type { CellValue, TableColumn, TableObject } from '$lib/model/tableColumns';
import type { EditorCommand } from '../history/EditorCommand';

export interface FixtureIdEntry {
	object: TableObject;
	value: CellValue;
}

export class BatchSetFixtureIdCommand implements EditorCommand {
	readonly label: string;
	readonly entries: FixtureIdEntry[];
	readonly #old: { id: string; numeric: number | undefined }[];

	constructor(
		readonly column: TableColumn,
		entries: readonly FixtureIdEntry[],
		readonly onDirty: () => void
	) {
		if (!column.set) throw new Error(`BatchSetFixtureIdCommand: column "${column.id}" has no setter`);
		this.entries = entries.map((e) => ({ ...e }));
		this.#old = this.entries.map((e) => ({ id: e.object.fixtureID ?? '', numeric: e.object.fixtureIDNumeric }));
		this.label = `Batch set ${column.label} (${this.entries.length})`;
	}

	execute(): void {
		for (const e of this.entries) this.column.set!(e.object, e.value);
		this.onDirty();
	}

	undo(): void {
		for (let i = this.entries.length - 1; i >= 0; i--) {
			const object = this.entries[i]!.object;
			object.fixtureIDNumeric = this.#old[i]!.numeric;
			object.fixtureID = this.#old[i]!.id;
		}
		this.onDirty();
	}
}
