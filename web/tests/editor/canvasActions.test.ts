// The canvas's actions on a real scene manager: the context menu's entries per selection, the Select
// submenu, Patch Next, the distribute picking with its hit filter and messages, and the scale check's
// derived values.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial, Object3D, Vector3 } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { MVRTruss } from '$lib/model/objects';
import { MVRClass } from '$lib/model/objects/organising';
import { MVRFixture, MVRFocusPoint } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { Rigged } from '$lib/engine';
import type { MenuItem } from '$lib/editor/toolbarGroups';
import { buildContextMenuItems, patchNext, type ContextMenuHandlers } from '$lib/editor/contextMenu';
import {
	DISTRIBUTE_MESSAGES,
	DistributePicking,
	distributeMissMessage,
	filterPickableHits,
	type PickClass
} from '$lib/editor/distributePicking';
import { exactFactor, previewSize, reviewChoice, sizeText } from '$lib/editor/scaleCheck';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => {
	editor?.dispose();
	for (const t of toastStore.toasts) toastStore.dismiss(t.id);
	vi.restoreAllMocks();
});

/** A fixture with a 0.3 m box body whose GDTF model child declares one mode of `channels` channels. */
function fixture(name: string, channels = 1, patch?: [number, number], spec = 'Spot.gdtf'): MVRFixture {
	const f = new MVRFixture(name);
	f.gdtfSpec = spec;
	f.gdtfMode = 'Std';
	const model = new Object3D();
	model.userData = { isGDTFFixture: true, fixtureData: { modes: [{ name: 'Std', channels }] } };
	f.add(model, new Mesh(new BoxGeometry(0.3, 0.3, 0.3), new MeshStandardMaterial()));
	if (patch) f.addresses = [{ break: 0, universe: patch[0], address: patch[1] }];
	return f;
}

function truss(name: string, x = 0, y = 0): MVRTruss {
	const t = new MVRTruss(name);
	t.length = 10;
	t.userData.quarvine = { length: 10, trussSource: 'parametric' };
	t.rebuildMesh();
	t.position.set(x, y, 0);
	return t;
}

function plan() {
	editor = makeEditor();
	const { sm } = editor;
	sm.settings.setAutoPatchOnAdd(false);
	const layer = new MVRLayer('Rig');
	sm.add(layer);
	return { sm, layer };
}

/** Entries as text: "label", "label ▸" for a submenu, "label (off)" when disabled, "—" for a rule. */
function texts(items: readonly MenuItem[]): string[] {
	return items.map((i) =>
		i.kind === 'separator' ? '—' : i.kind === 'submenu' ? `${i.label} ▸` : `${i.label}${i.disabled ? ' (off)' : ''}`
	);
}
const child = (items: readonly MenuItem[], label: string): MenuItem[] => {
	const found = items.find((i) => i.kind === 'submenu' && i.label === label);
	if (!found || found.kind !== 'submenu') throw new Error(`no submenu ${label}`);
	return found.children;
};
const run = (items: readonly MenuItem[], label: string) => {
	const found = items.find((i) => i.kind === 'action' && i.label === label);
	if (!found || found.kind !== 'action') throw new Error(`no entry ${label}`);
	found.onClick();
};

const ALL_HANDLERS: ContextMenuHandlers = {
	openObjectProperties: () => {},
	focusCamera: () => {},
	onGroupSelection: () => {},
	onArmDistributePick: () => {},
	onArmDistributeBetweenPick: () => {},
	onSwitchFixtureType: () => {}
};

