// How the scene tables round numbers: two decimals, halves towards positive infinity.
export const DEFAULT_DECIMALS = 2;

/** Halves rounded towards positive infinity; no negative zero; 0 for a missing or non-finite number. */
export function roundTo(n: number | null | undefined, decimals = DEFAULT_DECIMALS): number {
	if (typeof n !== 'number' || !Number.isFinite(n)) return 0;
	const f = 10 ** decimals;
	const r = Math.floor(n * f + 0.5) / f;
	return r === 0 ? 0 : r;
}

/** 1.5 gives "1.50", 2 gives "2". */
export function formatRounded(n: number | null | undefined, decimals = DEFAULT_DECIMALS): string {
	const r = roundTo(n, decimals);
	return Number.isInteger(r) ? String(r) : r.toFixed(decimals);
}

export function roundIfNumber(value: unknown): number | undefined {
	return typeof value === 'number' && Number.isFinite(value) ? roundTo(value, DEFAULT_DECIMALS) : undefined;
}
