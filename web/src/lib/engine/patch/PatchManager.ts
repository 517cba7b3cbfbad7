// The DMX patch. It keeps no table of its own: the patch is the `addresses` list on each fixture (its
// first entry), and every answer is worked out from the scene tree when it is asked; only the overview a
// view of the whole patch reads is kept, while the plan reports no change, and brought up to date by the
// patch's own steps, which name the fixtures they moved. Every change is an undoable command whose dirty
// callback marks the show changed and then runs this manager's own listeners (the patch drawer
// subscribes). It also owns the fixture-ID numbering.
import type { Object3D, Scene } from 'three';
import type { DmxAddress } from '$lib/model/objects/kinds';
import type { ShowSettings } from '../settings/ShowSettings';
import type { CommandHistory } from '../history/CommandHistory';
import { idCounts, PatchNumbering, type IdScheme, type TypeNumberResult } from './PatchNumbering';
import { AutoPatchCommand, type PatchSnapshot } from '../commands/AutoPatchCommand';
import { ClearAddressesCommand } from '../commands/ClearAddressesCommand';
import { RemapUniverseCommand } from '../commands/RemapUniverseCommand';
import { RenumberCommand } from '../commands/RenumberCommand';
import { SetAddressCommand } from '../commands/SetAddressCommand';
import { ShiftChannelCommand, shiftedChannel } from '../commands/ShiftChannelCommand';
import { ShiftUniverseCommand } from '../commands/ShiftUniverseCommand';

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

/** What auto-patch did: how many it placed and, when it stopped early, why. */
export interface AutoPatchResult {
	patched: number;
	reason?: string;
}

/** A shift either applies (naming the fixtures it had to move to a later universe) or is refused whole. */
export type ShiftResult = { ok: true; relocated: PatchFixture[] } | { ok: false; reason: string };

interface PatchHost extends Scene {
	settings: ShowSettings;
	transform?: { getDisplayChildren(node: Object3D): readonly Object3D[] };
}

/** The patched fixtures of each universe with their first channel and footprint, built from one walk. */
type PatchIndex = Map<number, PatchEntry[]>;

/**
 * How many fixtures cover each channel, per universe, built when a universe is first asked for. Fixtures
 * in `ignore` are left out; `release` takes one out afterwards and `occupy` adds channels, so one search
 * state serves a whole run without rebuilding a universe for each fixture.
 */