describe('context menu entries', () => {
	it('follow the selection: nothing, one fixture, trusses only, grouped and rigged fixtures, missing handlers', () => {
		const { sm, layer } = plan();
		const [a, b, c] = [fixture('A'), fixture('B'), fixture('C')];
		const [t1, t2] = [truss('T1'), truss('T2', 0, 5)];
		layer.add(a, b, c, t1, t2);
		const g1 = sm.createGroup('G1', [a.uuid, b.uuid]);
		const menu = (selected: Object3D[], handlers = ALL_HANDLERS) =>
			texts(buildContextMenuItems(selected, sm, handlers));
		const tail = ['Select ▸', '—'];
		const fixtureEntries = ['Assign to Focus Point ▸', 'Patch Next', 'Switch Fixture Type…', 'Add to Group ▸'];
		const trussEntries = ['Attach to Truss ▸', 'Distribute on Truss ▸'];

		expect(menu([])).toEqual(['Focus Camera on Selection (off)', '—', ...tail, 'Deselect All (off)']);
		expect(menu([t1])).toEqual(['Focus Camera on Selection', 'Object Properties', '—', ...tail, 'Deselect All']);
		expect(menu([t1, t2])).toEqual(['Focus Camera on Selection', '—', ...tail, 'Deselect All']);
		expect(menu([c])).toEqual([
			'Focus Camera on Selection',
			'Object Properties',
			'—',
			...fixtureEntries,
			...trussEntries,
			'Detach from Truss (off)',
			'—',
			...tail,
			'Deselect All'
		]);
		// Two of one group: removed from it, regrouped, ungrouped; a rigged one can be detached.
		sm.riggingManager.attach(a, t1);
		expect(menu([a, b])).toEqual([
			'Focus Camera on Selection',
			'—',
			...fixtureEntries,
			'Remove from Group ▸',
			'Group Selection',
			'Ungroup',
			...trussEntries,
			'Detach from Truss',
			'—',
			...tail,
			'Deselect All'
		]);
		// One outside any group, or two groups: no Ungroup.
		expect(menu([a, c])).not.toContain('Ungroup');
		const g2 = sm.createGroup('G2', [c.uuid]);
		expect(menu([a, c])).not.toContain('Ungroup');
		expect(texts(child(buildContextMenuItems([a, c], sm, ALL_HANDLERS), 'Remove from Group'))).toEqual(['G1', 'G2']);
		expect(texts(child(buildContextMenuItems([a, c, b], sm, ALL_HANDLERS), 'Add to Group'))).toEqual([
			'New Group…',
			'G1',
			'G2'
		]);
		// Without handlers the entries that need them go; with one distribute handler only its entry stays.
		const bare = menu([a, b], { onArmDistributeBetweenPick: () => {} });
		expect(bare).not.toContain('Object Properties');
		expect(bare).not.toContain('Switch Fixture Type…');
		expect(bare).not.toContain('Group Selection');
		expect(
			texts(child(buildContextMenuItems([a], sm, { onArmDistributeBetweenPick: () => {} }), 'Distribute on Truss'))
		).toEqual(['Between Two Points']);
		expect(menu([a], {})).not.toContain('Distribute on Truss ▸');
		// No truss in the plan: neither truss submenu.
		layer.remove(t1, t2);
		expect(menu([c])).not.toContain('Attach to Truss ▸');
		expect(g2.uuid).not.toBe(g1.uuid);
	});

	it('act on the selected fixtures only: focus points, groups, rigging, patch', () => {
		const { sm, layer } = plan();
		const [a, b] = [fixture('A', 16), fixture('B', 16)];
		const t1 = truss('T1');
		const focus = new MVRFocusPoint('Centre');
		layer.add(a, b, t1, focus);
		let dirty = 0;
		sm.subscribeToChanges(() => (dirty += 1));
		const items = () => buildContextMenuItems([a, t1, b], sm, ALL_HANDLERS);

		expect(texts(child(items(), 'Assign to Focus Point'))).toEqual(['— None —', 'Centre']);
		run(child(items(), 'Assign to Focus Point'), 'Centre');
		expect([a.focus, b.focus, dirty]).toEqual([focus.uuid, focus.uuid, 1]);
		run(child(items(), 'Assign to Focus Point'), '— None —');
		expect([a.focus, b.focus]).toEqual([undefined, undefined]);

		run(child(items(), 'Attach to Truss'), 'T1');
		expect([(a as Rigged).rigging?.trussUuid, (b as Rigged).rigging?.trussUuid, (t1 as Rigged).rigging]).toEqual([
			t1.uuid,
			t1.uuid,
			undefined
		]);
		run(items(), 'Detach from Truss');
		expect([(a as Rigged).rigging, (b as Rigged).rigging]).toEqual([undefined, undefined]);

		sm.createGroup('Existing', []);
		run(child(items(), 'Add to Group'), 'New Group…');
		const made = sm.groupManager.getGroups().find((g) => g.name !== 'Existing');
		expect(made?.name).toBe(`Group ${sm.groupManager.getGroups().length}`);
		expect(sm.transform.getDisplayChildren(made!).map((o) => o.name)).toEqual(['A', 'B']);
		run(items(), 'Ungroup');
		expect(sm.groupManager.getGroups().map((g) => g.name)).toEqual(['Existing']);
	});

	it('Select: by layer, class and fixture type, all plan objects, none', () => {
		const { sm, layer } = plan();
		const other = new MVRLayer('Floor');
		sm.add(other);
		const lights = new MVRClass('Lights');
		sm.add(lights);
		const [a, b, c] = [fixture('A', 1, undefined, 'Spot.gdtf'), fixture('B', 1, undefined, 'Wash.gdtf'), fixture('C')];
		a.classing = lights.uuid;
		const t1 = truss('T1');
		layer.add(a, b, t1);
		const group = sm.createGroup('G', []);
		group.add(c);
		other.add(group);
		const select = () => child(buildContextMenuItems([], sm, {}), 'Select');
		expect(texts(select())).toEqual(['By Layer ▸', 'By Class ▸', 'By Fixture Type ▸', '—', 'All', 'None']);
		expect(texts(child(select(), 'By Fixture Type'))).toEqual(['Spot.gdtf', 'Wash.gdtf']);
		const names = () => sm.getSelectedObjects().map((o) => o.name);
		const cases: [string[], string, string[]][] = [
			[['By Layer'], 'Rig', ['A', 'B', 'T1']],
			[['By Layer'], 'Floor', ['G']],
			[['By Class'], 'Lights', ['A']],
			[['By Fixture Type'], 'Spot.gdtf', ['A', 'C']],
			[[], 'All', ['A', 'B', 'T1', 'G', 'C']],
			[[], 'None', []]
		];
		for (const [path, entry, expected] of cases) {
			let list = select();
			for (const step of path) list = child(list, step);
			run(list, entry);
			expect(names().sort(), `${path.join(' › ')} › ${entry}`).toEqual([...expected].sort());
		}
	});
});

