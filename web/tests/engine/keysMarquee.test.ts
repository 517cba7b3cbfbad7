// The canvas keys and the Shift marquee, through the window's and the canvas's events.
import { afterEach, describe, expect, it } from 'vitest';
import { Vector3, type Object3D } from 'three';
import { MVRGroupObject } from '$lib/model/objects/organising';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

const names = (objects: readonly Object3D[]) => objects.map((o) => o.name);

function rig() {
	editor = makeEditor();
	const { sm } = editor;
	// Copies are not patched on add here, so each key makes exactly its own step.
	sm.settings.setAutoPatchOnAdd(false);
	const A = layerNamed('A', sm);
	const B = layerNamed('B', sm);
	const a = fixtureAt('a', -6, -4);
	const b = fixtureAt('b', 6, 4);
	const g = new MVRGroupObject('g');
	const g1 = fixtureAt('g1', -6, 6);
	g.add(g1);
	A.add(a, g);
	B.add(b);
	sm.updateMatrixWorld();
	return { sm, A, B, a, b, g, g1 };
}

describe('canvas keys', () => {
	it('act by the table and prevent the browser only for their modified keys', () => {
		const { sm, a } = rig();
		sm.selection.selectObject(a);
		const cases: [string, object, boolean, () => unknown, unknown][] = [
			['r', {}, false, () => sm.getTransformMode(), 'rotate'],
			['T', { shiftKey: true }, false, () => sm.getTransformMode(), 'translate'],
			['s', { ctrlKey: true }, false, () => sm.getTransformMode(), 'translate'],
			['S', {}, false, () => sm.getTransformMode(), 'scale'],
			['d', { ctrlKey: true }, true, () => names(sm.getSelectedObjects()), ['a_copy']],
			['d', { metaKey: true, repeat: true }, true, () => names(sm.getSelectedObjects()), ['a_copy_copy']],
			['ArrowUp', { ctrlKey: true }, true, () => names(sm.getSelectedObjects()), ['a_copy_copy_copy']],
			['ArrowLeft', { ctrlKey: true }, false, () => sm.history.undoStack.length, 3],
			// Undo takes the last copy out of the plan, and so out of the selection.
			['z', { ctrlKey: true }, true, () => [sm.history.redoStack.length, sm.getSelectedObjects()], [1, []]],
			['z', { metaKey: true, shiftKey: true }, true, () => sm.history.redoStack.length, 0],
			['z', { ctrlKey: true }, true, () => sm.history.redoStack.length, 1],
			['y', { ctrlKey: true }, true, () => sm.history.redoStack.length, 0],
			['g', { ctrlKey: true }, true, () => sm.helpers.areGridsVisible(), false],
			['Escape', {}, false, () => sm.getSelectedObjects(), []]
		];
		for (const [key, mods, prevented, read, expected] of cases) {
			const result = editor.key(key, mods);
			expect(read(), `${key} ${JSON.stringify(mods)}`).toEqual(expected);
			expect(result.prevented, key).toBe(prevented);
		}
	});

	it('leave text fields, table cells and dialogs alone; a button keeps them working', () => {
		const { sm, a } = rig();
		sm.selection.selectObject(a);
		sm.setTransformMode('rotate');
		// An element inside the given ancestors (`closest` as the page answers it), in a page that has no modal
		// open unless told so.
		const within = (tagName: string, ancestors: string[], modal = false) => ({
			tagName,
			closest: (selector: string) =>
				selector
					.split(',')
					.map((s) => s.trim())
					.some((s) => ancestors.includes(s))
					? {}
					: null,
			ownerDocument: { querySelector: (selector: string) => (modal && selector === 'dialog:modal' ? {} : null) }
		});
		const held = [
			{ tagName: 'INPUT' },
			{ tagName: 'DIV', isContentEditable: true },
			{ tagName: 'TEXTAREA' },
			{ tagName: 'select' },
			// A scene-table cell after a single click, a button in a dialog, the page while a modal is open.
			within('BUTTON', ['td']),
			within('BUTTON', ['dialog']),
			within('BODY', [], true)
		];
		for (const target of held) {
			editor.key('Delete', { target });
			editor.key('t', { target });
		}
		expect([sm.getSelectedObjects(), sm.getTransformMode()]).toEqual([[a], 'rotate']);
		editor.key('Delete', { target: within('BUTTON', []) });
		expect(a.parent).toBeNull();
	});

	it('Delete removes a held multi-selection as one step; undo puts each back into its own layer', () => {
		const { sm, A, B, a, b } = rig();
		sm.selection.selectMultiple([a, b]);
		editor.key('Delete');
		expect([a.parent, b.parent, sm.getSelectedObjects()]).toEqual([null, null, []]);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Remove 2 objects']);
		sm.history.undo();
		expect([a.parent, b.parent, A.children.at(-1), B.children.at(-1)]).toEqual([A, B, a, b]);
		expect(sm.getSelectedObjects()).toEqual([]);
		expect(a.getWorldPosition(new Vector3()).toArray()).toEqual([-6, -4, 0]);
		editor.key('Backspace');
		expect([sm.history.undoStack.length, sm.history.redoStack.length]).toEqual([0, 1]);
	});

	it('copy and paste at the pointer: the clipboard outlives the deleted originals', () => {
		const { sm, a } = rig();
		sm.selection.selectObject(a);
		editor.key('c', { ctrlKey: true });
		editor.key('Delete');
		// From above the floor, a ray over the horizon never meets y = 0: the paste goes to the origin.
		sm.viewport.camera.position.y = 1;
		sm.viewport.updateMouseNDC({ x: 0, y: 0.5 });
		editor.key('v', { ctrlKey: true });
		const [copy] = sm.getSelectedObjects();
		expect([copy!.name, copy!.parent]).toEqual(['a_copy', sm]);
		expect(copy!.getWorldPosition(new Vector3()).toArray()).toEqual([0, -4, 0]);
	});
});

