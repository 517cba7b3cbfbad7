// Patching several fixtures at once, each with its fixture ID and unit number (one snapshot per fixture).
// Only each fixture's first address entry moves; further DMX breaks stay.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { copyAddress, copyAddresses, withPatch, type Patchable } from './addresses';
import type { EditorCommand } from '../history/EditorCommand';

export interface PatchSnapshot {
	fixture: Patchable & { fixtureID?: string; fixtureIDNumeric?: number; unitNumber?: number };
	oldAddresses: DmxAddress[];
	newAddress: DmxAddress;
	oldFixtureID: string;
	oldFixtureIDNumeric: number;
	oldUnitNumber: number;
	newFixtureID: string;
	newFixtureIDNumeric: number;
	newUnitNumber: number;
}

export class AutoPatchCommand implements EditorCommand {
	readonly label: string;
	readonly snapshots: PatchSnapshot[];

	constructor(
		snapshots: readonly PatchSnapshot[],
		readonly onDirty: () => void
	) {
		this.snapshots = snapshots.map((s) => ({
			...s,
			oldAddresses: copyAddresses(s.oldAddresses),
			newAddress: copyAddress(s.newAddress)
		}));
		this.label = `Auto-patch ${this.snapshots.length} fixture(s)`;
	}

	execute(): void {
		for (const s of this.snapshots) {
			s.fixture.addresses = withPatch(s.oldAddresses, s.newAddress);
			s.fixture.fixtureIDNumeric = s.newFixtureIDNumeric;
			s.fixture.fixtureID = s.newFixtureID;
			s.fixture.unitNumber = s.newUnitNumber;
		}
		this.onDirty();
	}

	undo(): void {
		for (const s of this.snapshots) {
			s.fixture.addresses = copyAddresses(s.oldAddresses);
			s.fixture.fixtureIDNumeric = s.oldFixtureIDNumeric;
			s.fixture.fixtureID = s.oldFixtureID;
			s.fixture.unitNumber = s.oldUnitNumber;
		}
		this.onDirty();
	}
}
