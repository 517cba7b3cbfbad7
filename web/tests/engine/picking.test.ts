// Selection and picking with real three.js ray casts through the canvas's pointer events.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Mesh, MeshBasicMaterial, PlaneGeometry, Sprite, SpriteMaterial, type Object3D } from 'three';
import { MVRGroupObject } from '$lib/model/objects/organising';
import { MVRTruss } from '$lib/model/objects';
import { SelectionManager } from '$lib/engine/selection/SelectionManager';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

/**
 * Two layers: A holds fixtures a1 and a2 and the group g of g1 and g2; B holds b1. They sit apart in both
 * x and y, so none lies under the gizmo's handles on another (the handles keep their size on screen).
 */
function rig(config = {}) {
	editor = makeEditor(config);
	const { sm } = editor;
	const A = layerNamed('A', sm);
	const B = layerNamed('B', sm);
	const a1 = fixtureAt('a1', -8, -5);
	const a2 = fixtureAt('a2', 0, 0);
	const g = new MVRGroupObject('g');
	const g1 = fixtureAt('g1', 7, 5);
	const g2 = fixtureAt('g2', 12, 10);
	g.add(g1, g2);
	A.add(a1, a2, g);
	const b1 = fixtureAt('b1', -3, 8);
	B.add(b1);
	return { sm, A, B, a1, a2, g, g1, g2, b1 };
}

const names = (objects: readonly Object3D[]) => objects.map((o) => o.name);

describe('click rules', () => {
	it('select, toggle with Ctrl or Cmd, keep on empty space with a modifier, clear without', () => {
		const { sm, a1, a2, b1 } = rig();
		const steps: [Object3D | { x: number; y: number }, object, string[]][] = [
			[a1, {}, ['a1']],
			[a2, { ctrlKey: true }, ['a1', 'a2']],
			[b1, { metaKey: true }, ['a1', 'a2', 'b1']],
			// A click on one of several selected objects changes nothing, with or without a modifier.
			[a2, {}, ['a1', 'a2', 'b1']],
			[a2, { ctrlKey: true }, ['a1', 'a2', 'b1']],
			[{ x: 5, y: 5 }, { ctrlKey: true }, ['a1', 'a2', 'b1']],
			[{ x: 5, y: 5 }, {}, []],
			[b1, {}, ['b1']],
			[a1, { ctrlKey: true }, ['b1', 'a1']]
		];
		for (const [at, mods, expected] of steps) {
			editor.click(at, mods);
			expect(names(sm.getSelectedObjects())).toEqual(expected);
		}
	});

	it('a group selects its members, a modifier adds them, an empty group selects itself', () => {
		const { sm, A, g1, b1 } = rig();
		const h = new MVRGroupObject('h');
		const h1 = fixtureAt('h1', -13, 11);
		h.add(h1);
		A.add(h);
		editor.click(g1);
		expect(names(sm.getSelectedObjects())).toEqual(['g1', 'g2']);
		editor.click(h1, { ctrlKey: true });
		expect(names(sm.getSelectedObjects())).toEqual(['g1', 'g2', 'h1']);

		const empty = new MVRGroupObject('empty');
		empty.position.set(4, -8, 0);
		// Only a shape of its own, no plan objects: the group is picked as itself, never its raw mesh.
		empty.add(new Mesh(new PlaneGeometry(1, 1), new MeshBasicMaterial()));
		A.add(empty);
		editor.click(b1);
		editor.click(empty.position.clone());
		expect(names(sm.getSelectedObjects())).toEqual(['empty']);
	});

	it('a double click drills into the member that was hit and hands it to the page', () => {
		const onDoubleClick = vi.fn();
		const { sm, g1, g2 } = rig({ onDoubleClick });
		editor.doubleClick(g2);
		expect(names(sm.getSelectedObjects())).toEqual(['g2']);
		expect(onDoubleClick).toHaveBeenCalledWith(g2);
		// Under a multi-selection the hit climbs through the held object's true parents, not the group.
		sm.selection.selectMultiple([g1, g2]);
		expect(g2.parent).toBe(sm.transform.getTransformGroup());
		editor.doubleClick(g2);
		expect(names(sm.getSelectedObjects())).toEqual(['g2']);
		expect(onDoubleClick).toHaveBeenLastCalledWith(g2);
		// Two quick drags from one spot (two pans) make a double click as well: it opens nothing.
		editor.doubleClick(g2, {}, 40);
		expect(onDoubleClick).toHaveBeenCalledTimes(2);
	});

	it('locked or hidden objects in front never block the object behind; an invisible part still picks', () => {
		const { sm, A, B, a2 } = rig();
		const front = (name: string, parent: Object3D) => {
			const f = fixtureAt(name, 0, 0, 2);
			parent.add(f);
			return f;
		};
		const cases: [string, () => () => void][] = [
			[
				'hidden object',
				() => {
					const f = front('f', B);
					f.visible = false;
					return () => B.remove(f);
				}
			],
			[
				'hidden layer',
				() => {
					const f = front('f', B);
					B.visible = false;
					return () => {
						B.remove(f);
						B.visible = true;
					};
				}
			],
			[
				'locked layer',
				() => {
					const f = front('f', B);
					B.userData.locked = true;
					return () => {
						B.remove(f);
						B.userData.locked = false;
					};
				}
			]
		];
		for (const [what, arrange] of cases) {
			const undo = arrange();
			sm.clearSelection();
			editor.click(a2);
			expect(names(sm.getSelectedObjects()), what).toEqual(['a2']);
			undo();
		}
		// An invisible mesh of a visible object takes the hit for its object.
		const shell = fixtureAt('shell', 0, 0, 2);
		(shell.children[0] as Mesh).visible = false;
		A.add(shell);
		sm.clearSelection();
		editor.click(a2);
		expect(names(sm.getSelectedObjects())).toEqual(['shell']);
	});

	it('a hit on a fixture label picks the fixture; a plan object named like furniture stays pickable', () => {
		const { sm, B } = rig();
		const fixture = fixtureAt('labelled', -14, -9);
		const label = new Sprite(new SpriteMaterial());
		label.name = '__quarv_label__';
		label.position.set(0, 1.5, 0);
		fixture.add(label);
		B.add(fixture);
		editor.click(fixture.localToWorld(label.position.clone()));
		expect(names(sm.getSelectedObjects())).toEqual(['labelled']);

		const truss = new MVRTruss('Mother Grid');
		truss.position.set(16, -6, 0);
		truss.add(new Mesh(new PlaneGeometry(1, 1), new MeshBasicMaterial()));
		sm.add(truss);
		editor.click(truss);
		expect(names(sm.getSelectedObjects())).toEqual(['Mother Grid']);
	});
});

