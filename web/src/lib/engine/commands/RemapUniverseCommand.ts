// Moving the entries of one universe to another; entries of other universes stay.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { AddressEditCommand } from './AddressEditCommand';
import type { Patchable } from './addresses';

export class RemapUniverseCommand extends AddressEditCommand {
	readonly label: string;

	constructor(
		fixtures: readonly Patchable[],
		readonly fromUniverse: number,
		readonly toUniverse: number,
		onDirty: () => void
	) {
		super(fixtures, onDirty);
		this.label = `Remap U${fromUniverse} → U${toUniverse}`;
	}

	protected rewrite(addresses: DmxAddress[]): DmxAddress[] {
		for (const a of addresses) if (a.universe === this.fromUniverse) a.universe = this.toUniverse;
		return addresses;
	}
}
