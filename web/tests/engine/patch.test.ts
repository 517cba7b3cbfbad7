// The DMX patch on a real scene manager: first fit, overflow to the next universe, collisions per
// channel, auto-patch with numbering, shifts and remaps with undo, and the listeners.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Object3D } from 'three';
import { MVRFixture, type DmxAddress } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

/** A fixture whose GDTF model child declares one mode of `channels` channels. */
function fixture(name: string, channels: number, patch?: [number, number], spec = 'Spot.gdtf'): MVRFixture {
	const f = new MVRFixture(name);
	f.gdtfSpec = spec;
	f.gdtfMode = 'Std';
	const model = new Object3D();
	model.userData = { isGDTFFixture: true, fixtureData: { modes: [{ name: 'Std', channels }] } };
	f.add(model);
	if (patch) f.addresses = [{ break: 0, universe: patch[0], address: patch[1] }];
	return f;
}

function plan(...fixtures: MVRFixture[]) {
	editor = makeEditor();
	const { sm } = editor;
	const layer = new MVRLayer('Rig');
	sm.add(layer);
	if (fixtures.length) layer.add(...fixtures);
	return { sm, pm: sm.patchManager, layer };
}

const at = (f: MVRFixture) => f.addresses.map((a) => `${a.break}:U${a.universe}.${a.address}`).join(' ');