describe('pointer handling', () => {
	it('4 pixels of travel is still a click, more is a drag', () => {
		const { sm, a2 } = rig();
		editor.click(a2, {}, 4);
		expect(names(sm.getSelectedObjects())).toEqual(['a2']);
		sm.clearSelection();
		editor.click(a2, {}, 4.1);
		expect(sm.getSelectedObjects()).toEqual([]);
	});

	it('casts once per frame for the newest move, and a click there reuses that cast', () => {
		const { sm, a1, a2 } = rig();
		const cast = vi.spyOn(sm.events.raycaster, 'intersectObjects');
		const p1 = editor.clientOf(a1);
		const p2 = editor.clientOf(a2);
		editor.move(p1.x, p1.y);
		editor.move(p2.x + 50, p2.y);
		editor.move(p2.x, p2.y);
		expect(cast).not.toHaveBeenCalled();
		editor.page.runFrame();
		expect(cast).toHaveBeenCalledTimes(1);
		expect(sm.selection.getHoveredObject()).toBe(a2);
		editor.page.canvas.dispatch('click', { clientX: p2.x, clientY: p2.y, ctrlKey: false, metaKey: false });
		expect(cast).toHaveBeenCalledTimes(1);
		expect(sm.getSelectedObjects()).toEqual([a2]);
	});

	it('while suspended, moves cast nothing and clicks are ignored; keys still reach the handler', () => {
		const { sm, a2 } = rig();
		sm.selection.selectObject(a2);
		const cast = vi.spyOn(sm.events.raycaster, 'intersectObjects');
		sm.events.suspend();
		const p = editor.clientOf(a2);
		editor.move(p.x, p.y);
		editor.page.runFrame();
		editor.click({ x: 3, y: 3 });
		expect(cast).not.toHaveBeenCalled();
		expect(sm.getSelectedObjects()).toEqual([a2]);
		editor.key('Escape');
		expect(sm.getSelectedObjects()).toEqual([]);
		sm.events.resume();
		sm.events.suppressNextClickEvent();
		editor.click(a2);
		expect(sm.getSelectedObjects()).toEqual([]);
		editor.click(a2);
		expect(sm.getSelectedObjects()).toEqual([a2]);
	});

	it('a scene child replaced by another with the same count is picked at once', () => {
		const { sm, B, b1 } = rig();
		sm.updateMatrixWorld();
		const at = editor.clientOf(b1);
		expect(sm.picking.pickFirstSelectableAt(at.x, at.y)).toBe(b1);
		const C = layerNamed('C', sm);
		sm.remove(B);
		const c1 = fixtureAt('c1', -3, 8);
		C.add(c1);
		sm.updateMatrixWorld();
		expect(sm.picking.pickFirstSelectableAt(at.x, at.y)).toBe(c1);
	});

	it('the grids, the selection box and the gizmo never take a hit', () => {
		const { sm, a2 } = rig();
		sm.selection.selectObject(a2);
		const roots = sm.events.getSelectables();
		for (const name of ['GridHelper', 'VerticalGridFront', 'VerticalGridSide', 'SelectionBoxHelper']) {
			expect(sm.getObjectByName(name), name).toBeDefined();
			expect(
				roots.some((r) => r.name === name),
				name
			).toBe(false);
		}
		expect(roots).not.toContain(sm.transform.getTransformHelper());
	});
});

describe('selection set', () => {
	it('notifies as the table of operations says', () => {
		const seen: string[][] = [];
		const s = new SelectionManager({ scene: fixtureAt('root', 0, 0), onSelectionChange: (o) => seen.push(names(o)) });
		const [a, b] = [fixtureAt('a', 0, 0), fixtureAt('b', 0, 0)];
		s.selectMultiple([a, b, a]);
		s.addToSelection(b);
		s.removeFromSelection(fixtureAt('stranger', 0, 0));
		s.clearSelection();
		s.clearSelection();
		expect(seen).toEqual([['a', 'b'], ['a', 'b'], [], []]);
		s.selectObject(a);
		s.copySelection();
		s.clearSelection();
		expect(s.getClipboard()).toEqual([a]);
	});
});
