// Giving a whole fixture type new IDs in one step: number, text and unit number per fixture.
import type { EditorCommand } from '../history/EditorCommand';

export interface RenumberTarget {
	fixtureID?: string;
	fixtureIDNumeric?: number;
	unitNumber?: number;
}

export interface RenumberSnapshot {
	fixture: RenumberTarget;
	oldFixtureID: string;
	oldFixtureIDNumeric: number;
	oldUnitNumber: number;
	newFixtureIDNumeric: number;
}

export class RenumberCommand implements EditorCommand {
	readonly label: string;
	readonly snapshots: RenumberSnapshot[];

	/** The k-th fixture takes the k-th ID. */
	constructor(
		fixtures: readonly RenumberTarget[],
		newIds: readonly number[],
		readonly onDirty: () => void
	) {
		this.snapshots = fixtures.map((fixture, k) => ({
			fixture,
			oldFixtureID: fixture.fixtureID ?? '',
			oldFixtureIDNumeric: fixture.fixtureIDNumeric ?? 0,
			oldUnitNumber: fixture.unitNumber ?? 0,
			newFixtureIDNumeric: newIds[k]!
		}));
		this.label = `Renumber ${this.snapshots.length} fixture(s)`;
	}

	execute(): void {
		for (const s of this.snapshots) {
			s.fixture.fixtureIDNumeric = s.newFixtureIDNumeric;
			s.fixture.fixtureID = String(s.newFixtureIDNumeric);
			s.fixture.unitNumber = s.newFixtureIDNumeric;
		}
		this.onDirty();
	}

	undo(): void {
		for (const s of this.snapshots) {
			// The number first: writing it rewrites the text, which the old text then replaces.
			s.fixture.fixtureIDNumeric = s.oldFixtureIDNumeric;
			s.fixture.fixtureID = s.oldFixtureID;
			s.fixture.unitNumber = s.oldUnitNumber;
		}
		this.onDirty();
	}
}
