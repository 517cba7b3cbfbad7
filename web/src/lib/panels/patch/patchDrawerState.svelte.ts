// The Patch drawer's state and verbs: the universe shown, the patch read once per patch change (only while
// the drawer is open), its map, rows and conflicts, and what the drawer's controls do to the patch. The
// drawer only draws this and calls the verbs.
import type { Object3D } from 'three';
import type { PatchFixture, SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { MAX_UNIVERSE } from '$lib/model/universes';
import { ChangeSignal, planChanges } from '$lib/ui/changeSignal.svelte';
import {
	applyAddressEntry,
	channelText,
	occupancyOf,
	pad3,
	patchRows,
	patchTypeColor,
	removeUniverse,
	universeList
} from './patchView';

/** What the drawer is given. */
export interface PatchDrawerInputs {
	readonly sceneManager: SceneManager | null;
	/** None when absent. */
	readonly selectedObjects?: readonly Object3D[];
	/** The drawer is open (so when absent). A closed one reads the patch again only once it opens. */
	readonly shown?: boolean;
}

export class PatchDrawerState {
	current = $state(1);
	hovered = $state<number | null>(null);
	/** The drawer's own changes (the universe count); the patch's come through its change signal. */
	#edits = $state(0);
	readonly #in: PatchDrawerInputs;
	readonly #patchChanges = new ChangeSignal(
		() => this.#in.sceneManager?.patchManager,
		(pm, listener) => pm.subscribe(listener),
		() => this.#shown
	);
	readonly #planChanges = planChanges(
		() => this.#in.sceneManager,
		() => this.#shown
	);

	constructor(inputs: PatchDrawerInputs) {
		this.#in = inputs;
	}

	get #shown(): boolean {
		return this.#in.shown ?? true;
	}

	get #selected(): readonly Object3D[] {
		return this.#in.selectedObjects ?? [];
	}

	readonly version = $derived(this.#patchChanges.version + this.#edits);
	readonly pm = $derived.by(() => this.#in.sceneManager?.patchManager ?? null);
	// Values that do not depend on the current universe are worked out once per patch change only.
	readonly overview = $derived.by(
		() => (void this.version, this.pm ? this.pm.getPatchOverview() : { universes: [], collisions: [] })
	);
	readonly usages = $derived(this.overview.universes);
	readonly autoPatch = $derived.by(() => (void this.version, this.pm ? this.pm.isAutoPatchOnAdd() : true));
	readonly count = $derived.by(
		() => (void this.version, this.#in.sceneManager ? this.#in.sceneManager.settings.getDefaultUniverseCount() : 8)
	);
	readonly universes = $derived.by(() => (this.#in.sceneManager ? universeList(this.count, this.usages) : []));
	readonly collisions = $derived(this.overview.collisions);
	readonly conflicting = $derived(new Set(this.collisions.flatMap((c) => c.fixtures)));
	readonly conflictChannels = $derived(
		new Set(this.collisions.filter((c) => c.universe === this.current).map((c) => c.startChannel))
	);
	// A universe switch reads only the fixtures of that universe: no walk of the plan.
	// A universe the change left alone keeps its usage record. Its map and rows are still read again on
	// each patch change: a fixture's ID, name or type shows there, and those change without a move.
	readonly usage = $derived(this.usages.find((u) => u.universe === this.current));
	readonly occupancy = $derived.by(() => {
		const pm = this.pm;
		return pm
			? (void this.version, occupancyOf(this.usage, (f) => pm.getFootprint(f)))
			: new Map<number, PatchFixture>();
	});
	readonly rows = $derived.by(() => {
		const pm = this.pm;
		return pm ? (void this.version, patchRows(this.usage, (f) => pm.getFootprint(f))) : [];
	});
	readonly selectedSet = $derived.by(() => new Set(this.#selected));
	readonly selectedFixtures = $derived.by(
		() => this.#selected.filter((o) => o.type === 'MVRFixture') as PatchFixture[]
	);

	readonly status = $derived.by(() => {
		const channel = this.hovered;
		if (channel === null) return '';
		const f = this.occupancy.get(channel);
		const text = channelText(this.current, channel);
		return f ? `ch ${text} → ${f.fixtureID || f.name} (${this.pm?.getFootprint(f) ?? 1} ch)` : `ch ${text} (free)`;
	});

	/**
	 * The patch manager keeps its overview while the plan reports no change, and a patch step brings it up
	 * to date for the fixtures it moved. Any other change of the show makes it stale: while the drawer is
	 * open it is read again in a task of its own right after, so the next entry finds it current. The
	 * drawer runs this in an effect; what it returns cancels the pending read.
	 */
	keepOverviewCurrent(): (() => void) | undefined {
		void this.#planChanges.version;
		const pm = this.pm;
		if (!pm || !this.#shown) return;
		const pending = setTimeout(() => pm.refreshOverview(), 0);
		return () => clearTimeout(pending);
	}

	cellStyle(channel: number): string {
		const fixture = this.occupancy.get(channel);
		const conflict = this.conflictChannels.has(channel);
		const opacity = conflict || (fixture && this.selectedSet.has(fixture)) ? 1 : fixture ? 0.75 : 0.08;
		const ring = conflict ? 'box-shadow: inset 0 0 0 1.5px #ef4444;' : '';
		return `background: ${fixture ? patchTypeColor(fixture) : 'transparent'}; opacity: ${opacity}; ${ring}`;
	}

	select(fixture: PatchFixture, event: MouseEvent | KeyboardEvent): void {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		if (event.ctrlKey || event.metaKey) {
			if (!sm.selection.isSelected(fixture)) sm.selection.addToSelection(fixture);
		} else sm.selection.selectMultiple([fixture]);
	}

	/** A typed address: written, refused or moved on; the text the field then shows. */
	enterAddress(fixture: PatchFixture, text: string): string {
		const pm = this.pm;
		if (!pm) return text;
		// The overlap check reads the drawer's own collisions: the patch change has already marked them
		// stale, so they are worked out once, here, and the redraw that follows reuses them.
		const host = {
			setAddress: pm.setAddress.bind(pm),
			getCollisionsForFixture: (f: PatchFixture) => this.collisions.filter((c) => c.fixtures.includes(f))
		};
		const outcome = applyAddressEntry(host, fixture, text, this.current);
		if (outcome.info) toastStore.info(outcome.info);
		if (outcome.error) toastStore.error(outcome.error);
		return this.addressText(fixture);
	}

	addressText(fixture: PatchFixture): string {
		return pad3(fixture.addresses[0]?.address ?? 0);
	}

	setAutoPatchOnAdd(on: boolean): void {
		this.pm?.setAutoPatchOnAdd(on);
	}

	addUniverse(): void {
		const sm = this.#in.sceneManager;
		if (!sm || this.count >= MAX_UNIVERSE) return;
		sm.settings.setDefaultUniverseCount(this.count + 1);
		// The count is saved with the show, so changing it is a change of the show.
		sm.files.markDirty();
		this.#edits++;
	}

	removeCurrent(): void {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		const result = removeUniverse(this.current, this.count, this.usages);
		if (!result) return;
		if ('refused' in result) {
			console.warn(result.refused);
			return;
		}
		sm.settings.setDefaultUniverseCount(result.count);
		this.current = result.current;
		// The count is saved with the show, so changing it is a change of the show.
		sm.files.markDirty();
		this.#edits++;
	}

	autoPatchSelection(): void {
		this.pm?.autoPatch(this.selectedFixtures, this.current, 1);
	}

	clearSelection(): void {
		this.pm?.clearAddresses(this.selectedFixtures);
	}

	shiftUniverse(delta: number): void {
		const result = this.pm?.shiftUniverse(this.selectedFixtures, delta);
		if (result && !result.ok) toastStore.error(result.reason);
	}

	shiftChannel(delta: number): void {
		const result = this.pm?.shiftChannel(this.selectedFixtures, delta);
		if (result && !result.ok) toastStore.error(result.reason);
	}
}
