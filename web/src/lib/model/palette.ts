// The six colours proposed for a new layer or class, and given in the legend
// to a layer or class that has none.
export const FALLBACK_PALETTE = ['#4f8ef7', '#f74f4f', '#4ff77a', '#f7c44f', '#c44ff7', '#4ff7f7'] as const;

/** The palette colour for a count: the entry at count modulo six. */
export function paletteColor(count: number): string {
	const n = FALLBACK_PALETTE.length;
	return FALLBACK_PALETTE[((Math.trunc(count) % n) + n) % n] ?? FALLBACK_PALETTE[0];
}
