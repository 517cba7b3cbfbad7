// Rigging on trusses on a real scene manager: hanging keeps the truss-local pose, the gizmo slides a
// rigged fixture only along its truss within the length, a moved truss carries its fixtures, the two
// distributions with their points, overflow and undo, and chord picking and the hover highlight.
import { afterEach, describe, expect, it } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial, Vector3, type Object3D } from 'three';
import { MVRTruss } from '$lib/model/objects';
import { MVRFixture } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { Rigged } from '$lib/engine/rigging/RiggingManager';
import { ChordHighlighter, pickChord, resolveDistributePick, pickPointOnTruss } from '$lib/engine/rigging/trussChords';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

const r6 = (n: number) => Math.round(n * 1e6) / 1e6 + 0;
const world = (o: Object3D) => o.getWorldPosition(new Vector3()).toArray().map(r6);
/** An object's x in the truss's frame. */
const localX = (truss: Object3D, o: Object3D) =>
	r6(o.getWorldPosition(new Vector3()).applyMatrix4(truss.matrixWorld.clone().invert()).x);

/** A box fixture 1 m long along world Z (the axis of the truss below). */
function box(name: string, x: number, y = 0, z = 0): MVRFixture {
	const f = new MVRFixture(name);
	f.add(new Mesh(new BoxGeometry(0.3, 0.3, 1), new MeshStandardMaterial()));
	f.position.set(x, y, z);
	return f;
}

/** A 10 m truss at (0, 5, 0), turned a quarter about Y, and fixtures on a layer that is moved too. */
function rig(...fixtures: MVRFixture[]) {
	editor = makeEditor();
	const { sm } = editor;
	sm.settings.setAutoPatchOnAdd(false);
	const layer = new MVRLayer('Rig');
	layer.position.set(1, 0, 0);
	sm.add(layer);
	const truss = new MVRTruss('T1');
	truss.length = 10;
	truss.rebuildMesh();
	truss.position.set(0, 5, 0);
	truss.rotation.y = Math.PI / 2;
	layer.add(truss);
	if (fixtures.length) layer.add(...fixtures);
	sm.updateMatrixWorld(true);
	return { sm, layer, truss, rm: sm.riggingManager };
}

describe('hanging and sliding', () => {
	it('the gizmo slides a rigged fixture along its truss, within the length, back onto its line', () => {
		const f = box('F', 0, 4.5, 0);
		const { sm, truss, rm } = rig(f);
		rm.attach(f, truss);
		const record = (f as Rigged).rigging!;
		expect(record.trussUuid).toBe(truss.uuid);
		expect(record.localPosition.map(r6)).toEqual([0, -0.5, 0]);
		// Moves in world space as a gizmo drag step would make them, then the scene manager's answer.
		const cases: [string, (o: Object3D) => void, number[]][] = [
			// The truss's x runs along world -Z here.
			['20 m along the truss stops at its end', (o) => (o.position.z -= 20), [1, 4.5, -5]],
			['sideways snaps back onto the line', (o) => (o.position.x += 3), [1, 4.5, -5]],
			['a turn is undone', (o) => (o.rotation.x = 1), [1, 4.5, -5]],
			['back along it within the length', (o) => (o.position.z += 7), [1, 4.5, 2]]
		];
		for (const [name, move, expected] of cases) {
			move(f);
			f.updateMatrixWorld(true);
			sm.gizmo.handleTransformChange([f]);
			expect(world(f), name).toEqual(expected);
		}
		expect(r6(f.rotation.x)).toBe(0);
	});

	it('a truss moved with the gizmo carries its fixtures; moved another way it does not until the next sync', () => {
		const a = box('A', 0, 4.5, 2);
		const free = box('Free', 0, 0, 0);
		const { sm, truss, rm } = rig(a, free);
		rm.attach(a, truss);
		truss.position.y = 7;
		truss.updateMatrixWorld(true);
		expect(world(a)).toEqual([1, 4.5, 2]);
		sm.gizmo.handleTransformChange([truss]);
		expect(world(a)).toEqual([1, 6.5, 2]);
		expect(world(free)).toEqual([1, 0, 0]);
		expect(rm.getRiggedFixtures(truss.uuid)).toEqual([a]);
		// A removed truss frees what hung on it.
		rm.handleObjectRemoved(truss);
		expect([(a as Rigged).rigging, rm.getRiggedFixtures(truss.uuid)]).toEqual([undefined, []]);
	});

	it('after a load, records in either vector form are placed and a damaged one leaves its object alone', () => {
		const arrays = box('Arrays', 0, 0, 0);
		const objects = box('Objects', 0, 0, 0);
		const damaged = box('Damaged', 7, 7, 7);
		const { truss, rm } = rig(arrays, objects, damaged);
		const set = (o: MVRFixture, rigging: unknown) => ((o as unknown as { rigging: unknown }).rigging = rigging);
		set(arrays, { trussUuid: truss.uuid, localPosition: [2, -0.5, 0], localRotation: [0, 0, 0] });
		set(objects, {
			trussUuid: truss.uuid,
			localPosition: { x: -2, y: -0.5, z: 0 },
			localRotation: { x: 0, y: 0, z: 0 }
		});
		set(damaged, { trussUuid: truss.uuid, localPosition: 'left', localRotation: null });
		rm.rebuildIndex();
		expect([arrays, objects, damaged].map(world)).toEqual([
			[1, 4.5, -2],
			[1, 4.5, 2],
			[8, 7, 7]
		]);
		expect(rm.getRiggedFixtures(truss.uuid)).toHaveLength(3);
		expect([rm.slideFromWorld(objects), rm.slideFromWorld(damaged)]).toEqual([true, false]);
		expect((objects as Rigged).rigging!.localPosition.map(r6)).toEqual([-2, -0.5, 0]);
	});
});

