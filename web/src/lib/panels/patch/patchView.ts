// What the patch drawer shows and reads: type colours, padded channel texts, the address entry, and the
// universe list upkeep. The patch itself lives on the fixtures and changes only through the patch manager.
import type { DmxAddress } from '$lib/model/objects/kinds';
import type { PatchCollision, PatchFixture, UniverseUsage } from '$lib/engine';
import { parseUniverse } from '$lib/model/universes';

// The drawer asks once per occupied channel of its map on every redraw: each spec's colour is worked out once.
const typeColors = new Map<string, string>();

/** A colour per fixture type, from its spec alone (never the type colour the user picks). */
export function patchTypeColor(fixture: { gdtfSpec?: string } | null | undefined): string {
	if (!fixture) return 'transparent';
	const key = fixture.gdtfSpec || 'unknown';
	let color = typeColors.get(key);
	if (color === undefined) {
		let h = 0;
		for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) | 0;
		const hue = (((h % 360) + 360) % 360) | 0;
		color = `hsl(${hue}, 60%, 55%)`;
		typeColors.set(key, color);
	}
	return color;
}

export const pad3 = (n: number): string => String(n).padStart(3, '0');
export const channelText = (universe: number, channel: number): string => `${universe}.${pad3(channel)}`;

/** Leading decimal integer after optional spaces and a sign, as parseInt reads it; null without digits. */
function leadingInt(text: string): number | null {
	const n = Number.parseInt(text, 10);
	return Number.isNaN(n) ? null : n;
}

const clampChannel = (n: number) => Math.min(512, Math.max(1, n));

/**
 * The universe and address an entry means: "045" in the current universe, "2.045", "U3.7" or "3/7" in
 * any; null when it names no number. The universe part must be a universe number (digits, 1 to 63999):
 * anything else ("0", "64000", "1e300", "Infinity") is refused with the reason, never read as another.
 */
export function parseAddressEntry(
	text: string,
	currentUniverse: number
): { universe: number; address: number } | { error: string } | null {
	let rest = text.trim();
	if (rest.startsWith('U') || rest.startsWith('u')) rest = rest.slice(1);
	if (rest === '') return null;
	const sep = rest.includes('.') ? '.' : rest.includes('/') ? '/' : null;
	if (sep) {
		const [u = '', a = ''] = rest.split(sep);
		const address = leadingInt(a);
		if (address === null) return null;
		const universe = parseUniverse(u);
		if ('error' in universe) return universe;
		return { universe: universe.universe, address: clampChannel(address) };
	}
	const address = leadingInt(rest);
	return address === null ? null : { universe: currentUniverse, address: clampChannel(address) };
}

/** What the address entry needs of the patch manager. */
export interface AddressEntryHost {
	setAddress(fixture: PatchFixture, universe: number, address: number): DmxAddress;
	getCollisionsForFixture(fixture: PatchFixture): PatchCollision[];
}

export interface EntryOutcome {
	applied: boolean;
	info?: string;
	error?: string;
}

const nameOf = (f: PatchFixture) => f.fixtureID || f.name || 'another fixture';

export function applyAddressEntry(
	pm: AddressEntryHost,
	fixture: PatchFixture,
	text: string,
	currentUniverse: number
): EntryOutcome {
	const wanted = parseAddressEntry(text, currentUniverse);
	if (!wanted) return { applied: false };
	if ('error' in wanted) return { applied: false, error: wanted.error };
	const first = fixture.addresses[0];
	if (first && first.universe === wanted.universe && first.address === wanted.address) return { applied: false };
	const applied = pm.setAddress(fixture, wanted.universe, wanted.address);
	const outcome: EntryOutcome = { applied: true };
	if (applied.universe !== wanted.universe || applied.address !== wanted.address)
		outcome.info = `Footprint didn't fit at U${wanted.universe}.${wanted.address} — moved to U${applied.universe}.${applied.address}.`;
	const collisions = pm.getCollisionsForFixture(fixture);
	if (collisions.length > 0) {
		const other = collisions.flatMap((c) => c.fixtures).find((f) => f !== fixture);
		const now = fixture.addresses[0] ?? applied;
		outcome.error = `Patch overlap at U${now.universe}.${now.address} — kept; conflicts with ${other ? nameOf(other) : 'another fixture'}.`;
	}
	return outcome;
}

/** 1 … count and every universe that holds a fixture, ascending. */
export function universeList(count: number, usages: readonly UniverseUsage[]): number[] {
	const set = new Set<number>();
	for (let u = 1; u <= count; u++) set.add(u);
	for (const usage of usages) set.add(usage.universe);
	return [...set].sort((a, b) => a - b);
}

/**
 * The universe count after removing the current universe: only the last counted one, only when empty,
 * never universe 1. Null when nothing changes (with the reason when it is not empty).
 */
export function removeUniverse(
	current: number,
	count: number,
	usages: readonly UniverseUsage[]
): { count: number; current: number } | { refused: string } | null {
	if (usages.some((u) => u.universe === current && u.fixtures.length > 0))
		return { refused: `Universe U${current} not empty — clear it first.` };
	if (current !== count || count <= 1) return null;
	const next = count - 1;
	return { count: next, current: current > next ? next : current };
}

/**
 * Channel → fixture of one universe, from its usage (fixtures in plan order, so where several claim a
 * channel the later one shows), as the patch manager's occupancy map gives it without another walk.
 */
export function occupancyOf(
	usage: UniverseUsage | undefined,
	footprintOf: (f: PatchFixture) => number
): Map<number, PatchFixture> {
	const map = new Map<number, PatchFixture>();
	for (const fixture of usage?.fixtures ?? []) {
		const start = fixture.addresses[0]?.address ?? 0;
		const end = start + Math.max(1, footprintOf(fixture));
		for (let c = Math.max(1, start); c < end && c <= 512; c++) map.set(c, fixture);
	}
	return map;
}

export interface PatchRow {
	fixture: PatchFixture;
	uuid: string;
	start: number;
	footprint: number;
	end: number;
}

export function patchRows(usage: UniverseUsage | undefined, footprintOf: (f: PatchFixture) => number): PatchRow[] {
	if (!usage) return [];
	return usage.fixtures
		.map((fixture, order) => {
			const start = fixture.addresses[0]?.address ?? 0;
			const footprint = Math.max(1, footprintOf(fixture));
			return { row: { fixture, uuid: fixture.uuid, start, footprint, end: start + footprint - 1 }, order };
		})
		.sort((a, b) => a.row.start - b.row.start || a.order - b.order)
		.map((e) => e.row);
}
