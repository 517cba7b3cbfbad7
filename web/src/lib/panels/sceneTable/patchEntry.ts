// What the patch cell makes of its text: the universe and the address at the start of the first two
// parts, the address held within 1..512 (an unreadable or zero address gives 1). The universe must be a
// universe number (digits, 1 to 63999): anything else is refused with the reason, never read as another.
import { clampToRange } from '$lib/model/tableColumns';
import { parseUniverse } from '$lib/model/universes';

export function parsePatchEntry(text: string): { universe: number; address: number } | { error: string } {
	const [u = '', a = ''] = text.split('.');
	const universe = parseUniverse(u);
	if ('error' in universe) return universe;
	const address = Number.parseInt(a, 10);
	return {
		universe: universe.universe,
		address: clampToRange(Number.isFinite(address) && address !== 0 ? address : 1, 1, 512)
	};
}

/**
 * What a patch editor's commit writes: nothing for a field left untouched or typed back to the patch the
 * fixture has (no empty undo step); otherwise the text read as above. An unpatched fixture's field starts at
 * "1.1" without that being its patch, so "1.1" typed there patches it.
 */
export function patchEdit(
	text: string,
	current: { universe: number | undefined; address: number | undefined },
	typed: boolean
): { universe: number; address: number } | { error: string } | null {
	if (!typed) return null;
	const p = parsePatchEntry(text);
	return 'error' in p || p.universe !== current.universe || p.address !== current.address ? p : null;
}
