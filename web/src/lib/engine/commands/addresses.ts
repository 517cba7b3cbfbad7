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

/**
 * The list with its first entry (the patch) moved to the target's universe and address. The entry keeps
 * its own break and every further entry stays, so a fixture patched over several DMX breaks keeps them.
 */
export function withPatch(list: readonly DmxAddress[], target: DmxAddress): DmxAddress[] {
	if (list.length === 0) return [copyAddress(target)];
	const [first, ...rest] = copyAddresses(list);
	return [{ ...first!, universe: target.universe, address: target.address }, ...rest];
}

/** "+3" for a positive delta, "-3" for a negative one, "0" for none. */
export const signed = (delta: number): string => (delta > 0 ? `+${delta}` : String(delta));
