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
