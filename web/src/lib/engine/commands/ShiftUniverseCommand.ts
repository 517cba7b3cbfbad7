// Moving every address of the fixtures by a number of universes (never below universe 1).
import type { DmxAddress } from '$lib/model/objects/kinds';
import { AddressEditCommand } from './AddressEditCommand';
import { signed, type Patchable } from './addresses';

export class ShiftUniverseCommand extends AddressEditCommand {
	readonly label: string;

	constructor(
		fixtures: readonly Patchable[],
		readonly delta: number,
		onDirty: () => void
	) {
		super(fixtures, onDirty);
		this.label = `Shift universe by ${signed(delta)} (${this.fixtures.length} fixtures)`;
	}

	protected rewrite(addresses: DmxAddress[]): DmxAddress[] {
		for (const a of addresses) a.universe = Math.max(1, a.universe + this.delta);
		return addresses;
	}
}
