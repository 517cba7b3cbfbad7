/** A colour input holds "#rrggbb" only: "#888" is widened, anything unreadable shows grey. */
export function colorInputValue(color: string): string {
	if (/^#[0-9a-f]{6}$/i.test(color)) return color;
	if (/^#[0-9a-f]{3}$/i.test(color)) return `#${[...color.slice(1)].map((d) => d + d).join('')}`;
	return '#888888';
}
