// What the patch cell makes of its text: the universe and the address at the start of the first two
// parts, an unreadable or zero part giving 1, the address held within 1..512.
import { clampToRange } from '$lib/model/tableColumns';

export function parsePatchEntry(text: string): { universe: number; address: number } {
	const [u = '', a = ''] = text.split('.');
	const universe = Number.parseInt(u, 10);
	const address = Number.parseInt(a, 10);
	return {
		universe: Number.isFinite(universe) && universe !== 0 ? Math.max(1, universe) : 1,
		address: clampToRange(Number.isFinite(address) && address !== 0 ? address : 1, 1, 512)
	};
}
