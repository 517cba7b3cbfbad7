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
import { MAX_UNIVERSE, isUniverse, universeRefusal } from '$lib/model/universes';
import { idCounts, PatchNumbering, type IdScheme, type TypeNumberResult } from './PatchNumbering';
import { AutoPatchCommand, type PatchSnapshot } from '../commands/AutoPatchCommand';
import { ClearAddressesCommand } from '../commands/ClearAddressesCommand';
import { RemapUniverseCommand } from '../commands/RemapUniverseCommand';
import { RenumberCommand } from '../commands/RenumberCommand';
import { SetAddressCommand } from '../commands/SetAddressCommand';
import { ShiftChannelCommand, shiftedChannel } from '../commands/ShiftChannelCommand';
import { ShiftUniverseCommand } from '../commands/ShiftUniverseCommand';
import {
	CHANNELS_PER_UNIVERSE,
	Occupancy,
	STEP_UPDATE_LIMIT,
	collisionsIn,
	collisionsOf,
	firstFit,
	isFixture,
	overviewOf,
	sameEntries,
	stepOverview,
	usageOf,
	usagesOf,
	type OverviewState,
	type PatchCollision,
	type PatchFixture,
	type PatchIndex,
	type PatchOverview,
	type UniverseSummary,
	type UniverseUsage
} from './patchIndex';

/** What auto-patch did: how many it placed and, when it stopped early, why. */
export interface AutoPatchResult {
	patched: number;
	reason?: string;
}

/** A shift either applies (naming the fixtures it had to move to a later universe) or is refused whole. */
export type ShiftResult = { ok: true; relocated: PatchFixture[] } | { ok: false; reason: string };

/** The plan the patch reads: its root, the show settings, the walk through true children and the change count. */
export interface PatchPlan {
	scene: Scene;
	settings: ShowSettings;
	childrenOf(node: Object3D): readonly Object3D[];
	/** Moves on with every change notice, so an overview can tell it is still current. */
	changeCount(): number;
}

export class PatchManager {
	readonly numbering: PatchNumbering;
	#listeners = new Set<() => void>();
	#overview: OverviewState | null = null;

	constructor(
		readonly plan: PatchPlan,
		readonly history: CommandHistory,
		readonly markDirty: () => void
	) {
		this.numbering = new PatchNumbering(plan.settings);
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
			if (
				current &&
				changed &&
				changed.length <= STEP_UPDATE_LIMIT &&
				stepOverview(last, changed, (f) => this.getFootprint(f))
			)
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
		const childrenOf = this.plan.childrenOf;
		const visit = (node: Object3D) => {
			if (isFixture(node)) out.push(node);
			for (const child of childrenOf(node)) visit(child);
		};
		visit(this.plan.scene);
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
		return firstFit(new Occupancy(this.#index(), new Set()), footprint, startUniverse, startAddress);
	}

	findNextFreeSlotIgnoring(
		footprint: number,
		startUniverse: number,
		startAddress: number,
		ignore: ReadonlySet<Object3D>
	): DmxAddress | null {
		return firstFit(new Occupancy(this.#index(), ignore), footprint, startUniverse, startAddress);
	}

	isAutoPatchOnAdd(): boolean {
		return this.plan.settings.isAutoPatchOnAdd() !== false;
	}

	// ---- changes ----

	/**
	 * Patches one fixture. A footprint that would end past channel 512 goes to the first fit from the
	 * requested address on (in a later universe); with no room anywhere it is held at the end of the
	 * requested universe. Returns what was applied, so a caller can tell the user the fixture moved.
	 */
	setAddress(fixture: PatchFixture, universe: number, address: number): DmxAddress {
		// The entries refuse any other universe with their own notice; nothing else may write one.
		if (!isUniverse(universe)) throw new RangeError(universeRefusal(String(universe)));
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
		if (!isUniverse(startUniverse)) throw new RangeError(universeRefusal(String(startUniverse)));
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
			const slot = firstFit(occupancy, f, universe, address);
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

	/**
	 * Every address entry moves by delta universes (never below 1); channels stay as they are. A shift that
	 * would take an entry past the last universe is refused whole.
	 */
	shiftUniverse(fixtures: readonly PatchFixture[], delta: number): ShiftResult {
		if (fixtures.length === 0 || delta === 0) return { ok: true, relocated: [] };
		const over = fixtures.find((f) => f.addresses.some((a) => a.universe + delta > MAX_UNIVERSE));
		if (over)
			return {
				ok: false,
				reason: `Shift refused: "${over.name || over.type}" would pass universe ${MAX_UNIVERSE}, the last one`
			};
		this.history.do(new ShiftUniverseCommand(fixtures, delta, this.#dirtyFor(fixtures)));
		return { ok: true, relocated: [] };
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
			const slot = firstFit(occupancy, f, from + 1, 1);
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
		if (!isUniverse(to)) throw new RangeError(universeRefusal(String(to)));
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
		this.plan.settings.setAutoPatchOnAdd(on);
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
		return this.plan.changeCount();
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