describe('queries', () => {
	it('first fit skips gaps too small for the footprint and goes on in the next universe', () => {
		const { pm } = plan(fixture('A', 16, [1, 1]), fixture('B', 16, [1, 20]));
		const cases: [number, number, number, DmxAddress | null][] = [
			[4, 1, 1, { break: 0, universe: 1, address: 36 }],
			[3, 1, 1, { break: 0, universe: 1, address: 17 }],
			[4, 1, 510, { break: 0, universe: 2, address: 1 }],
			[600, 1, 1, null]
		];
		for (const [footprint, u, a, expected] of cases)
			expect(pm.findNextFreeSlot(footprint, u, a), `${footprint} from U${u}.${a}`).toEqual(expected);
	});

	it('footprints come from the model child and the fixture mode, at least 1', () => {
		const withModes = (modes: unknown, mode?: string) => {
			const f = fixture('F', 1);
			f.children[0]!.userData.fixtureData.modes = modes;
			f.gdtfMode = mode;
			return f;
		};
		const { pm } = plan();
		const cases: [MVRFixture, number][] = [
			[new MVRFixture('bare'), 1],
			[withModes([]), 1],
			[
				withModes(
					[
						{ name: 'A', channels: 8 },
						{ name: 'B', channels: 20 }
					],
					'B'
				),
				20
			],
			[withModes([{ name: 'A', channels: 8 }], 'missing'), 8],
			[withModes([{ name: 'A', channels: 0 }], 'A'), 1],
			[withModes([{ name: 'A', dmxChannels: [1, 2, 3] }], 'A'), 3]
		];
		for (const [f, expected] of cases) expect(pm.getFootprint(f), f.name).toBe(expected);
	});

	it('collisions come in the order the walk first meets their channels, also past channel 512', () => {
		const { pm } = plan(
			fixture('X', 2, [4, 20]),
			fixture('Y', 12, [4, 10]),
			fixture('Z', 1, [4, 10]),
			fixture('Alone', 3, [4, 40]),
			fixture('T', 16, [5, 505]),
			fixture('E', 4, [5, 511])
		);
		expect(
			pm.getCollisions().map((k) => `${k.universe}.${k.startChannel}:${k.fixtures.map((f) => f.name).join('')}`)
		).toEqual(['4.20:XY', '4.21:XY', '4.10:YZ', ...[511, 512, 513, 514].map((ch) => `5.${ch}:TE`)]);
	});

	it('collisions are one record per shared channel; occupancy shows the later fixture; usage sums footprints', () => {
		const a = fixture('A', 10, [1, 1]);
		const b = fixture('B', 10, [1, 1]);
		const c = fixture('C', 4, [1, 9]);
		const lone = fixture('Far', 1, [2000, 1]);
		const { pm } = plan(a, b, c, lone);
		const collisions = pm.getCollisions();
		expect(collisions.map((x) => [x.startChannel, x.endChannel, x.fixtures.map((f) => f.name).join('')])).toEqual([
			...[1, 2, 3, 4, 5, 6, 7, 8].map((ch) => [ch, ch, 'AB']),
			[9, 9, 'ABC'],
			[10, 10, 'ABC']
		]);
		expect(pm.getCollisionsForFixture(c).map((x) => x.startChannel)).toEqual([9, 10]);
		expect(pm.getCollisionsForFixture(lone)).toEqual([]);
		expect(pm.getPatchOverview()).toEqual({ universes: pm.getUniverses(), collisions });
		expect(pm.getOccupancyMap(1).get(5)).toBe(b);
		expect(pm.getUniverses().map((u) => [u.universe, u.usedChannels, u.fixtures.length])).toEqual([
			[1, 24, 3],
			[2000, 1, 1]
		]);
		// The search never proposes a slot up there, however far it goes.
		expect(pm.findNextFreeSlot(1, 1024, 512)).toEqual({ break: 0, universe: 1024, address: 512 });
	});

	it('the overview after each step equals a fresh count, and keeps the universes a step left alone', () => {
		const a = fixture('A', 4, [1, 1]);
		const b = fixture('B', 4, [1, 3]); // shares channels 3 and 4 with A
		const c = fixture('C', 4, [2, 1]);
		const d = fixture('D', 2, [3, 1]);
		const e = fixture('E', 2, [5, 1]);
		const shared = [fixture('F', 2, [8, 1]), fixture('G', 2, [8, 2]), fixture('H', 2, [9, 1])];
		const { sm, pm, layer } = plan(a, b, c, d, e, ...shared);
		const fresh = () => ({ universes: pm.getUniverses(), collisions: pm.getCollisions() });
		const first = pm.getPatchOverview();
		expect(first).toEqual(fresh());
		// Nothing changed: the same record, so a view that compares it draws nothing again.
		expect(pm.getPatchOverview()).toBe(first);
		// Each step and whether it touches universe 2, whose record is otherwise kept.
		const steps: [string, boolean, () => void][] = [
			['an entry ending a collision', false, () => void pm.setAddress(b, 3, 2)],
			// A is the walk's first fixture: U9's new collision comes before U8's.
			['an entry making a universe the walk meets first', false, () => void pm.setAddress(a, 9, 2)],
			['an entry into a universe met earlier by the walk', false, () => void pm.setAddress(e, 1, 3)],
			['an entry starting a collision in U2', true, () => void pm.setAddress(d, 2, 2)],
			['its undo', true, () => sm.history.undo()],
			['its redo', true, () => sm.history.redo()],
			['a shift of two fixtures', true, () => pm.shiftUniverse([c, d], 1)],
			['clearing one', false, () => pm.clearAddresses([a])],
			['auto-patch of an unpatched one', false, () => void pm.autoPatch([a], 7, 1, { withNumbering: false })],
			['renumbering', false, () => pm.renumberType(pm.numbering.typeKey(a))],
			// Changes that are no patch step: a fixture gone and back, the show's change notice telling.
			['a fixture removed', false, () => (layer.remove(b), sm.files.markDirty())],
			['a fixture added', false, () => (layer.add(b), sm.files.markDirty())],
			// Written behind the manager's back, as a load does, and said so.
			['a direct write', false, () => ((a.addresses = [{ break: 0, universe: 4, address: 1 }]), pm.invalidate())],
			[
				'a footprint change',
				false,
				() => ((e.children[0]!.userData.fixtureData.modes = [{ name: 'Std', channels: 9 }]), pm.invalidate())
			]
		];
		for (const [what, touches, step] of steps) {
			const before = pm.getPatchOverview().universes.find((u) => u.universe === 2);
			step();
			const now = pm.getPatchOverview();
			expect(now, what).toEqual(fresh());
			if (before) expect(now.universes.find((u) => u.universe === 2) === before, what).toBe(!touches);
		}
	});
});