describe('Patch Next', () => {
	const address = (f: MVRFixture) => (f.addresses[0] ? `${f.addresses[0].universe}.${f.addresses[0].address}` : '-');

	it('puts each fixture on the first run that holds its footprint, one undo step each, never overlapping', () => {
		type Case = [string, () => { others: MVRFixture[]; chosen: MVRFixture[] }, string[], string | null];
		const three = (first?: [number, number]) => [fixture('1', 16, first), fixture('2', 16), fixture('3', 16)];
		const cases: Case[] = [
			['an empty patch', () => ({ others: [], chosen: three() }), ['1.1', '1.17', '1.33'], '1/001'],
			// A 3-channel gap at 17–19 holds no 16-channel fixture: the second goes behind the fixture at 20.
			[
				'a narrow gap',
				() => ({ others: [fixture('X', 16, [1, 20])], chosen: three() }),
				['1.1', '1.36', '1.52'],
				'1/001'
			],
			[
				'universe 1 full',
				() => ({ others: [fixture('X', 512, [1, 1])], chosen: three() }),
				['2.1', '2.17', '2.33'],
				'2/001'
			],
			// From the first fixture's own address; its own channels there count as taken.
			['from the first address', () => ({ others: [], chosen: three([3, 100]) }), ['3.116', '3.132', '3.148'], '3/116'],
			['no room for the footprint anywhere', () => ({ others: [], chosen: [fixture('big', 600)] }), ['-'], null]
		];
		for (const [name, make, expected, start] of cases) {
			const { sm, layer } = plan();
			const { others, chosen } = make();
			layer.add(...others, ...chosen);
			const steps = sm.history.undoStack.length;
			patchNext([...chosen, truss('not a fixture')], sm);
			expect(chosen.map(address), name).toEqual(expected);
			expect(sm.patchManager.getCollisions(), name).toEqual([]);
			const patched = expected.filter((a) => a !== '-').length;
			expect(sm.history.undoStack.length - steps, name).toBe(patched);
			const toast = toastStore.toasts.at(-1);
			if (start)
				expect(toast, name).toMatchObject({
					variant: 'success',
					message: `Patched ${patched} fixtures starting at ${start}`
				});
			else expect(toast, name).toBeUndefined();
			sm.history.undo();
			expect(address(chosen.at(-1)!), `${name}: undo`).toBe('-');
			editor.dispose();
			for (const t of toastStore.toasts) toastStore.dismiss(t.id);
		}
	});

	it('says "fixture" for one', () => {
		const { sm, layer } = plan();
		const f = fixture('only', 4);
		layer.add(f);
		patchNext([f], sm);
		expect(toastStore.toasts.at(-1)?.message).toBe('Patched 1 fixture starting at 1/001');
	});
});

