// DMX universe numbers as sACN numbers them: whole numbers from 1 to 63,999. Every entry, file and record
// that names a universe is read through these, so that no other number reaches the patch, a show file or
// an export (a universe of 1e300 or Infinity would be saved as null, and MVR cannot write it).

export const MAX_UNIVERSE = 63999;

export function isUniverse(value: unknown): value is number {
	return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= MAX_UNIVERSE;
}

/** The notice for a universe that was refused, naming what was typed or read. */
export function universeRefusal(shown: string): string {
	return `Invalid universe "${shown}" — use a whole number from 1 to ${MAX_UNIVERSE}`;
}

/** The universe a typed text names: decimal digits only, 1 to 63999; otherwise the notice saying why. */
export function parseUniverse(text: string): { universe: number } | { error: string } {
	const t = text.trim();
	const n = /^\d+$/.test(t) ? Number(t) : NaN;
	return isUniverse(n) ? { universe: n } : { error: universeRefusal(t) };
}

/** "U<universe>.<address>" as the notices write an address, whatever the numbers are. */
export function addressNotice(universe: unknown, address: unknown): string {
	return `U${String(universe)}.${String(address)}`;
}