describe('set address', () => {
	it('applies fitting addresses as asked, overlaps included, and moves a footprint past 512 on', () => {
		const busy = fixture('Busy', 4, [2, 1]);
		const f = fixture('F', 4, [1, 1]);
		const huge = fixture('Huge', 600);
		const { sm, pm } = plan(busy, f, huge);
		const cases: [MVRFixture, number, number, string][] = [
			[f, 2, 3, '0:U2.3'], // overlaps Busy: applied, shows up as a collision
			[f, 1, 510, '0:U2.5'], // would end at 513: the first fit from U2.1 on, its own old slot free
			[huge, 3, 7, '0:U3.1'] // fits nowhere: held at the start of the requested universe
		];
		for (const [fixture, u, a, expected] of cases) {
			const applied = pm.setAddress(fixture, u, a);
			expect(at(fixture), `${fixture.name} to U${u}.${a}`).toBe(expected);
			expect(`0:U${applied.universe}.${applied.address}`).toBe(expected);
		}
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Set address 2.3', 'Set address 2.5', 'Set address 3.1']);
		sm.history.undo();
		sm.history.undo();
		sm.history.undo();
		expect([at(f), at(huge)]).toEqual(['0:U1.1', '']);
	});

	it('keeps the fixture’s other DMX breaks and the first entry’s own break', () => {
		const f = fixture('Multi', 8);
		f.addresses = [
			{ break: 1, universe: 1, address: 1 },
			{ break: 2, universe: 4, address: 100 }
		];
		const { sm, pm } = plan(f);
		pm.setAddress(f, 3, 17);
		expect(at(f)).toBe('1:U3.17 2:U4.100');
		pm.autoPatch([f], 5, 1);
		expect(at(f)).toBe('1:U5.1 2:U4.100');
		sm.history.undo();
		sm.history.undo();
		expect(at(f)).toBe('1:U1.1 2:U4.100');
	});
});

describe('auto-patch', () => {
	it('places fixtures in order from the cursor, numbers them, and is one undo step', () => {
		const held = [1, 2, 3, 4].map((i) => fixture(`H${i}`, 10, [1, (i - 1) * 10 + 1]));
		const { sm, pm } = plan(...held);
		// Their own slots still count while each one is placed, so the run lands after them.
		expect(pm.autoPatch(held)).toEqual({ patched: 4 });
		expect(held.map(at)).toEqual(['0:U1.41', '0:U1.51', '0:U1.61', '0:U1.71']);
		expect(held.map((f) => [f.fixtureID, f.fixtureIDNumeric, f.unitNumber])).toEqual([
			['101', 101, 101],
			['102', 102, 102],
			['103', 103, 103],
			['104', 104, 104]
		]);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Auto-patch 4 fixture(s)']);
		sm.history.undo();
		expect(held.map(at)).toEqual(['0:U1.1', '0:U1.11', '0:U1.21', '0:U1.31']);
		expect(held.map((f) => [f.fixtureID, f.fixtureIDNumeric, f.unitNumber])).toEqual(held.map(() => ['', 0, 0]));
	});

	it('overflows to U2.1, stops with a reason at the first fixture that fits nowhere, and can keep IDs', () => {
		const a = fixture('A', 100);
		const b = fixture('B', 100);
		const huge = fixture('Huge', 600);
		const c = fixture('C', 1);
		a.fixtureIDNumeric = 7;
		const { sm, pm } = plan(a, b, huge, c);
		const result = pm.autoPatch([a, b, huge, c], 1, 400, { withNumbering: false });
		expect(result.patched).toBe(2);
		expect(result.reason).toMatch(/^No free slot for "Huge" \(600 channels\) from U2\.101: 2 fixture\(s\) left/);
		expect([at(a), at(b), at(huge), at(c)]).toEqual(['0:U1.400', '0:U2.1', '', '']);
		expect([a.fixtureIDNumeric, b.fixtureIDNumeric]).toEqual([7, 0]);
		expect(sm.history.undoStack.map((x) => x.label)).toEqual(['Auto-patch 2 fixture(s)']);
		// A run whose first fixture fits nowhere records nothing.
		expect(pm.autoPatch([huge, c]).patched).toBe(0);
		expect(sm.history.undoStack).toHaveLength(1);
	});

	it('patches and numbers a fixture added while the setting is on, and leaves it alone when off', () => {
		const taken = fixture('T', 16, [1, 1]);
		const { sm, pm } = plan(taken);
		const added = fixture('New', 4);
		sm.add(added);
		pm.onFixtureAdded(added);
		expect([at(added), added.fixtureID]).toEqual(['0:U1.17', '101']);
		pm.setAutoPatchOnAdd(false);
		const later = fixture('Later', 4);
		pm.onFixtureAdded(later);
		expect(at(later)).toBe('');
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Auto-patch 1 fixture(s)']);
	});
});