describe('distribute picking', () => {
	const hit = (name: string) => ({ object: Object.assign(new Object3D(), { name }), point: new Vector3() });

	it('hidden hits are looked through, a locked one stops the scan; each object is asked once', () => {
		const [near, hidden, pickable, locked, behind] = [
			hit('near'),
			hit('hidden'),
			hit('pickable'),
			hit('locked'),
			hit('behind')
		];
		const kinds: Record<string, PickClass> = { hidden: 'hidden', locked: 'locked' };
		const classify = vi.fn((o: Object3D) => kinds[o.name] ?? 'pickable');
		// Hits, the names kept, the blocker, and how many objects were classified.
		const cases: [(typeof near)[], string[], string | null, number][] = [
			[[near, hidden, pickable], ['near', 'pickable'], null, 3],
			[[hidden, near, hidden, locked, behind], ['near'], 'locked', 3],
			[[locked, near], [], 'locked', 1],
			[[], [], null, 0]
		];
		for (const [hits, kept, blocker, asked] of cases) {
			classify.mockClear();
			const result = filterPickableHits(hits, classify);
			expect([result.hits.map((h) => h.object.name), result.lockedBlocker?.name ?? null]).toEqual([kept, blocker]);
			expect(classify.mock.calls.length).toBe(asked);
		}
	});

	it('a miss names an imported truss without rig rails, and nothing else', () => {
		const imported = (rigable: boolean) => {
			const t = new MVRTruss('imported');
			t.userData.quarvine = { trussSource: 'mvr-geometry', rigable, length: 6 };
			const part = new Object3D();
			t.add(part);
			return { object: part, point: new Vector3() };
		};
		const parametric = { object: truss('T').children[0]!, point: new Vector3() };
		const cases: [Parameters<typeof distributeMissMessage>[0], string][] = [
			[[], DISTRIBUTE_MESSAGES.miss],
			[[hit('floor')], DISTRIBUTE_MESSAGES.miss],
			[[hit('floor'), imported(false)], DISTRIBUTE_MESSAGES.noRails],
			[[imported(true)], DISTRIBUTE_MESSAGES.miss],
			[[parametric, imported(false)], DISTRIBUTE_MESSAGES.miss]
		];
		for (const [hits, text] of cases) expect(distributeMissMessage(hits)).toBe(text);
	});

	/** Three fixtures below a 10 m truss along world x at the origin; the camera looks down -z. */
	function armedRig() {
		const { sm, layer } = plan();
		const t = truss('T1');
		const fixtures = [fixture('A'), fixture('B'), fixture('C')];
		fixtures.forEach((f, i) => f.position.set(i - 1, -3, 0));
		layer.add(t, ...fixtures);
		sm.selection.selectMultiple(fixtures);
		let distributed = 0;
		const picking = new DistributePicking({ sceneManager: sm, shapeChanged: () => (distributed += 1) }, () => 0);
		const canvas = editor.page.canvas;
		const listeners = canvas.parentElement!.listenerCount;
		const detach = picking.install(canvas.parentElement as unknown as HTMLElement, canvas as unknown as HTMLElement);
		/** A click at a truss-local x on the chord nearest the camera (y and z of 0.145), or at a client point. */
		const click = (at: number | { x: number; y: number }, target: unknown = canvas) => {
			sm.updateMatrixWorld(true);
			const p = typeof at === 'number' ? editor.clientOf(new Vector3(at, 0.145, 0.145)) : at;
			const event = { target, clientX: p.x, clientY: p.y, preventDefault: vi.fn(), stopPropagation: vi.fn() };
			canvas.parentElement!.dispatch('click', event);
			return event;
		};
		const xs = () =>
			fixtures.map((f) => {
				const r = (f as Rigged).rigging;
				return r ? r.localPosition.map((v) => Math.round(v * 1000) / 1000) : null;
			});
		const lastToast = () => toastStore.toasts.at(-1);
		const listenersLeft = () => canvas.parentElement!.listenerCount - listeners;
		return {
			sm,
			layer,
			t,
			fixtures,
			picking,
			click,
			xs,
			lastToast,
			detach,
			listenersLeft,
			distributed: () => distributed
		};
	}

	it('full length and between two points spread the selection on the picked chord; the click changes no selection', () => {
		const { sm, picking, click, xs, lastToast, distributed } = armedRig();
		picking.armFullLength();
		expect(lastToast()?.message).toBe(DISTRIBUTE_MESSAGES.armedFull);
		const event = click(2);
		expect([event.preventDefault.mock.calls.length, event.stopPropagation.mock.calls.length]).toEqual([1, 1]);
		expect(xs()).toEqual([
			[-2.5, 0.145, 0.145],
			[0, 0.145, 0.145],
			[2.5, 0.145, 0.145]
		]);
		expect([picking.armed, distributed(), sm.getSelectedObjects().map((o) => o.name)]).toEqual([
			false,
			1,
			['A', 'B', 'C']
		]);

		picking.armBetweenPoints();
		expect(lastToast()?.message).toBe(DISTRIBUTE_MESSAGES.armedBetween);
		click(-3);
		expect([lastToast()?.message, picking.firstDistributePoint?.xStart]).toEqual([
			DISTRIBUTE_MESSAGES.firstPoint,
			expect.closeTo(-3, 1)
		]);
		click(3);
		// The ray meets the tube's surface a little off the aimed x (perspective).
		expect(xs().map((p) => Math.round(p![0]! * 10) / 10 + 0)).toEqual([-3, 0, 3]);
		expect([picking.armed, distributed()]).toEqual([false, 2]);
		// Each distribution is one step.
		expect(sm.history.undoStack.map((c) => c.label).slice(-2)).toEqual(['Distribute on truss', 'Distribute on truss']);
	});

	it('ends with its message for a miss, a point on another truss, a locked object, a short span and an emptied selection', () => {
		const { sm, layer, picking, click, xs, lastToast, detach, listenersLeft } = armedRig();
		picking.armFullLength();
		click({ x: 5, y: 5 });
		expect([lastToast()?.message, picking.armed]).toEqual([DISTRIBUTE_MESSAGES.miss, false]);

		picking.armBetweenPoints();
		click(-0.2);
		click(0.2);
		expect(lastToast()).toMatchObject({
			variant: 'error',
			message: "Span too short: 3 fixtures don't fit between the two points"
		});
		expect(xs()).toEqual([null, null, null]);
		// The second point lies on another truss: a miss, and nothing moves.
		layer.add(truss('T2', 0, 2));
		sm.updateMatrixWorld(true);
		picking.armBetweenPoints();
		click(-3);
		click(editor.clientOf(new Vector3(3, 2.145, 0.145)));
		expect([lastToast()?.message, picking.armed, xs()]).toEqual([DISTRIBUTE_MESSAGES.miss, false, [null, null, null]]);

		// A wall in a locked layer in front of the truss stops the pick; hidden, it is looked through.
		const locked = new MVRLayer('Locked');
		sm.add(locked);
		const wall = new Mesh(new BoxGeometry(1, 1, 0.1), new MeshStandardMaterial());
		wall.position.set(2, 0.145, 2);
		locked.add(wall);
		sm.setLayerLocked(locked.uuid, true);
		picking.armFullLength();
		click(2);
		expect([lastToast()?.message, xs()[0]]).toEqual([DISTRIBUTE_MESSAGES.locked, null]);
		sm.setLayerVisibility(locked.uuid, false);
		picking.armFullLength();
		click(2);
		expect(xs()[0]).toEqual([-2.5, 0.145, 0.145]);

		sm.selection.selectMultiple([layer.children[0]!]);
		picking.armFullLength();
		click(2);
		expect(lastToast()?.message).toBe(DISTRIBUTE_MESSAGES.nothingToPlace);
		expect(listenersLeft()).toBe(2);
		detach();
		expect(listenersLeft()).toBe(0);
	});

	it('only a click on the canvas picks: one elsewhere ends the pick and goes on; a drag is no pick', () => {
		const { sm, picking, click, xs } = armedRig();
		picking.armFullLength();
		const onTab = click(2, { tagName: 'BUTTON' });
		expect([onTab.preventDefault.mock.calls.length, onTab.stopPropagation.mock.calls.length]).toEqual([0, 0]);
		expect([picking.armed, xs()[0]]).toEqual([false, null]);

		picking.armBetweenPoints();
		const at = editor.clientOf(new Vector3(2, 0.145, 0.145));
		sm.events.pointerDownX = at.x - 40;
		sm.events.pointerDownY = at.y;
		const drag = click(2);
		expect([drag.preventDefault.mock.calls.length, picking.armed, picking.firstDistributePoint]).toEqual([
			0,
			true,
			null
		]);
	});
});

