// Moving every address of the fixtures by a number of channels, held within 1 … 512. A fixture whose
// footprint would then end past channel 512 takes the relocation its creator found for it instead (the
// first fit in a later universe), so no shift leaves a fixture hanging over the end of its universe.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { AddressEditCommand } from './AddressEditCommand';
import { signed, type Patchable } from './addresses';

export class ShiftChannelCommand extends AddressEditCommand {
	readonly label: string;

	constructor(
		fixtures: readonly Patchable[],
		readonly delta: number,
		onDirty: () => void,
		readonly relocations: ReadonlyMap<Patchable, { universe: number; address: number }> = new Map()
	) {
		super(fixtures, onDirty);
		this.label = `Shift channel by ${signed(delta)} (${this.fixtures.length} fixtures)`;
	}

	protected rewrite(addresses: DmxAddress[], index: number): DmxAddress[] {
		for (const a of addresses) a.address = shiftedChannel(a.address, this.delta);
		const moved = this.relocations.get(this.fixtures[index]!);
		if (moved && addresses[0]) Object.assign(addresses[0], moved);
		return addresses;
	}
}

export const shiftedChannel = (address: number, delta: number): number => Math.max(1, Math.min(512, address + delta));