describe('shift, remap and clear', () => {
	it('move every entry, clamp, undo exactly, and record nothing when there is nothing to do', () => {
		const u3 = fixture('U3', 1, [3, 10]);
		const end = fixture('End', 1, [1, 508]);
		const two = fixture('Two', 1);
		two.addresses = [
			{ break: 0, universe: 2, address: 5 },
			{ break: 1, universe: 2, address: 300 }
		];
		const free = fixture('Free', 1);
		const { sm, pm } = plan(u3, end, two, free);
		const steps: [() => unknown, string | null, string[]][] = [
			[
				() => pm.shiftUniverse([u3], -5),
				'Shift universe by -5 (1 fixtures)',
				['0:U1.10', '0:U1.508', '0:U2.5 1:U2.300']
			],
			[
				() => pm.shiftChannel([end, free], 10),
				'Shift channel by +10 (2 fixtures)',
				['0:U1.10', '0:U1.512', '0:U2.5 1:U2.300']
			],
			[() => pm.remapUniverse(2, 7), 'Remap U2 → U7', ['0:U1.10', '0:U1.512', '0:U7.5 1:U7.300']],
			[() => pm.clearAddresses([u3, free]), 'Clear addresses (1 fixtures)', ['', '0:U1.512', '0:U7.5 1:U7.300']],
			[() => pm.shiftChannel([end], 0), null, []],
			[() => pm.shiftUniverse([], 3), null, []],
			[() => pm.remapUniverse(1, 1), null, []],
			[() => pm.remapUniverse(99, 1), null, []],
			[() => pm.clearAddresses([free]), null, []]
		];
		for (const [run, label, expected] of steps) {
			const before = sm.history.undoStack.length;
			run();
			if (!label) {
				expect(sm.history.undoStack.length).toBe(before);
				continue;
			}
			expect(sm.history.undoStack.at(-1)!.label).toBe(label);
			expect([u3, end, two].map(at), label).toEqual(expected);
		}
		while (sm.history.undo());
		expect([u3, end, two, free].map(at)).toEqual(['0:U3.10', '0:U1.508', '0:U2.5 1:U2.300', '']);
	});

	it('a channel shift that would push a footprint past 512 moves it to a later universe, or is refused whole', () => {
		const near = fixture('Near', 4, [1, 505]);
		const mate = fixture('Mate', 4, [1, 506]);
		const inU2 = fixture('InU2', 4, [2, 1]);
		const small = fixture('Small', 1, [1, 100]);
		const { sm, pm } = plan(near, mate, inU2, small);
		const result = pm.shiftChannel([near, mate, small], 5);
		expect(result).toEqual({ ok: true, relocated: [near, mate] });
		// Two relocated fixtures never share the channels they land on.
		expect([near, mate, small].map(at)).toEqual(['0:U2.5', '0:U2.9', '0:U1.105']);
		sm.history.undo();
		expect([near, mate, small].map(at)).toEqual(['0:U1.505', '0:U1.506', '0:U1.100']);

		const huge = fixture('Huge', 600, [1, 1]);
		sm.add(huge);
		const refused = pm.shiftChannel([small, huge], 1);
		expect(refused).toEqual({
			ok: false,
			reason:
				'Shift refused: "Huge" (600 channels) would end past channel 512, and no universe after U1 has room for it'
		});
		expect([at(small), at(huge)]).toEqual(['0:U1.100', '0:U1.1']);
		expect(sm.history.canRedo()).toBe(true); // nothing was recorded over the redo list
	});
});

it('every patch step runs the show’s dirty mark, then the patch listeners, on execute, undo and redo', () => {
	const f = fixture('F', 1);
	const { sm, pm } = plan(f);
	const calls: string[] = [];
	sm.subscribeToChanges(() => calls.push('dirty'));
	const stop = pm.subscribe(() => calls.push('patch'));
	pm.setAddress(f, 1, 1);
	sm.history.undo();
	sm.history.redo();
	expect(calls.filter((c) => c === 'patch')).toHaveLength(3);
	stop();
	pm.invalidate();
	expect(calls.filter((c) => c === 'patch')).toHaveLength(3);
	expect(sm.files.isDirty).toBe(true);
	expect(calls.slice(0, 2)).toEqual(['dirty', 'patch']);
	const listener = vi.fn();
	pm.subscribe(listener);
	pm.setIdScheme('XY');
	expect(listener).toHaveBeenCalledOnce();
});
