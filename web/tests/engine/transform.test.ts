// The gizmo and the temporary group: world poses kept through gathering and release, true parents and
// display children in every walk, drags through the canvas's events, and what marks the show changed.
import { afterEach, describe, expect, it } from 'vitest';
import { Matrix4, Vector3, type Object3D } from 'three';
import { MVRGroupObject } from '$lib/model/objects/organising';
import { collectGroups, findEnclosingLayer } from '$lib/model/tree';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

const world = (o: Object3D) => o.getWorldPosition(new Vector3());

function expectSameMatrix(a: Matrix4, b: Matrix4) {
	a.elements.forEach((v, i) => expect(v).toBeCloseTo(b.elements[i]!, 9));
}

/** p in layer A; q in layer B, which is turned a quarter about Y and scaled 2 (q's world origin is (0, 0, -2)). */
function rig() {
	editor = makeEditor();
	const { sm } = editor;
	const A = layerNamed('A', sm);
	const B = layerNamed('B', sm);
	B.rotation.y = Math.PI / 2;
	B.scale.setScalar(2);
	const p = fixtureAt('p', 2, 0, 0);
	const q = fixtureAt('q', 1, 0, 0);
	const r = fixtureAt('r', -6, 6, 0);
	A.add(p, r);
	B.add(q);
	sm.updateMatrixWorld();
	return { sm, A, B, p, q, r };
}

/** The plan as a save walks it: each object's uuid with its parent's name, depth first. */
function planWalk(sm: Editor['sm']): string[] {
	const out: string[] = [];
	const visit = (node: Object3D) => {
		for (const child of sm.transform.getDisplayChildren(node)) {
			if (!child.type.startsWith('MVR')) continue;
			out.push(`${sm.transform.getTrueParent(child).name || 'scene'}/${child.name}`);
			visit(child);
		}
	};
	visit(sm);
	return out.sort();
}