describe('scale check values', () => {
	it('choice, preview, exact factor and size text', () => {
		const item = (extra: object) => ({ detectedMaxDim: 12000, ...extra });
		const choices: [object, string | undefined, string][] = [
			[{ suggestedUnit: 'cm' }, undefined, 'cm'],
			[{ suggestedUnit: 'cm' }, 'mm', 'mm'],
			[{ suggestedOverride: 0.0005 }, undefined, 'auto'],
			[{ suggestedUnit: 'mm', suggestedOverride: 0.0005 }, 'auto', 'auto'],
			[{}, 'auto', 'm'],
			[{}, undefined, 'm']
		];
		for (const [extra, chosen, expected] of choices)
			expect(reviewChoice(item(extra), chosen as never), JSON.stringify([extra, chosen])).toBe(expected);
		expect(previewSize(item({ suggestedOverride: 0.0005 }), 'auto')).toBeCloseTo(6, 9);
		expect(sizeText(previewSize(item({}), 'm'), 'en-US')).toBe('12,000 m');
		expect(sizeText(previewSize(item({}), 'mm'), 'en-US')).toBe('12.00 m');
		expect([sizeText(100, 'de-DE'), sizeText(1234567.4, 'de-DE')]).toEqual(['100 m', '1.234.567 m']);
		const factors: [string | undefined, number, number | null][] = [
			['2.4', 12000, 0.0002],
			['', 12000, null],
			[undefined, 12000, null],
			['-1', 12000, null],
			['0', 12000, null],
			['NaN', 12000, null],
			['2', 0, null]
		];
		for (const [typed, dim, expected] of factors) {
			const factor = exactFactor(typed, dim);
			if (expected === null) expect(factor, String(typed)).toBeNull();
			else expect(factor, String(typed)).toBeCloseTo(expected, 12);
		}
	});
});
