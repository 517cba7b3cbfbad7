// What the patch works its answers out from: one walk's index of the patched fixtures by universe, the
// collisions, usage and overview built from it (and brought up to date after a step that names its
// fixtures), and the channel occupancy the first-fit search of a free slot reads.
import type { Object3D } from 'three';
import type { DmxAddress } from '$lib/model/objects/kinds';

export const CHANNELS_PER_UNIVERSE = 512;
/** The free-slot search visits universes 1 to this one; stored universes may lie beyond it. */
export const MAX_SEARCH_UNIVERSE = 1024;

/** The fixture fields the patch reads and writes. */
export interface PatchFixture extends Object3D {
	type: string;
	addresses: DmxAddress[];
	gdtfSpec?: string;
	gdtfMode?: string;
	fixtureID?: string;
	fixtureIDNumeric?: number;
	unitNumber?: number;
}

export interface UniverseUsage {
	universe: number;
	usedChannels: number;
	fixtures: PatchFixture[];
}

export interface PatchCollision {
	universe: number;
	startChannel: number;
	endChannel: number;
	fixtures: PatchFixture[];
}

/** The patched fixtures of each universe with their first channel and footprint, built from one walk. */
export type PatchIndex = Map<number, PatchEntry[]>;

/**
 * How many fixtures cover each channel, per universe, built when a universe is first asked for. Fixtures
 * in `ignore` are left out; `release` takes one out afterwards and `occupy` adds channels, so one search
 * state serves a whole run without rebuilding a universe for each fixture.
 */
export class Occupancy {
	#universes = new Map<number, Uint16Array>();

	constructor(
		readonly index: PatchIndex,
		readonly ignore: Set<Object3D> | ReadonlySet<Object3D>
	) {}

	of(universe: number): Uint16Array {
		let counts = this.#universes.get(universe);
		if (!counts) {
			counts = new Uint16Array(CHANNELS_PER_UNIVERSE + 1);
			for (const e of this.index.get(universe) ?? [])
				if (!this.ignore.has(e.fixture)) mark(counts, e.start, e.footprint, 1);
			this.#universes.set(universe, counts);
		}
		return counts;
	}

	occupy(universe: number, start: number, footprint: number): void {
		mark(this.of(universe), start, footprint, 1);
	}

	/** The fixture no longer holds its slot (it is being placed elsewhere). */
	release(fixture: PatchFixture): void {
		if (this.ignore.has(fixture)) return;
		(this.ignore as Set<Object3D>).add(fixture);
		const first = fixture.addresses[0];
		const counts = first && this.#universes.get(first.universe);
		if (counts) mark(counts, first.address, this.getFootprintOf(fixture, first.universe), -1);
	}

	getFootprintOf(fixture: PatchFixture, universe: number): number {
		return this.index.get(universe)?.find((e) => e.fixture === fixture)?.footprint ?? 0;
	}
}

function mark(counts: Uint16Array, start: number, footprint: number, by: 1 | -1): void {
	for (let c = Math.max(1, start); c < start + footprint && c <= CHANNELS_PER_UNIVERSE; c++) counts[c]! += by;
}

export type PatchEntry = { fixture: PatchFixture; start: number; footprint: number };

/**
 * One collision per channel of the universe that more than one fixture covers, channels in the order the
 * walk first meets them, fixtures in plan order. Channels are counted in a typed array, and fixtures are
 * listed only when a channel is shared.
 */
export function collisionsIn(universe: number, all: readonly PatchEntry[]): PatchCollision[] {
	const entries = all.filter((e) => Number.isFinite(e.start));
	if (entries.length < 2) return [];
	let lo = Infinity;
	let hi = -Infinity;
	for (const e of entries) {
		lo = Math.min(lo, e.start);
		hi = Math.max(hi, e.start + e.footprint - 1);
	}
	const counts = new Uint32Array(hi - lo + 1);
	const order: number[] = [];
	let shared = false;
	for (const { start, footprint } of entries)
		for (let c = start; c < start + footprint; c++) {
			if (counts[c - lo]!++ === 0) order.push(c);
			else shared = true;
		}
	if (!shared) return [];
	const byChannel = new Map<number, PatchFixture[]>();
	for (const { fixture, start, footprint } of entries)
		for (let c = start; c < start + footprint; c++) {
			if (counts[c - lo]! < 2) continue;
			const list = byChannel.get(c);
			if (list) list.push(fixture);
			else byChannel.set(c, [fixture]);
		}
	const out: PatchCollision[] = [];
	for (const channel of order) {
		const fixtures = byChannel.get(channel);
		if (fixtures) out.push({ universe, startChannel: channel, endChannel: channel, fixtures });
	}
	return out;
}

/** Every universe's collisions, universes in the order the walk first meets them. */
export function collisionsOf(index: PatchIndex): PatchCollision[] {
	const out: PatchCollision[] = [];
	for (const [universe, entries] of index) out.push(...collisionsIn(universe, entries));
	return out;
}

