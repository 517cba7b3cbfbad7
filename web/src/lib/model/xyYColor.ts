// Fixture colours are stored as CIE 1931 xyY, as MVR files carry them, while colour pickers speak sRGB
// hexadecimal. Both directions use the sRGB primaries and the D65 white point.
import type { XyYColor } from './objects/kinds';

/** The chromaticity of D65 white; black has no chromaticity of its own and takes this one. */
export const D65_WHITE_XY = { x: 0.3127, y: 0.329 } as const;

const gamma = (c: number) => (c > 0.0031308 ? 1.055 * Math.pow(c, 1 / 2.4) - 0.055 : 12.92 * c);
const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4));

function hexByte(c: number): string {
	const clamped = Math.min(1, Math.max(0, Number.isFinite(c) ? c : 0));
	return Math.floor(clamped * 255 + 0.5)
		.toString(16)
		.padStart(2, '0');
}

/** "#rrggbb" in lower case; a colour with y = 0 has no luminance to scale by and gives black. */
export function xyYToHex(color: XyYColor): string {
	const { x, y, Y } = color;
	if (y === 0) return '#000000';
	const X = (Y / y) * x;
	const Z = (Y / y) * (1 - x - y);
	const r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
	const g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
	const b = 0.0557 * X - 0.204 * Y + 1.057 * Z;
	return `#${hexByte(gamma(r))}${hexByte(gamma(g))}${hexByte(gamma(b))}`;
}

/** The xyY of "#rrggbb"; Y is the luminance as computed (white gives about 1). */
export function hexToXyY(hex: string): XyYColor {
	const channel = (at: number) => parseInt(hex.slice(at, at + 2), 16) / 255;
	const r = linear(channel(1));
	const g = linear(channel(3));
	const b = linear(channel(5));
	const X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
	const Y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
	const Z = 0.0193339 * r + 0.119192 * g + 0.9503041 * b;
	const S = X + Y + Z;
	if (!(S > 0)) return { x: D65_WHITE_XY.x, y: D65_WHITE_XY.y, Y: 0 };
	return { x: X / S, y: Y / S, Y };
}
