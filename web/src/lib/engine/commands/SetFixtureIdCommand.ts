// The ID# cell of the scene table. It writes through the column's setter and undoes by putting back the
// number and then the text exactly as they were, so a non-numeric ID text survives an undo.
import type { CellValue, TableColumn, TableObject } from '$lib/model/tableColumns';
import type { EditorCommand } from '../history/EditorCommand';

export class SetFixtureIdCommand implements EditorCommand {
	readonly label = 'Set ID#';
	readonly oldFixtureID: string;
	readonly oldFixtureIDNumeric: number | undefined;

	constructor(
		readonly column: TableColumn,
		readonly fixture: TableObject,
		readonly value: CellValue,
		readonly onDirty: () => void
	) {
		if (!column.set) throw new Error(`SetFixtureIdCommand: column "${column.id}" has no setter`);
		this.oldFixtureID = fixture.fixtureID ?? '';
		this.oldFixtureIDNumeric = fixture.fixtureIDNumeric;
	}

	execute(): void {
		this.column.set!(this.fixture, this.value);
		this.onDirty();
	}

	undo(): void {
		// The number first: writing it rewrites the text, which the text then replaces.
		this.fixture.fixtureIDNumeric = this.oldFixtureIDNumeric;
		this.fixture.fixtureID = this.oldFixtureID;
		this.onDirty();
	}
}
