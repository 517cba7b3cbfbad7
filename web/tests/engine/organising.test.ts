import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { MVRFixture, MVRTruss } from '$lib/model/objects';
import type { SceneManager } from '$lib/engine/SceneManager';
import { GroupManager } from '$lib/engine/organise/GroupManager';
import { makeSceneManager } from '../support/scene';
import { holdSelection } from '../support/heldSelection';

let sm: SceneManager;
let dirty: number;

beforeEach(() => {
	({ sm } = makeSceneManager());
	dirty = 0;
	sm.subscribeToChanges(() => (dirty += 1));
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	for (const t of toastStore.toasts) toastStore.dismiss(t.id);
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

const names = (list: readonly Object3D[]) => list.map((o) => o.name);
function fixtureIn(parent: Object3D, name: string, x = 0): MVRFixture {
	const f = new MVRFixture(name);
	f.position.x = x;
	parent.add(f);
	return f;
}

describe('layers', () => {
	it('makes the first layer active and keeps it when more come; deleting it passes to the first left', () => {
		vi.spyOn(Date, 'now').mockReturnValue(1700000000123);
		const a = sm.createLayer('A');
		const b = sm.createLayer('', '');
		expect(b.name).toBe('Layer_1700000000123');
		expect(b.userData.layerColor).toMatch(/^#[0-9a-f]{6}$/);
		expect(sm.layerManager.getActiveLayer()).toBe(a);
		fixtureIn(a, 'gone');
		const removed: Object3D[][] = [];
		sm.config.onObjectsRemoved = (objects) => removed.push(objects);
		sm.deleteLayer(a.uuid);
		expect(sm.layerManager.getActiveLayerId()).toBe(b.uuid);
		expect(sm.getObjectByName('gone')).toBeUndefined();
		expect(removed).toEqual([[a]]);
		sm.deleteLayer('nothing');
		expect(dirty).toBe(4);
	});

	it('locks, hides and drops locked objects from the selection', () => {
		const a = sm.createLayer('A');
		const group = sm.createGroup('G', []);
		const inGroup = fixtureIn(group, 'deep');
		const free = fixtureIn(sm, 'free');
		sm.selection.selectMultiple([inGroup, free]);
		sm.setLayerLocked(a.uuid, true);
		expect(sm.layerManager.isInLockedLayer(inGroup)).toBe(true);
		expect(sm.getSelectedObjects()).toEqual([free]);
		group.visible = false;
		expect(sm.layerManager.isEffectivelyHidden(inGroup)).toBe(true);
		sm.layerManager.initFromScene();
		expect(sm.layerManager.getActiveLayer()).toBe(a);
		sm.layerManager.setActiveLayer('stale');
		sm.layerManager.initFromScene();
		expect(sm.layerManager.getActiveLayerId()).toBe(a.uuid);
	});
});

describe('classes and positions', () => {
	it('cycles the palette by count and shows hidden members again when their class is deleted', () => {
		const classes = Array.from({ length: 7 }, (_, i) => sm.createClass(`C${i}`));
		expect(classes.map((c) => c.userData.classColor)).toEqual([
			'#4f8ef7',
			'#f74f4f',
			'#4ff77a',
			'#f7c44f',
			'#c44ff7',
			'#4ff7f7',
			'#4f8ef7'
		]);
		const layer = sm.createLayer('L');
		const member = fixtureIn(layer, 'm');
		const other = fixtureIn(layer, 'o');
		member.classing = classes[0]!.uuid;
		other.visible = false;
		sm.setClassVisibility(classes[0]!.uuid, false);
		expect([member.visible, sm.classManager.isVisible(classes[0]!.uuid)]).toEqual([false, false]);
		sm.deleteClass(classes[0]!.uuid);
		expect([member.classing, member.visible, other.visible]).toEqual([undefined, true, false]);
		expect(sm.classManager.isVisible('none')).toBe(true);
	});

	it('creates one position per trimmed truss name and assigns it', () => {
		const layer = sm.createLayer('L');
		const t1 = MVRTruss.build({ name: 'Truss A' });
		const t2 = MVRTruss.build({ name: '  Truss A  ' });
		const t3 = MVRTruss.build({ name: ' ' });
		layer.add(t1, t2, t3);
		expect(sm.autoCreatePositionsFromTrusses()).toEqual({ created: 1, assigned: 2 });
		expect(sm.autoCreatePositionsFromTrusses()).toEqual({ created: 0, assigned: 2 });
		const [position] = sm.positionsList;
		expect([position!.name, t1.mvrPosition, t2.mvrPosition, t3.mvrPosition]).toEqual([
			'Truss A',
			position!.uuid,
			position!.uuid,
			undefined
		]);
		sm.deletePosition(position!.uuid);
		expect([t1.mvrPosition, sm.positionsList.length]).toEqual([undefined, 0]);
	});
});

describe('groups', () => {
	it.each<[string, 'A' | 'B' | 'C' | null, string | null]>([
		['in the same layer', 'A', null],
		['across layers, B active', 'B', '1 object moved to layer "B"'],
		['across layers, C active', 'C', '2 objects moved to layer "C"'],
		['across layers, none active', null, '2 objects moved outside any layer — set an active layer first']
	])('groups members %s', (_case, active, notice) => {
		const layers = { A: sm.createLayer('A'), B: sm.createLayer('B'), C: sm.createLayer('C') };
		const a1 = fixtureIn(layers.A, 'a1');
		const a2 = fixtureIn(layers.A, 'a2', 2);
		const b1 = fixtureIn(layers.B, 'b1', 3);
		const members = _case === 'in the same layer' ? [a1, a2] : [a1, b1];
		sm.layerManager.setActiveLayer(active ? layers[active].uuid : null);
		const group = sm.createGroup(
			'G',
			members.map((m) => m.uuid)
		);
		const host = _case === 'in the same layer' ? layers.A : active ? layers[active] : sm;
		expect(group.parent).toBe(host);
		expect(names(group.children)).toEqual(names(members));
		expect(members[1]!.getWorldPosition(members[1]!.position.clone()).x).toBeCloseTo(members[1]!.name === 'b1' ? 3 : 2);
		expect(toastStore.toasts.map((t) => t.message)).toEqual(notice ? [notice] : []);
	});

	it('regroups, removes to the layer and ungroups, dissolving emptied groups', () => {
		const layer = sm.createLayer('L');
		const [a, b, c] = ['a', 'b', 'c'].map((n, i) => fixtureIn(layer, n, i));
		const outer = sm.createGroup('Outer', [a!.uuid, b!.uuid]);
		const inner = sm.createGroup('Inner', [a!.uuid, b!.uuid]);
		// All members of Outer went to Inner, which Outer held: Outer is empty and gone.
		expect(inner.parent).toBe(layer);
		expect(outer.parent).toBeNull();
		const nest = sm.createGroup('Nest', [c!.uuid]);
		sm.addToGroup(inner.uuid, [nest.uuid]);
		expect(nest.parent).toBe(inner);
		sm.removeFromGroup(nest.uuid, [c!.uuid]);
		expect([c!.parent, nest.parent]).toEqual([layer, null]);
		expect(names(sm.groupManager.getGroups())).toEqual(['Inner']);
		expect(sm.groupManager.getGroupForObject(a!.uuid)).toBe(inner);
		const members = sm.ungroup(inner.uuid);
		expect(names(members)).toEqual(['a', 'b']);
		expect(sm.getSelectedObjects()).toEqual(members);
		expect([sm.transform.getTrueParent(a!), inner.parent]).toEqual([layer, null]);
		expect(sm.ungroup('nothing')).toEqual([]);
	});

	it('refuses to put a group inside itself or inside its own members', () => {
		const layer = sm.createLayer('L');
		const a = fixtureIn(layer, 'a');
		const outer = sm.createGroup('Outer', [a.uuid]);
		const inner = sm.createGroup('Inner', []);
		sm.addToGroup(outer.uuid, [inner.uuid]);
		expect(sm.addToGroup(inner.uuid, [outer.uuid, inner.uuid])).toEqual([]);
		expect(inner.parent).toBe(outer);
		expect(outer.parent).toBe(layer);
		expect(names(sm.groupManager.getGroups())).toEqual(['Outer', 'Inner']);
	});

	it('sees objects held by a multi-selection under their true parents', () => {
		const layer = sm.createLayer('L');
		const [a, b] = ['a', 'b'].map((n, i) => fixtureIn(layer, n, i + 1));
		const group = sm.createGroup('G', [a!.uuid, b!.uuid]);
		holdSelection(sm, [a!, b!]);
		const transform = sm.transform;
		const groups = new GroupManager(sm, transform.getTrueParent, transform.getDisplayChildren);
		expect(groups.getGroupForObject(a!.uuid)).toBe(group);
		expect(groups.getGroups()).toEqual([group]);
		expect(names(groups.removeFromGroup(group.uuid, [a!]))).toEqual(['a']);
		expect(a!.parent).toBe(layer);
		expect(a!.getWorldPosition(a!.position.clone()).x).toBeCloseTo(1);
	});
});
