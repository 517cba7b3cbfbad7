// Address entries are copied both ways, so an undone patch step never shares a record with the
// fixture it restored.
import type { DmxAddress } from '$lib/model/objects/kinds';

/** What the patch commands read and write of a fixture. */
export interface Patchable {
	addresses: DmxAddress[];
}

export const copyAddress = (a: DmxAddress): DmxAddress => ({
	break: a.break,
	universe: a.universe,
	address: a.address
});

export const copyAddresses = (list: readonly DmxAddress[]): DmxAddress[] => list.map(copyAddress);

/** "+3" for a positive delta, "-3" for a negative one, "0" for none. */
export const signed = (delta: number): string => (delta > 0 ? `+${delta}` : String(delta));
