// Moving every address of the fixtures by a number of channels, held within 1 … 512.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { AddressEditCommand } from './AddressEditCommand';
import { signed, type Patchable } from './addresses';

export class ShiftChannelCommand extends AddressEditCommand {
	readonly label: string;

	constructor(
		fixtures: readonly Patchable[],
		readonly delta: number,
		onDirty: () => void
	) {
		super(fixtures, onDirty);
		this.label = `Shift channel by ${signed(delta)} (${this.fixtures.length} fixtures)`;
	}

	protected rewrite(addresses: DmxAddress[]): DmxAddress[] {
		for (const a of addresses) a.address = Math.max(1, Math.min(512, a.address + this.delta));
		return addresses;
	}
}