export function usageOf(universe: number, entries: readonly PatchEntry[]): UniverseUsage {
	return {
		universe,
		usedChannels: entries.reduce((sum, e) => sum + e.footprint, 0),
		fixtures: entries.map((e) => e.fixture)
	};
}

export const sameEntries = (a: readonly PatchEntry[], b: readonly PatchEntry[]) =>
	a.length === b.length &&
	a.every((e, i) => e.fixture === b[i]!.fixture && e.start === b[i]!.start && e.footprint === b[i]!.footprint);

/** What one universe contributed to the last overview, kept while its entries stay the same. */
export interface UniverseSummary {
	entries: PatchEntry[];
	usage: UniverseUsage;
	collisions: PatchCollision[];
}

export function overviewOf(summaries: ReadonlyMap<number, UniverseSummary>): PatchOverview {
	const all = [...summaries.values()];
	return {
		universes: all.map((s) => s.usage).sort((a, b) => a.universe - b.universe),
		collisions: all.flatMap((s) => s.collisions)
	};
}

export interface PatchOverview {
	readonly universes: UniverseUsage[];
	readonly collisions: PatchCollision[];
}

/** The last overview and what brings it up to date after a step that names its fixtures. */
export interface OverviewState {
	/** By universe, in the order the walk first meets them (the order of the collisions). */
	summaries: Map<number, UniverseSummary>;
	overview: PatchOverview;
	/** Every fixture's place in the walk, and each patched one's universe. */
	order: Map<PatchFixture, number>;
	where: Map<PatchFixture, number>;
	/** The plan's change count it stands for; null once stale, or when the host counts no changes. */
	stamp: number | null;
}

/** A step over more fixtures than this is read again by a walk: little of the overview would stay. */
export const STEP_UPDATE_LIMIT = 64;

/** Each universe's fixtures in plan order with the sum of their footprints, by universe number. */
export function usagesOf(index: PatchIndex): UniverseUsage[] {
	const out: UniverseUsage[] = [];
	for (const [universe, entries] of index) out.push(usageOf(universe, entries));
	return out.sort((a, b) => a.universe - b.universe);
}

export const isFixture = (o: Object3D): o is PatchFixture => (o as { type?: string }).type === 'MVRFixture';

/**
 * The overview after a step that wrote the given fixtures' addresses: the universes they left and
 * entered are counted again, in walk order, the rest kept. False when a fixture was not in the plan at
 * the last walk (its place is unknown): the overview is then read again by a walk.
 */
export function stepOverview(
	state: OverviewState,
	changed: readonly PatchFixture[],
	footprintOf: (fixture: PatchFixture) => number
): boolean {
	const moved = new Set(changed);
	const touched = new Set<number>();
	for (const f of moved) {
		if (!state.order.has(f)) return false;
		const was = state.where.get(f);
		if (was !== undefined) touched.add(was);
		const now = f.addresses[0];
		if (now) touched.add(now.universe);
	}
	if (touched.size === 0) return true;
	const place = (f: PatchFixture) => state.order.get(f)!;
	for (const universe of touched) {
		const kept = (state.summaries.get(universe)?.entries ?? []).filter((e) => !moved.has(e.fixture));
		const arrived: PatchEntry[] = [];
		for (const f of moved) {
			const now = f.addresses[0];
			if (now?.universe === universe) arrived.push({ fixture: f, start: now.address, footprint: footprintOf(f) });
		}
		const entries =
			arrived.length === 0 ? kept : [...kept, ...arrived].sort((a, b) => place(a.fixture) - place(b.fixture));
		if (entries.length === 0) state.summaries.delete(universe);
		else
			state.summaries.set(universe, {
				entries,
				usage: usageOf(universe, entries),
				collisions: collisionsIn(universe, entries)
			});
	}
	for (const f of moved) {
		const now = f.addresses[0];
		if (now) state.where.set(f, now.universe);
		else state.where.delete(f);
	}
	// Universes in the order a walk would first meet them: by their first fixture's place.
	state.summaries = new Map(
		[...state.summaries].sort((a, b) => place(a[1].entries[0]!.fixture) - place(b[1].entries[0]!.fixture))
	);
	state.overview = overviewOf(state.summaries);
	return true;
}

/** First fit from a universe and address in the occupancy given. */
export function firstFit(
	occupancy: Occupancy,
	footprint: number,
	startUniverse: number,
	startAddress: number
): DmxAddress | null {
	let address = startAddress;
	for (let universe = startUniverse; universe <= MAX_SEARCH_UNIVERSE; universe++, address = 1) {
		if (address + footprint - 1 > CHANNELS_PER_UNIVERSE) continue;
		const taken = occupancy.of(universe);
		while (address + footprint - 1 <= CHANNELS_PER_UNIVERSE) {
			let hit = -1;
			for (let k = 0; k < footprint; k++) {
				if (taken[address + k]) {
					hit = k;
					break;
				}
			}
			if (hit < 0) return { break: 0, universe, address };
			address += hit + 1;
		}
	}
	return null;
}
