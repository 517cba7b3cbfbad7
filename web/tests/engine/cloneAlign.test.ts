// Clone, arrays, mirror and align on a real scene manager: world placements, true parents, names, the
// one undo step each, and align in rotated and scaled parents with exact undo.
import { afterEach, describe, expect, it } from 'vitest';
import { Box3, BoxGeometry, Mesh, MeshStandardMaterial, Quaternion, Vector3, type Object3D } from 'three';
import { AutoPatchCommand } from '$lib/engine/commands/AutoPatchCommand';
import { CloneManager } from '$lib/engine/edits/CloneManager';
import { MVRFixture } from '$lib/model/objects/kinds';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

const world = (o: Object3D) => o.getWorldPosition(new Vector3());
const rounded = (v: Vector3) => v.toArray().map((n) => Math.round(n * 1e6) / 1e6 + 0);

function boxAt(name: string, size: [number, number, number], at: [number, number, number]): MVRFixture {
	const f = new MVRFixture(name);
	f.add(new Mesh(new BoxGeometry(...size), new MeshStandardMaterial()));
	f.position.set(...at);
	return f;
}

function rig() {
	editor = makeEditor();
	const { sm } = editor;
	// The clone steps alone: copies are not patched on add here (that hook is checked with its own stand-in).
	sm.settings.setAutoPatchOnAdd(false);
	const A = layerNamed('A', sm);
	// A turned and scaled layer: its children's local frames differ from the world's.
	const T = layerNamed('T', sm);
	T.position.set(10, 0, 0);
	T.rotation.y = Math.PI / 3;
	T.scale.setScalar(2);
	sm.updateMatrixWorld();
	return { sm, A, T };
}