describe('distribute', () => {
	it('full length: points -3, -1, 1, 3 on a 10 m truss, 0 for one; 3 m when the truss gives no length', () => {
		const fs = [box('A', 0, 0, 3), box('B', 0, 0, -3), box('C', 0, 0, 1), box('D', 0, 0, 1)];
		const { sm, truss } = rig(...fs);
		sm.selection.selectMultiple([...fs, truss]);
		expect(sm.cloneManager.distributeOnTruss(truss, { y: -0.145, z: 0.145 })).toBe(4);
		sm.clearSelection();
		// Ordered along the truss (x runs along world -Z); C and D tie and keep the selection order.
		expect([fs[0], fs[2], fs[3], fs[1]].map((f) => localX(truss, f!))).toEqual([-3, -1, 1, 3]);
		expect((fs[0] as Rigged).rigging!.localPosition.map(r6)).toEqual([-3, -0.145, 0.145]);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Distribute on truss']);

		const cases: [Record<string, unknown>, number[]][] = [
			[{ quarvine: { length: 10 } }, [0]],
			[{}, [0]],
			[{ trussLength: 4 }, [0]]
		];
		for (const [userData, expected] of cases) {
			truss.userData = userData;
			sm.selection.selectObject(fs[0]!);
			sm.cloneManager.distributeOnTruss(truss);
			expect([localX(truss, fs[0]!)]).toEqual(expected);
		}
		truss.userData = {};
		sm.selection.selectMultiple([fs[0]!, fs[1]!]);
		sm.cloneManager.distributeOnTruss(truss);
		sm.clearSelection();
		expect([localX(truss, fs[0]!), localX(truss, fs[1]!)]).toEqual([-0.5, 0.5]);
	});

	it('between two points: ends on the points, overflow changes nothing, undo restores rigs and free poses', () => {
		const fs = [1, 2, 3, 4, 5].map((i) => box(`F${i}`, 0, 0, -i));
		const { sm, truss, layer, rm } = rig(...fs);
		const other = new MVRTruss('T2');
		other.position.set(0, 3, 0);
		layer.add(other);
		sm.updateMatrixWorld(true);
		rm.attach(fs[0]!, other);
		const oldRig = structuredClone((fs[0] as Rigged).rigging);
		const before = fs.map(world);

		sm.selection.selectMultiple(fs);
		expect(sm.cloneManager.distributeBetweenOnTruss(truss, 2, -2)).toEqual({
			distributed: 0,
			overflow: true,
			attempted: 5
		});
		expect([fs.map(world), sm.history.undoStack.length]).toEqual([before, 0]);

		sm.selection.selectMultiple(fs.slice(0, 3));
		expect(sm.cloneManager.distributeBetweenOnTruss(truss, 2, -2)).toEqual({
			distributed: 3,
			overflow: false,
			attempted: 3
		});
		sm.clearSelection();
		expect(fs.slice(0, 3).map((f) => localX(truss, f))).toEqual([-2, 0, 2]);
		sm.history.undo();
		expect((fs[0] as Rigged).rigging).toEqual(oldRig);
		expect(rm.getRiggedFixtures(other.uuid)).toEqual([fs[0]]);
		expect(rm.getRiggedFixtures(truss.uuid)).toEqual([]);
		expect([(fs[1] as Rigged).rigging, world(fs[1]!), world(fs[2]!)]).toEqual([undefined, before[1], before[2]]);
		expect(world(fs[0]!)).toEqual(before[0]);
	});
});

describe('chords', () => {
	it('a panel click picks the nearest chord; a truss without rails gives none; hover shows a hidden rail', () => {
		const { truss } = rig();
		const meshes: Mesh[] = [];
		truss.traverse((o) => (o as Mesh).isMesh && meshes.push(o as Mesh));
		const panel = meshes.find((m) => m.userData.trussPart === 'panel')!;
		const worldOf = (p: Vector3) => p.clone().applyMatrix4(truss.matrixWorld);
		// Near the chord at (+y, +z) of the F34 section.
		const hit = { object: panel, point: worldOf(new Vector3(1, 0.1, 0.12)) };
		const pick = pickChord(hit)!;
		expect([r6(pick.chordOffset.y), r6(pick.chordOffset.z)]).toEqual([0.145, 0.145]);
		expect(resolveDistributePick([{ object: truss, point: hit.point }, hit])).toMatchObject({
			kind: 'distribute',
			truss
		});
		expect(pickPointOnTruss([hit], truss)).toBeCloseTo(1, 9);

		truss.userData.quarvine = { trussSource: 'mvr-geometry', rigable: false, length: 10 };
		expect([pickChord(hit), resolveDistributePick([hit])]).toEqual([undefined, { kind: 'cancel' }]);

		const rail = new Mesh(new BoxGeometry(), new MeshStandardMaterial({ transparent: true, opacity: 0 }));
		const lit = new ChordHighlighter();
		lit.hover(rail);
		const m = rail.material;
		expect([m.opacity, m.emissive.getHex()]).toEqual([0.6, 0x4488ff]);
		lit.hover(null);
		expect([m.opacity, m.emissive.getHex()]).toEqual([0, 0]);
	});
});