class Occupancy {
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

type PatchEntry = { fixture: PatchFixture; start: number; footprint: number };

/**
 * One collision per channel of the universe that more than one fixture covers, channels in the order the
 * walk first meets them, fixtures in plan order. Channels are counted in a typed array, and fixtures are
 * listed only when a channel is shared.
 */
function collisionsIn(universe: number, all: readonly PatchEntry[]): PatchCollision[] {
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
function collisionsOf(index: PatchIndex): PatchCollision[] {
	const out: PatchCollision[] = [];
	for (const [universe, entries] of index) out.push(...collisionsIn(universe, entries));
	return out;
}

function usageOf(universe: number, entries: readonly PatchEntry[]): UniverseUsage {
	return {
		universe,
		usedChannels: entries.reduce((sum, e) => sum + e.footprint, 0),
		fixtures: entries.map((e) => e.fixture)
	};
}

const sameEntries = (a: readonly PatchEntry[], b: readonly PatchEntry[]) =>
	a.length === b.length &&
	a.every((e, i) => e.fixture === b[i]!.fixture && e.start === b[i]!.start && e.footprint === b[i]!.footprint);

/** What one universe contributed to the last overview, kept while its entries stay the same. */
interface UniverseSummary {
	entries: PatchEntry[];
	usage: UniverseUsage;
	collisions: PatchCollision[];
}

function overviewOf(summaries: ReadonlyMap<number, UniverseSummary>): PatchOverview {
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
interface OverviewState {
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
const STEP_UPDATE_LIMIT = 64;

/** Each universe's fixtures in plan order with the sum of their footprints, by universe number. */
function usagesOf(index: PatchIndex): UniverseUsage[] {
	const out: UniverseUsage[] = [];
	for (const [universe, entries] of index) out.push(usageOf(universe, entries));
	return out.sort((a, b) => a.universe - b.universe);
}

const isFixture = (o: Object3D): o is PatchFixture => (o as { type?: string }).type === 'MVRFixture';

export class PatchManager {
	readonly numbering: PatchNumbering;
	#listeners = new Set<() => void>();
	#overview: OverviewState | null = null;

	constructor(
		readonly sceneManager: PatchHost,
		readonly history: CommandHistory,
		readonly markDirty: () => void
	) {
		this.numbering = new PatchNumbering(sceneManager.settings);
	}

	/**
	 * Mark the show changed, then tell the patch listeners; every patch command runs it, naming the fixtures
	 * whose addresses it wrote when it knows them. An overview that was current before the step is then
	 * brought up to date for those fixtures alone, so the view that reads it next walks nothing.
	 */
	readonly #dirty = (changed?: readonly PatchFixture[]): void => {
		const last = this.#overview;
		const current = last !== null && last.stamp !== null && last.stamp === this.#stamp();
		this.markDirty();
		// A listener of the show's change may have read a fresh overview meanwhile: that one stands.
		if (this.#overview === last) {
			if (current && changed && changed.length <= STEP_UPDATE_LIMIT && this.#step(last, changed))
				last.stamp = this.#stamp();
			else this.#stale();
		}
		this.#tell();
	};

	/** A patch step's dirty callback that names the fixtures it writes (on undo as well). */
	#dirtyFor(fixtures: readonly PatchFixture[]): () => void {
		return () => this.#dirty(fixtures);
	}

	// ---- queries ----

	getAllFixtures(): PatchFixture[] {
		const out: PatchFixture[] = [];
		const childrenOf = this.sceneManager.transform?.getDisplayChildren ?? ((n: Object3D) => n.children);
		const visit = (node: Object3D) => {
			if (isFixture(node)) out.push(node);
			for (const child of childrenOf(node)) visit(child);
		};
		visit(this.sceneManager);
		return out;
	}

	getPatchedFixtures(): PatchFixture[] {
		return this.getAllFixtures().filter((f) => f.addresses.length > 0);
	}

	getAddress(fixture: PatchFixture): DmxAddress | null {
		return fixture.addresses[0] ?? null;
	}

	getFootprint(fixture: Object3D): number {
		const model = fixture.children.find((c) => c.userData.isGDTFFixture && c.userData.fixtureData?.modes);
		if (!model) return 1;
		const modes = model.userData.fixtureData.modes as unknown;
		if (!Array.isArray(modes) || modes.length === 0) return 1;
		const modeName = (fixture as PatchFixture).gdtfMode;
		const mode = (modes.find((m) => modeName && m?.name === modeName) ?? modes[0]) as Record<string, unknown>;
		const count = (v: unknown) => Math.max(1, v as number);
		if (typeof mode?.channels === 'number') return count(mode.channels);
		if (Array.isArray(mode?.channels)) return count(mode.channels.length);
		if (Array.isArray(mode?.dmxChannels)) return count(mode.dmxChannels.length);
		if (typeof mode?.dmxfootprint === 'number') return count(mode.dmxfootprint);
		return 1;
	}

	getUniverses(): UniverseUsage[] {
		return usagesOf(this.#index());
	}

	/**
	 * The universes in use and the collisions, from one walk of the plan: what a view of the whole patch
	 * reads after each change, at half the cost of asking for the two apart.
	 */
	getPatchOverview(): PatchOverview {
		const last = this.#overview;
		const stamp = this.#stamp();
		if (last && stamp !== null && last.stamp === stamp) return last.overview;
		const all = this.getAllFixtures();
		const index = this.#index(all);
		const summaries = new Map<number, UniverseSummary>();
		// A universe whose entries are those of the last overview keeps its usage and collisions (the same
		// records, so a view comparing them draws nothing again); an overview with nothing changed is the
		// last one itself.
		let changed = !last || last.summaries.size !== index.size;
		const before = last?.summaries.keys();
		for (const [universe, entries] of index) {
			if (before?.next().value !== universe) changed = true;
			const kept = last?.summaries.get(universe);
			if (kept && sameEntries(kept.entries, entries)) summaries.set(universe, kept);
			else {
				summaries.set(universe, {
					entries,
					usage: usageOf(universe, entries),
					collisions: collisionsIn(universe, entries)
				});
				changed = true;
			}
		}
		const order = new Map<PatchFixture, number>();
		all.forEach((f, i) => order.set(f, i));
		const where = new Map<PatchFixture, number>();
		for (const [universe, entries] of index) for (const e of entries) where.set(e.fixture, universe);
		const overview = !changed && last ? last.overview : overviewOf(summaries);
		this.#overview = { summaries, overview, order, where, stamp };
		return overview;
	}

	getOccupancyMap(universe: number): Map<number, PatchFixture> {
		const map = new Map<number, PatchFixture>();
		for (const { fixture, start, footprint } of this.#index().get(universe) ?? []) {
			for (let c = Math.max(1, start); c < start + footprint && c <= CHANNELS_PER_UNIVERSE; c++) map.set(c, fixture);
		}
		return map;
	}

	getCollisions(): PatchCollision[] {
		return collisionsOf(this.#index());
	}

	getCollisionsForFixture(fixture: PatchFixture): PatchCollision[] {
		return this.getCollisions().filter((c) => c.fixtures.includes(fixture));
	}

	findNextFreeSlot(footprint: number, startUniverse = 1, startAddress = 1): DmxAddress | null {
		return this.#search(new Occupancy(this.#index(), new Set()), footprint, startUniverse, startAddress);
	}

	findNextFreeSlotIgnoring(
		footprint: number,
		startUniverse: number,
		startAddress: number,
		ignore: ReadonlySet<Object3D>
	): DmxAddress | null {
		return this.#search(new Occupancy(this.#index(), ignore), footprint, startUniverse, startAddress);
	}

	isAutoPatchOnAdd(): boolean {
		return this.sceneManager.settings.isAutoPatchOnAdd() !== false;
	}

	// ---- changes ----

	/**
	 * Patches one fixture. A footprint that would end past channel 512 goes to the first fit from the
	 * requested address on (in a later universe); with no room anywhere it is held at the end of the
	 * requested universe. Returns what was applied, so a caller can tell the user the fixture moved.
	 */
	setAddress(fixture: PatchFixture, universe: number, address: number): DmxAddress {
		const f = this.getFootprint(fixture);
		let target: DmxAddress = { break: 0, universe, address };
		if (address + f - 1 > CHANNELS_PER_UNIVERSE) {
			// The fixture's own old slot does not block it: it is leaving it.
			target = this.findNextFreeSlotIgnoring(f, universe, address, new Set([fixture])) ?? {
				break: 0,
				universe,
				address: Math.max(1, CHANNELS_PER_UNIVERSE + 1 - f)
			};
		}
		const command = new SetAddressCommand(fixture, target, this.#dirtyFor([fixture]));
		this.history.do(command);
		return { ...fixture.addresses[0]! };
	}

	/** First fit for each fixture in the given order, with the cursor moving past each placed one. */
	autoPatch(
		fixtures: readonly PatchFixture[],
		startUniverse = 1,
		startAddress = 1,
		options: { withNumbering?: boolean } = {}
	): AutoPatchResult {
		const withNumbering = options.withNumbering ?? true;
		const all = this.getAllFixtures();
		const planned = new Set<Object3D>();
		const occupancy = new Occupancy(this.#index(all), planned);
		// Per type key: its fixtures (a set for membership), and how many of them hold each ID.
		const byType = new Map<string, { list: PatchFixture[]; members: Set<PatchFixture>; counts: Map<number, number> }>();
		const snapshots: PatchSnapshot[] = [];
		let universe = startUniverse;
		let address = startAddress;
		let reason: string | undefined;
		for (const fixture of fixtures) {
			const f = this.getFootprint(fixture);
			const slot = this.#search(occupancy, f, universe, address);
			if (!slot) {
				const left = fixtures.length - snapshots.length;
				reason = `No free slot for "${fixture.name || fixture.type}" (${f} channels) from U${universe}.${address}: ${left} fixture(s) left as they were`;
				break;
			}
			let id = { numeric: fixture.fixtureIDNumeric ?? 0, id: fixture.fixtureID ?? '' };
			let unit = fixture.unitNumber ?? 0;
			if (withNumbering) {
				const key = this.numbering.typeKey(fixture);
				let same = byType.get(key);
				if (!same) {
					const list = this.numbering.fixturesOfSameType(fixture, all);
					same = { list, members: new Set(list), counts: idCounts(list) };
					byType.set(key, same);
				}
				if (!same.members.has(fixture)) {
					same.list.push(fixture);
					same.members.add(fixture);
					const own = fixture.fixtureIDNumeric ?? 0;
					same.counts.set(own, (same.counts.get(own) ?? 0) + 1);
				}
				id = this.numbering.nextIdForType(fixture, same.list, same.counts);
				unit = id.numeric;
			}
			snapshots.push(this.#snapshot(fixture, slot, id, unit));
			// Placed in the run: its old slot no longer blocks the fixtures after it.
			occupancy.release(fixture);
			universe = slot.universe;
			address = slot.address + f;
			if (address > CHANNELS_PER_UNIVERSE) {
				universe++;
				address = 1;
			}
		}
		if (snapshots.length > 0)
			this.history.do(new AutoPatchCommand(snapshots, this.#dirtyFor(snapshots.map((s) => s.fixture as PatchFixture))));
		return reason ? { patched: snapshots.length, reason } : { patched: snapshots.length };
	}

	/** A new fixture gets the first free slot and the next ID of its type when the show asks for it. */
	onFixtureAdded(object: Object3D): void {
		if (!isFixture(object) || !this.isAutoPatchOnAdd() || object.addresses.length > 0) return;
		const slot = this.findNextFreeSlot(this.getFootprint(object), 1, 1);
		if (!slot) return;
		const id = this.numbering.nextIdForType(object, this.numbering.fixturesOfSameType(object, this.getAllFixtures()));
		this.history.do(new AutoPatchCommand([this.#snapshot(object, slot, id, id.numeric)], this.#dirtyFor([object])));
	}

	/** Every address entry moves by delta universes (never below 1); channels stay as they are. */
	shiftUniverse(fixtures: readonly PatchFixture[], delta: number): void {
		if (fixtures.length === 0 || delta === 0) return;
		this.history.do(new ShiftUniverseCommand(fixtures, delta, this.#dirtyFor(fixtures)));
	}

	/**
	 * Every address entry moves by delta channels, held within 1 … 512. A fixture whose footprint would
	 * then end past channel 512 moves to the first fit in a later universe instead; when no universe has
	 * room for it, the whole shift is refused and nothing changes.
	 */
	shiftChannel(fixtures: readonly PatchFixture[], delta: number): ShiftResult {
		if (fixtures.length === 0 || delta === 0) return { ok: true, relocated: [] };
		// The shifted fixtures are looked at where they land, so two relocated ones never share channels.
		const occupancy = new Occupancy(this.#index(), new Set<Object3D>(fixtures));
		const over: PatchFixture[] = [];
		for (const fixture of fixtures) {
			const first = fixture.addresses[0];
			if (!first) continue;
			const f = this.getFootprint(fixture);
			const start = shiftedChannel(first.address, delta);
			if (start + f - 1 > CHANNELS_PER_UNIVERSE && start !== first.address) over.push(fixture);
			else occupancy.occupy(first.universe, start, f);
		}
		const relocations = new Map<PatchFixture, { universe: number; address: number }>();
		for (const fixture of over) {
			const f = this.getFootprint(fixture);
			const from = fixture.addresses[0]!.universe;
			const slot = this.#search(occupancy, f, from + 1, 1);
			if (!slot)
				return {
					ok: false,
					reason: `Shift refused: "${fixture.name || fixture.type}" (${f} channels) would end past channel 512, and no universe after U${from} has room for it`
				};
			relocations.set(fixture, { universe: slot.universe, address: slot.address });
			occupancy.occupy(slot.universe, slot.address, f);
		}
		this.history.do(new ShiftChannelCommand(fixtures, delta, this.#dirtyFor(fixtures), relocations));
		return { ok: true, relocated: over };
	}

	/** Every entry in universe `from` moves to universe `to`, channels kept. */
	remapUniverse(from: number, to: number): void {
		if (from === to) return;
		const fixtures = this.getPatchedFixtures().filter((f) => f.addresses[0]!.universe === from);
		if (fixtures.length === 0) return;
		this.history.do(new RemapUniverseCommand(fixtures, from, to, this.#dirtyFor(fixtures)));
	}

	clearAddresses(fixtures: readonly PatchFixture[]): void {
		const patched = fixtures.filter((f) => f.addresses.length > 0);
		if (patched.length === 0) return;
		this.history.do(new ClearAddressesCommand(patched, this.#dirtyFor(patched)));
	}

	setAutoPatchOnAdd(on: boolean): void {
		this.sceneManager.settings.setAutoPatchOnAdd(on);
		this.#dirty([]);
	}

	// ---- numbering ----

	getIdScheme(): IdScheme {
		return this.numbering.getScheme();
	}

	setIdScheme(scheme: IdScheme): void {
		this.numbering.setScheme(scheme);
		this.#dirty([]);
	}

	setTypeNumber(typeKey: string, value: number): TypeNumberResult {
		const result = this.numbering.setTypeNumber(typeKey, value);
		if (result.ok) this.#dirty([]);
		return result;
	}

	/** The whole type gets consecutive IDs from the start of its block, in its current ID order. */
	renumberType(typeKey: string): void {
		const fixtures = this.getAllFixtures()
			.filter((f) => this.numbering.typeKey(f) === typeKey)
			.map((f, order) => ({ f, order }))
			.sort((a, b) => (a.f.fixtureIDNumeric ?? 0) - (b.f.fixtureIDNumeric ?? 0) || a.order - b.order)
			.map((e) => e.f);
		if (fixtures.length === 0) return;
		const ids = this.numbering.planRenumber(typeKey, fixtures.length);
		this.history.do(new RenumberCommand(fixtures, ids, this.#dirtyFor([])));
	}

	// ---- listeners ----

	subscribe(listener: () => void): () => void {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}

	/** Tells the listeners; the overview is read again by a walk. */
	notify(): void {
		this.#stale();
		this.#tell();
	}

	/** For callers that changed fixtures behind the manager's back (a load, an import). */
	invalidate(): void {
		this.notify();
	}

	/**
	 * Brings the kept overview up to date after changes of the plan that were not patch steps, so that the
	 * next entry finds it current; a view that stays open calls it when the show has been quiet a moment.
	 */
	refreshOverview(): void {
		this.getPatchOverview();
	}

	#tell(): void {
		for (const listener of [...this.#listeners]) listener();
	}

	// ---- inside ----

	/** The overview is read again by a walk; the universes whose entries did not move keep their records. */
	#stale(): void {
		if (this.#overview) this.#overview.stamp = null;
	}

	#stamp(): number | null {
		const count = (this.sceneManager as { changeCount?: unknown }).changeCount;
		return typeof count === 'number' ? count : null;
	}

	/**
	 * The overview after a step that wrote the given fixtures' addresses: the universes they left and
	 * entered are counted again, in walk order, the rest kept. False when a fixture was not in the plan at
	 * the last walk (its place is unknown): the overview is then read again by a walk.
	 */
	#step(state: OverviewState, changed: readonly PatchFixture[]): boolean {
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
				if (now?.universe === universe)
					arrived.push({ fixture: f, start: now.address, footprint: this.getFootprint(f) });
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

	#index(all: readonly PatchFixture[] = this.getAllFixtures()): PatchIndex {
		const index: PatchIndex = new Map();
		for (const fixture of all) {
			const first = fixture.addresses[0];
			if (!first) continue;
			const entry = { fixture, start: first.address, footprint: this.getFootprint(fixture) };
			const list = index.get(first.universe);
			if (list) list.push(entry);
			else index.set(first.universe, [entry]);
		}
		return index;
	}

	/** First fit from a universe and address in the occupancy given. */
	#search(occupancy: Occupancy, footprint: number, startUniverse: number, startAddress: number): DmxAddress | null {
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

	#snapshot(fixture: PatchFixture, slot: DmxAddress, id: { numeric: number; id: string }, unit: number): PatchSnapshot {
		return {
			fixture,
			oldAddresses: fixture.addresses,
			newAddress: slot,
			oldFixtureID: fixture.fixtureID ?? '',
			oldFixtureIDNumeric: fixture.fixtureIDNumeric ?? 0,
			oldUnitNumber: fixture.unitNumber ?? 0,
			newFixtureID: id.id,
			newFixtureIDNumeric: id.numeric,
			newUnitNumber: unit
		};
	}
}