describe('clones', () => {
	it('duplicate: a cleared copy half a metre off under the same parent; its patch step stands before it', () => {
		const { sm, A } = rig();
		const f = fixtureAt('Spot', 2, 3, 4);
		f.addresses = [{ break: 0, universe: 1, address: 1 }];
		f.fixtureIDNumeric = 7;
		f.unitNumber = 3;
		A.add(f);
		sm.selection.selectObject(f);
		sm.cloneManager.duplicate();
		const [copy] = sm.getSelectedObjects() as MVRFixture[];
		expect([copy!.name, copy!.parent, rounded(world(copy!))]).toEqual(['Spot_copy', A, [2.5, 3, 4.5]]);
		expect([copy!.addresses, copy!.fixtureID, copy!.fixtureIDNumeric, copy!.unitNumber]).toEqual([[], '', 0, 0]);
		expect(f.addresses).toHaveLength(1);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Duplicate 1 object(s)']);
		sm.history.undo();
		expect(copy!.parent).toBeNull();
		sm.history.redo();
		expect(copy!.parent).toBe(A);

		// With an automatic patch on add, each copy's patch step comes first; one undo removes both copies.
		const cm = new CloneManager({
			...sm.cloneManager.options,
			onObjectAdded: (o) =>
				sm.history.do(
					new AutoPatchCommand(
						[
							{
								fixture: o as MVRFixture,
								oldAddresses: [],
								newAddress: { break: 0, universe: 1, address: 10 },
								oldFixtureID: '',
								oldFixtureIDNumeric: 0,
								oldUnitNumber: 0,
								newFixtureID: '8',
								newFixtureIDNumeric: 8,
								newUnitNumber: 1
							}
						],
						() => {}
					)
				)
		});
		sm.selection.selectMultiple([f, copy!]);
		cm.duplicate();
		expect(sm.history.undoStack.map((c) => c.label).slice(-3)).toEqual([
			'Auto-patch 1 fixture(s)',
			'Auto-patch 1 fixture(s)',
			'Duplicate 2 object(s)'
		]);
		const copies = sm.getSelectedObjects();
		sm.history.undo();
		expect(copies.map((c) => c.parent)).toEqual([null, null]);
	});

	it('copies of a held multi-selection go under the true parents, never the temporary group', () => {
		const { sm, A, T } = rig();
		const f = fixtureAt('f', 0, 0, 0);
		const g = fixtureAt('g', 1, 0, 0);
		A.add(f);
		T.add(g);
		sm.updateMatrixWorld();
		const gWorld = world(g);
		sm.selection.selectMultiple([f, g]);
		sm.cloneManager.duplicate();
		const [fc, gc] = sm.getSelectedObjects();
		// The copies are the new selection, held in a new temporary group, with the sources' parents as theirs.
		expect([fc, gc].map((c) => sm.transform.getTrueParent(c!))).toEqual([A, T]);
		expect(sm.history.undoStack[0]).toMatchObject({ parents: [A, T] });
		sm.clearSelection();
		expect(rounded(world(gc!))).toEqual(rounded(gWorld.add(new Vector3(0.5, 0, 0.5))));
		// The copy keeps the source's world orientation and scale.
		expect(gc!.getWorldQuaternion(new Quaternion()).angleTo(g.getWorldQuaternion(new Quaternion()))).toBeCloseTo(0, 6);
		expect(gc!.getWorldScale(new Vector3()).x).toBeCloseTo(2, 9);
	});

	it('clone on an axis moves by the selection size, at least half a metre; paste lands on the point', () => {
		const { sm, A } = rig();
		const narrow = boxAt('narrow', [0.2, 1, 1], [0, 0, 0]);
		const wide = boxAt('wide', [3, 1, 1], [0, 5, 0]);
		A.add(narrow, wide);
		const cases: [Object3D, number][] = [
			[narrow, 0.5],
			[wide, 3]
		];
		for (const [source, offset] of cases) {
			sm.selection.selectObject(source);
			sm.cloneManager.cloneOnAxis('x');
			expect(world(sm.getSelectedObjects()[0]!).x - world(source).x).toBeCloseTo(offset, 9);
		}
		sm.selection.selectMultiple([narrow, wide]);
		sm.selection.copySelection();
		sm.clearSelection();
		A.remove(narrow);
		sm.cloneManager.pasteAtPosition(sm.selection.getClipboard(), new Vector3(10, 0, -4));
		const [p1, p2] = sm.getSelectedObjects();
		// The copies keep their arrangement and heights, centred on the point; the deleted source's copy goes to the scene.
		expect([rounded(world(p1!)), rounded(world(p2!))]).toEqual([
			[10, 0, -4],
			[10, 5, -4]
		]);
		expect([p1, p2].map((c) => sm.transform.getTrueParent(c!))).toEqual([sm, A]);
	});

	it('linear array: copies by step, every source per step, one step with its label', () => {
		const { sm, A } = rig();
		const a = fixtureAt('a', 0, 0, 0);
		const b = fixtureAt('b', 0, 2, 0);
		A.add(a, b);
		sm.selection.selectMultiple([a, b]);
		sm.cloneManager.linearArray('x', 3, 1);
		const clones = sm.transform.getDisplayChildren(A).filter((c) => c !== a && c !== b);
		expect(clones.map((c) => c.name)).toEqual(['a_1', 'b_1', 'a_2', 'b_2']);
		expect(clones.map((c) => rounded(world(c)))).toEqual([
			[1, 0, 0],
			[1, 2, 0],
			[2, 0, 0],
			[2, 2, 0]
		]);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Linear array (4 copies)']);
		expect(sm.getSelectedObjects()).toEqual([a, b]);
		sm.history.undo();
		expect(sm.transform.getDisplayChildren(A)).toEqual([a, b]);
		sm.selection.selectObject(a);
		sm.cloneManager.linearArray('x', 1, 1);
		expect(sm.history.canUndo()).toBe(false);
	});

	it('arc array: copies along the circle without turning; a full turn spreads them, count 2 lands on the end angle', () => {
		const { sm, T } = rig();
		const s = fixtureAt('s', 0, 0, 0);
		T.add(s);
		sm.updateMatrixWorld();
		const origin = world(s);
		const turned = s.getWorldQuaternion(new Quaternion());
		sm.selection.selectObject(s);
		sm.cloneManager.arcArray('xz', 4, 2, 0, 2 * Math.PI);
		const clones = T.children.slice(1);
		expect(clones.map((c) => c.name)).toEqual(['s_arc1', 's_arc2', 's_arc3']);
		// The source sits at angle 0 of its circle (at +z from the centre); a full turn of 4 puts the
		// copies at 90°, 180° and 270°, none on the source.
		const centre = origin.clone().sub(new Vector3(0, 0, 2));
		const at = (deg: number) => {
			const t = (deg * Math.PI) / 180;
			return rounded(centre.clone().add(new Vector3(2 * Math.sin(t), 0, 2 * Math.cos(t))));
		};
		expect(clones.map((c) => rounded(world(c)))).toEqual([at(90), at(180), at(270)]);
		for (const c of clones) expect(c.getWorldQuaternion(new Quaternion()).angleTo(turned)).toBeCloseTo(0, 6);
		expect(sm.history.undoStack.at(-1)!.label).toBe('Arc array (3 copies)');

		sm.cloneManager.arcArray('xy', 2, 1, 0, Math.PI / 2);
		const [only] = T.children.slice(4);
		expect(rounded(world(only!))).toEqual(rounded(origin.clone().add(new Vector3(-1, 1, 0))));

		// A turn from −360° to 0° is full as well; 3 of 360° in the other direction.
		sm.selection.selectObject(s);
		sm.cloneManager.arcArray('xz', 3, 2, 0, -2 * Math.PI);
		expect(T.children.slice(5).map((c) => rounded(world(c)))).toEqual([at(-120), at(-240)]);
	});

	it('mirror: the copy lands across the box face or centre, unturned', () => {
		const { sm, A } = rig();
		const left = boxAt('left', [1, 1, 1], [1.5, 0, 0]);
		const right = boxAt('right', [1, 1, 1], [2.5, 0, 0]);
		left.rotation.z = 0.4;
		A.add(left, right);
		sm.updateMatrixWorld();
		// right's box spans x = 2 … 3.
		sm.selection.selectMultiple([right]);
		expect(sm.cloneManager.mirror('extremity', 'x+')).toBe(1);
		expect(rounded(world(A.children.at(-1)!))).toEqual([3.5, 0, 0]);
		expect(sm.cloneManager.mirror('center', 'x+')).toBe(1);
		expect(rounded(world(A.children.at(-1)!))).toEqual([2.5, 0, 0]);
		sm.selection.selectObject(left);
		sm.cloneManager.mirror('extremity', 'x-');
		const copy = A.children.at(-1)!;
		expect(copy.name).toBe('left_mirror');
		expect(copy.rotation.z).toBeCloseTo(0.4, 9);
		sm.clearSelection();
		expect(sm.cloneManager.mirror('center', 'y+')).toBe(0);
		expect(sm.history.undoStack.at(-1)!.label).toBe('Mirror (1 copies)');
	});
});