describe('marquee', () => {
	const drag = (from: { x: number; y: number }, to: { x: number; y: number }) => {
		editor.press(from.x, from.y, { shiftKey: true });
		editor.move(to.x, to.y, 1, { shiftKey: true });
		editor.release(to.x, to.y, { shiftKey: true });
		editor.page.canvas.dispatch('click', { clientX: to.x, clientY: to.y });
	};

	it('5 pixels is a Shift-click; 5.1 pixels draws a box that adds the top-level objects inside', () => {
		const { sm, a, b, g } = rig();
		const pa = editor.clientOf(a);
		drag(pa, { x: pa.x + 5, y: pa.y });
		expect(names(sm.getSelectedObjects())).toEqual(['a']);
		expect(sm.marquee.overlay.style.display).toBe('none');
		const from = { x: 0, y: 0 };
		editor.press(from.x, from.y, { shiftKey: true });
		editor.move(5.1, 0, 1, { shiftKey: true });
		expect(sm.events.suspended).toBe(true);
		editor.move(600, 300, 1, { shiftKey: true });
		expect(sm.marquee.overlay.style).toMatchObject({ display: 'block', left: '0px', width: '600px', height: '300px' });
		editor.release(600, 300);
		// The box spans the top-left quarter: the group's member brings in the group itself.
		expect(names(sm.getSelectedObjects())).toEqual(['a', 'g']);
		expect(sm.events.suspended).toBe(false);
		expect(sm.viewport.controls.enabled).toBe(true);
		// Released outside the canvas, no click followed: the suppression swallows the next click instead.
		editor.page.canvas.dispatch('click', { clientX: 900, clientY: 700 });
		expect(sm.getSelectedObjects()).toEqual([a, g]);
		void b;
	});

	it('a box over locked, hidden and held objects adds nothing new; Shift-clicks add or clear', () => {
		const { sm, A, B, a, b } = rig();
		B.userData.locked = true;
		A.visible = false;
		drag({ x: 0, y: 0 }, { x: 1200, y: 800 });
		expect(sm.getSelectedObjects()).toEqual([]);
		B.userData.locked = false;
		A.visible = true;
		sm.selection.selectMultiple([a, b]);
		drag({ x: 0, y: 0 }, { x: 1200, y: 800 });
		expect(names(sm.getSelectedObjects())).toEqual(['a', 'b', 'g']);
		// Shift-click on empty space clears; on a locked object's spot clears too.
		drag({ x: 590, y: 390 }, { x: 590, y: 390 });
		expect(sm.getSelectedObjects()).toEqual([]);
		B.userData.locked = true;
		const pb = editor.clientOf(b);
		drag(pb, pb);
		expect(sm.getSelectedObjects()).toEqual([]);
	});
});