describe('the temporary group', () => {
	it('gathers around the centre of the origins and releases into the true parents with the new world poses', () => {
		const { sm, A, B, p, q, r } = rig();
		const before = [p.matrixWorld.clone(), q.matrixWorld.clone()];
		const walkBefore = planWalk(sm);
		sm.selection.selectMultiple([p, q]);
		const group = sm.transform.getTransformGroup()!;
		expect(group.name).toBe('TransformGroup');
		expect(p.parent).toBe(group);
		expect(world(group).distanceTo(new Vector3(1, 0, -1))).toBeLessThan(1e-12);
		sm.updateMatrixWorld();
		expectSameMatrix(p.matrixWorld, before[0]!);
		expectSameMatrix(q.matrixWorld, before[1]!);

		// Every walk sees the held objects under their layers and never the group, nor does the count.
		expect(planWalk(sm)).toEqual(walkBefore);
		expect(sm.getSceneObjectCount()).toBe(2);
		expect(sm.transform.getDisplayChildren(sm)).not.toContain(group);
		expect(findEnclosingLayer(q, sm.transform.getTrueParent)).toBe(B);
		const inner = new MVRGroupObject('inner');
		A.add(inner);
		expect(collectGroups(sm.transform.getDisplayChildren(sm), sm.transform.getDisplayChildren)).toEqual([inner]);

		group.position.x += 1;
		group.updateMatrixWorld(true);
		sm.clearSelection();
		expect(sm.transform.getTransformGroup()).toBeNull();
		expect(sm.getObjectByName('TransformGroup')).toBeUndefined();
		expect([p.parent, q.parent]).toEqual([A, B]);
		// Back at its place among its layer's children, the one added meanwhile after it.
		expect(A.children).toEqual([p, r, inner]);
		expect(world(p).x).toBeCloseTo(3, 9);
		expect(
			world(q)
				.toArray()
				.map((v) => Math.round(v * 1e9) / 1e9)
		).toEqual([1, 0, -2]);
		// q's frame inside its scaled layer is back to layer units.
		expect(q.position.x).toBeCloseTo(1, 9);
		expect(q.position.z).toBeCloseTo(0.5, 9);
	});

	it('selecting objects one after another never reorders their layer, held or released', () => {
		editor = makeEditor();
		const { sm } = editor;
		const layer = layerNamed('Row', sm);
		const spots = ['a', 'b', 'c', 'd', 'e'].map((n, i) => fixtureAt(n, i, 0, 0));
		layer.add(...spots);
		const names = () => sm.transform.getDisplayChildren(layer).map((o) => o.name);
		for (const picked of [spots[1]!, spots[2]!, spots[3]!]) {
			sm.selection.handleClick(picked, true, false);
			expect(names()).toEqual(['a', 'b', 'c', 'd', 'e']);
		}
		sm.selection.handleClick(spots[2]!, true, false);
		expect(names()).toEqual(['a', 'b', 'c', 'd', 'e']);
		sm.clearSelection();
		expect(layer.children.map((o) => o.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
	});

	it('keeps the group for the same set in another order and gathers afresh when the set changes', () => {
		const { sm, p, q, r } = rig();
		sm.selection.selectMultiple([p, q]);
		const group = sm.transform.getTransformGroup()!;
		group.rotation.y = 0.3;
		sm.selection.selectMultiple([q, p]);
		expect(sm.transform.getTransformGroup()).toBe(group);
		expect(group.rotation.y).toBe(0.3);
		sm.selection.selectMultiple([q, p, r]);
		const regathered = sm.transform.getTransformGroup()!;
		expect(regathered.rotation.y).toBe(0);
		const origins = [p, q, r].map(world);
		const centre = new Vector3(
			(Math.min(...origins.map((o) => o.x)) + Math.max(...origins.map((o) => o.x))) / 2,
			(Math.min(...origins.map((o) => o.y)) + Math.max(...origins.map((o) => o.y))) / 2,
			(Math.min(...origins.map((o) => o.z)) + Math.max(...origins.map((o) => o.z))) / 2
		);
		expect(world(regathered).distanceTo(centre)).toBeLessThan(1e-9);
	});

	it('after a group operation moved a held object, the selection is gathered with its new parent', () => {
		const { sm, A, p, q } = rig();
		sm.selection.selectMultiple([p, q]);
		const group = new MVRGroupObject('new group');
		A.add(group);
		group.attach(p);
		sm.transform.afterGroupReparent([p]);
		expect(sm.transform.getTrueParent(p)).toBe(group);
		expect(p.parent).toBe(sm.transform.getTransformGroup());
		sm.clearSelection();
		expect(p.parent).toBe(group);
	});
});

describe('gizmo drags', () => {
	it('a drag through the canvas moves the object on the snap, marks the show changed, and swallows its click', () => {
		const { sm, p } = rig();
		let changes = 0;
		sm.subscribeToChanges(() => changes++);
		editor.click(p);
		expect(sm.getSelectedObjects()).toEqual([p]);
		expect(changes).toBe(0);

		const start = editor.clientOf(p);
		const oneMetreRight = editor.clientOf(world(p).add(new Vector3(1.04, 0, 0)));
		editor.move(start.x, start.y);
		editor.press(start.x, start.y);
		expect(sm.transform.transformControls.dragging).toBe(true);
		expect(sm.viewport.controls.enabled).toBe(false);
		editor.move(oneMetreRight.x, oneMetreRight.y, 1);
		editor.release(oneMetreRight.x, oneMetreRight.y);
		editor.page.canvas.dispatch('click', { clientX: oneMetreRight.x, clientY: oneMetreRight.y });
		expect(sm.viewport.controls.enabled).toBe(true);
		expect(p.position.x).toBeCloseTo(3, 9);
		expect(changes).toBe(1);
		expect(sm.hasUnsavedChanges()).toBe(true);
		// The release click changed nothing although it landed on empty space.
		expect(sm.getSelectedObjects()).toEqual([p]);
	});

	it('hovering, grabbing without moving, mode and camera changes and clearing never mark the show changed', () => {
		const { sm, p, q } = rig();
		let changes = 0;
		sm.subscribeToChanges(() => changes++);
		sm.selection.selectMultiple([p, q]);
		sm.updateMatrixWorld();
		const centre = editor.clientOf(sm.transform.getTransformGroup()!);
		editor.move(centre.x, centre.y);
		editor.press(centre.x, centre.y);
		expect(sm.transform.transformControls.dragging).toBe(true);
		editor.move(centre.x, centre.y, 1);
		editor.release(centre.x, centre.y);
		sm.setTransformMode('rotate');
		sm.setCameraProjection('orthographic');
		sm.setTransformMode('translate');
		sm.clearSelection();
		expect(changes).toBe(0);
		expect(sm.hasUnsavedChanges()).toBe(false);
	});

	it('a rotation of a multi-selection turns every object about the common pivot in steps of 15 degrees', () => {
		const { sm, p, r } = rig();
		sm.selection.selectMultiple([p, r]);
		sm.setTransformMode('rotate');
		const controls = sm.transform.transformControls;
		const group = sm.transform.getTransformGroup()!;
		const pivot = world(group);
		controls.axis = 'Z';
		sm.updateMatrixWorld();
		// The gizmo's own pointer steps take normalised positions with a button (-1 while moving).
		type GizmoPointer = Parameters<typeof controls.pointerDown>[0];
		const ndc = (v: Vector3, button: number) => {
			const c = editor.clientOf(v);
			return { x: (c.x / 1200) * 2 - 1, y: -(c.y / 800) * 2 + 1, button } as unknown as GizmoPointer;
		};
		controls.pointerDown(ndc(pivot.clone().add(new Vector3(2, 0, 0)), 0));
		controls.pointerMove(ndc(pivot.clone().add(new Vector3(2, 1.3, 0)), -1));
		controls.pointerUp(ndc(pivot, 0));
		const turned = 2 * Math.acos(Math.abs(group.quaternion.w));
		expect(turned).toBeGreaterThan(0);
		expect((turned / (Math.PI / 12)) % 1).toBeCloseTo(0, 6);
		sm.clearSelection();
		// Both kept their distance to the pivot (-2, 3, 0) and turned by the same angle about it.
		expect(world(p).distanceTo(pivot)).toBeCloseTo(5, 6);
		expect(world(r).distanceTo(pivot)).toBeCloseTo(5, 6);
		const angle = (v: Vector3) => Math.atan2(v.y - pivot.y, v.x - pivot.x);
		const turnedP = angle(world(p)) - Math.atan2(-3, 4);
		expect(Math.abs(Math.cos(turnedP) - Math.cos(turned))).toBeLessThan(1e-6);
	});

	it('a drag of a multi-selection is one step: Ctrl+Z puts both back, redo moves them again, and a stale redo never replays', () => {
		const { sm, p, q, r, A, B } = rig();
		const startP = world(p);
		const startQ = world(q);
		// A removal and its undo leave a redo; the drag that follows is a new step and empties it.
		sm.selection.selectMultiple([r]);
		editor.key('Delete');
		editor.key('z', { ctrlKey: true });
		expect(sm.history.canRedo()).toBe(true);

		sm.selection.selectMultiple([p, q]);
		sm.updateMatrixWorld();
		const centre = world(sm.transform.getTransformGroup()!);
		const from = editor.clientOf(centre);
		const to = editor.clientOf(centre.clone().add(new Vector3(1.04, 0, 0)));
		editor.move(from.x, from.y);
		editor.press(from.x, from.y);
		editor.move(to.x, to.y, 1);
		editor.release(to.x, to.y);
		expect(world(p).x).toBeCloseTo(startP.x + 1, 9);
		expect(sm.history.undoStack.at(-1)?.label).toBe('Move (2)');
		expect(sm.history.canRedo()).toBe(false);

		editor.key('z', { ctrlKey: true });
		expect(world(p).distanceTo(startP)).toBeLessThan(1e-9);
		expect(world(q).distanceTo(startQ)).toBeLessThan(1e-9);
		expect([p.parent, q.parent]).toEqual([sm.transform.getTransformGroup(), sm.transform.getTransformGroup()]);
		editor.key('z', { ctrlKey: true, shiftKey: true });
		expect(world(q).x).toBeCloseTo(startQ.x + 1, 9);
		sm.clearSelection();
		expect([p.parent, q.parent, r.parent]).toEqual([A, B, A]);

		// A direct change that is no step (a layer hidden) makes the undone move stale.
		editor.key('z', { ctrlKey: true });
		expect(sm.history.canRedo()).toBe(true);
		sm.setLayerVisibility(B.uuid, false);
		expect(sm.history.canRedo()).toBe(false);
		editor.key('z', { ctrlKey: true, shiftKey: true });
		expect(world(q).distanceTo(startQ)).toBeLessThan(1e-9);
		expect(r.parent).toBe(A);
	});
});