describe('align', () => {
	it('lines boxes up on the target and undoes exactly, also in turned and scaled parents', () => {
		const { sm, A, T } = rig();
		const low = boxAt('low', [1, 1, 1], [0, 0, 0]);
		const tall = boxAt('tall', [1, 3, 1], [4, 0, 0]);
		T.add(low);
		A.add(tall);
		sm.updateMatrixWorld();
		sm.selection.selectMultiple([low, tall]);
		// The selection was turned with the gizmo before the step: its temporary group is no plain frame.
		const group = sm.transform.getTransformGroup()!;
		group.rotation.x = Math.PI / 2;
		group.updateMatrixWorld(true);
		const objects = [low, tall];
		const before = objects.map(world);
		const top = (o: Object3D) => new Box3().setFromObject(o).max.y;
		const target = Math.max(...objects.map(top));
		expect(top(tall)).toBeLessThan(target - 0.5);
		sm.align('y', 'max');
		expect(sm.history.undoStack.at(-1)!.label).toBe('Align max Y');
		objects.forEach((o, i) => {
			expect(top(o)).toBeCloseTo(target, 9);
			// Only the world y moved.
			expect(world(o).x).toBeCloseTo(before[i]!.x, 9);
			expect(world(o).z).toBeCloseTo(before[i]!.z, 9);
		});
		// The temporary group that held them during the step is gone; undo still lands exactly.
		sm.clearSelection();
		sm.history.undo();
		expect(world(low).distanceTo(before[0]!)).toBeLessThan(1e-9);
		expect(world(tall).distanceTo(before[1]!)).toBeLessThan(1e-9);
		sm.history.redo();
		expect(top(tall)).toBeCloseTo(target, 9);
	});

	it('centre on x: the example of two boxes, and one object makes no step', () => {
		const { sm, A } = rig();
		const first = boxAt('first', [2, 1, 1], [1, 0, 0]);
		const second = boxAt('second', [1, 1, 1], [4.5, 0, 0]);
		A.add(first, second);
		sm.updateMatrixWorld();
		sm.selection.selectMultiple([first, second]);
		sm.align('x', 'center');
		sm.clearSelection();
		expect([world(first).x, world(second).x]).toEqual([2.5, 2.5]);
		sm.selection.selectObject(first);
		sm.align('x', 'min');
		expect(sm.history.undoStack).toHaveLength(1);
	});
});
