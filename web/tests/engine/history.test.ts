// The undo history, the editor commands and their labels, and the scene table's undoable commits.
import { describe, expect, it, vi } from 'vitest';
import { Vector3 } from 'three';
import { CommandHistory } from '$lib/engine/history/CommandHistory';
import {
	AutoPatchCommand,
	BatchEditCommand,
	ClearAddressesCommand,
	CreateRulerCommand,
	DuplicateCommand,
	RemapUniverseCommand,
	RemoveObjectsCommand,
	ReparentCommand,
	SetAddressCommand,
	SetFixtureIdCommand,
	SetPropertyCommand,
	ShiftChannelCommand,
	ShiftUniverseCommand,
	type EditorCommand
} from '$lib/engine/commands';
import { MVRFixture } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { getColumn, type TableColumn } from '$lib/model/tableColumns';
import { moveToLayerUndoable, setCellValue, setClassUndoable } from '$lib/panels/sceneTable/cellWrites';
import { fixtureAt, layerNamed, makeEditor } from '../support/editorScene';

/** A step that counts itself on a shared tally. */
function step(tally: { value: number }, label = 'step'): EditorCommand {
	return { label, execute: () => tally.value++, undo: () => tally.value-- };
}

const patched = (universe: number, address: number) => {
	const f = new MVRFixture('');
	f.addresses = [{ break: 0, universe, address }];
	return f;
};

describe('CommandHistory', () => {
	it('keeps 100 steps: the 101st drops the oldest', () => {
		const history = new CommandHistory();
		const tally = { value: 0 };
		for (let i = 0; i < 101; i++) history.do(step(tally, `step ${i}`));
		expect(history.undoStack[0]!.label).toBe('step 1');
		let undos = 0;
		while (history.undo()) undos++;
		expect([undos, tally.value, history.undo()]).toEqual([100, 1, false]);
		expect(history.redoStack).toHaveLength(100);
	});

	it('a new step, run or recorded, empties the redo list; a recorded one is not run again', () => {
		const history = new CommandHistory();
		const tally = { value: 0 };
		expect([history.undo(), history.redo()]).toEqual([false, false]);
		history.do(step(tally));
		history.undo();
		history.record(step(tally, 'recorded'));
		expect([tally.value, history.canRedo()]).toEqual([0, false]);
		history.undo();
		expect(tally.value).toBe(-1);
		expect(history.redo()).toBe(true);
		expect(tally.value).toBe(0);
	});

	it('a step that fails is not kept and leaves the redo list; a failing undo drops the step', () => {
		const history = new CommandHistory();
		const tally = { value: 0 };
		history.do(step(tally, 'kept'));
		history.undo();
		const failing: EditorCommand = {
			label: 'bad',
			execute: () => {
				throw new Error('nope');
			},
			undo: () => {
				throw new Error('nope');
			}
		};
		expect(() => history.do(failing)).toThrow('nope');
		expect([history.undoStack.length, history.redoStack.map((c) => c.label)]).toEqual([0, ['kept']]);
		history.record(failing);
		expect(() => history.undo()).toThrow('nope');
		expect([history.undoStack.length, history.redoStack.length]).toEqual([0, 0]);
	});
});

describe('commands', () => {
	it('carry their exact labels', () => {
		const dirty = () => {};
		const unnamed = new MVRFixture('');
		unnamed.name = '';
		const a = patched(2, 510);
		const layer = new MVRLayer('Truss Layer');
		const column = getColumn('mvrName')!;
		const cases: [EditorCommand, string][] = [
			[new RemoveObjectsCommand([unnamed], dirty), 'Remove MVRFixture'],
			[new RemoveObjectsCommand([a, unnamed, layer], dirty), 'Remove 3 objects'],
			[new DuplicateCommand([a], [layer], dirty), 'Duplicate 1 object(s)'],
			[new CreateRulerCommand(a, layer, dirty), 'Create ruler'],
			[new SetAddressCommand(a, { break: 0, universe: 1, address: 5 }, dirty), 'Set address 1.5'],
			[new ShiftChannelCommand([a], 10, dirty), 'Shift channel by +10 (1 fixtures)'],
			[new ShiftUniverseCommand([a], -5, dirty), 'Shift universe by -5 (1 fixtures)'],
			[new RemapUniverseCommand([a], 2, 3, dirty), 'Remap U2 → U3'],
			[new ClearAddressesCommand([a, unnamed], dirty), 'Clear addresses (2 fixtures)'],
			[new SetPropertyCommand(a, 'classing', 'c', dirty), 'Set classing'],
			[new SetFixtureIdCommand(getColumn('fixtureID')!, a, 3, dirty), 'Set ID#'],
			[new ReparentCommand(unnamed, layer, (o) => o.parent!, dirty), 'Move MVRFixture to Truss Layer'],
			[new BatchEditCommand(column, [{ object: a, value: 'x' }], dirty), 'Batch set Name (1)']
		];
		expect(cases.map(([c]) => c.label)).toEqual(cases.map(([, l]) => l));
	});

	it('patch edits clamp, touch only what they name, and undo to fresh copies', () => {
		const onDirty = vi.fn();
		const a = patched(2, 510);
		const b = patched(3, 5);
		const cases: [EditorCommand, [number, number][]][] = [
			[
				new ShiftChannelCommand([a, b], 10, onDirty),
				[
					[2, 512],
					[3, 15]
				]
			],
			[
				new ShiftChannelCommand([a, b], -20, onDirty),
				[
					[2, 490],
					[3, 1]
				]
			],
			[
				new ShiftUniverseCommand([a, b], -5, onDirty),
				[
					[1, 510],
					[1, 5]
				]
			],
			[
				new RemapUniverseCommand([a, b], 2, 3, onDirty),
				[
					[3, 510],
					[3, 5]
				]
			]
		];
		for (const [command, expected] of cases) {
			const before = [a.addresses[0], b.addresses[0]];
			command.execute();
			expect(
				[a, b].map((f) => [f.addresses[0]!.universe, f.addresses[0]!.address]),
				command.label
			).toEqual(expected);
			command.undo();
			expect([a.addresses[0], b.addresses[0]]).toEqual(before);
			expect(a.addresses[0]).not.toBe(before[0]);
		}
		expect(onDirty).toHaveBeenCalledTimes(8);

		const clear = new ClearAddressesCommand([a], onDirty);
		const kept = a.addresses[0];
		clear.execute();
		expect(a.addresses).toEqual([]);
		clear.undo();
		expect(a.addresses).toEqual([kept]);
		expect(a.addresses[0]).not.toBe(kept);

		const auto = new AutoPatchCommand(
			[
				{
					fixture: b,
					oldAddresses: b.addresses,
					newAddress: { break: 0, universe: 4, address: 1 },
					oldFixtureID: '',
					oldFixtureIDNumeric: 0,
					oldUnitNumber: 0,
					newFixtureID: '101',
					newFixtureIDNumeric: 101,
					newUnitNumber: 1
				}
			],
			onDirty
		);
		expect(auto.label).toBe('Auto-patch 1 fixture(s)');
		auto.execute();
		expect([b.addresses, b.fixtureID, b.fixtureIDNumeric, b.unitNumber]).toEqual([
			[{ break: 0, universe: 4, address: 1 }],
			'101',
			101,
			1
		]);
		auto.undo();
		expect([b.addresses[0]!.universe, b.fixtureID, b.fixtureIDNumeric, b.unitNumber]).toEqual([3, '', 0, 0]);
	});

	it('a batch edit that fails on the third of five entries leaves the first two as they were', () => {
		const history = new CommandHistory();
		const objects = [1, 2, 3, 4, 5].map((i) => new MVRFixture(`f${i}`));
		const onDirty = vi.fn();
		const column: TableColumn = {
			...getColumn('mvrName')!,
			set: (o, v) => {
				if (o.name === 'f3') throw new Error('refused');
				o.name = String(v);
			}
		};
		const command = new BatchEditCommand(
			column,
			objects.map((object) => ({ object, value: 'new' })),
			onDirty
		);
		expect(() => history.do(command)).toThrow('refused');
		expect(objects.map((o) => o.name)).toEqual(['f1', 'f2', 'f3', 'f4', 'f5']);
		expect([history.canUndo(), onDirty.mock.calls.length]).toEqual([false, 0]);
		expect(() => new BatchEditCommand(getColumn('uuid')!, [], onDirty)).toThrow(
			'BatchEditCommand: column "uuid" has no setter'
		);
	});

	it('remove puts objects back under their parents at the end; reparent keeps the world pose', () => {
		const A = new MVRLayer('A');
		const B = new MVRLayer('B');
		B.position.set(5, 0, 0);
		B.rotation.y = Math.PI / 2;
		const [f, g, h] = ['f', 'g', 'h'].map((n) => new MVRFixture(n));
		A.add(f!, g!);
		B.add(h!);
		const removed = vi.fn();
		const remove = new RemoveObjectsCommand([f!, h!], () => {}, removed);
		remove.execute();
		expect([f!.parent, h!.parent, removed.mock.calls[0]![0]]).toEqual([null, null, [f, h]]);
		remove.undo();
		expect([A.children, B.children]).toEqual([[g, f], [h]]);

		g!.position.set(1, 2, 3);
		const before = g!.getWorldPosition(new Vector3());
		const move = new ReparentCommand(
			g!,
			B,
			(o) => o.parent!,
			() => {}
		);
		move.execute();
		expect(g!.parent).toBe(B);
		expect(g!.getWorldPosition(new Vector3()).distanceTo(before)).toBeLessThan(1e-9);
		move.undo();
		expect(g!.parent).toBe(A);
		expect(g!.position.toArray().map((v) => Math.round(v * 1e9) / 1e9)).toEqual([1, 2, 3]);
	});
});

describe('removing objects without a step', () => {
	it('removeObject takes a nested or held object out and releases riggings only for what left the plan', () => {
		const editor = makeEditor();
		const { sm } = editor;
		const released = vi.spyOn(sm.riggingManager, 'handleObjectRemoved');
		const A = layerNamed('A', sm);
		const [f, g, h] = [fixtureAt('f', 0, 0), fixtureAt('g', 2, 0), fixtureAt('h', 4, 0)];
		A.add(f, g, h);
		sm.updateMatrixWorld();
		sm.removeObject(f);
		expect([f.parent, released.mock.calls.map((c) => c[0])]).toEqual([null, [f]]);
		// An object no longer in the plan releases nothing.
		sm.removeObject(f);
		expect(released).toHaveBeenCalledTimes(1);
		// A held object leaves the selection first; the other goes back to its layer with its world pose.
		sm.selection.selectMultiple([g, h]);
		sm.removeObject(g);
		expect([g.parent, sm.getSelectedObjects(), h.parent]).toEqual([null, [h], A]);
		expect(h.getWorldPosition(new Vector3()).x).toBeCloseTo(4, 9);
		expect(released.mock.calls.map((c) => c[0])).toEqual([f, g]);
		expect(sm.hasUnsavedChanges()).toBe(true);
		editor.dispose();
	});
});

describe('scene table commits', () => {
	it('make a step only for a change, and undo an ID# to its exact text', () => {
		const editor = makeEditor();
		const { sm } = editor;
		const f = fixtureAt('Spot 1', 0, 0);
		f.fixtureID = 'A-7';
		layerNamed('L', sm).add(f);
		const id = getColumn('fixtureID')!;
		expect(setCellValue(sm, getColumn('uuid')!, f, 'x')).toBe(false);
		expect(setCellValue(sm, getColumn('mvrName')!, f, 'Spot 1')).toBe(false);
		expect(setCellValue(sm, id, f, 12)).toBe(true);
		expect([f.fixtureIDNumeric, f.fixtureID, sm.history.undoStack.at(-1)!.label]).toEqual([12, '12', 'Set ID#']);
		expect(sm.hasUnsavedChanges()).toBe(true);
		sm.history.undo();
		expect([f.fixtureIDNumeric, f.fixtureID]).toEqual([0, 'A-7']);
		expect(setCellValue(sm, getColumn('mvrName')!, f, 'Wash 1')).toBe(true);
		expect(sm.history.undoStack.at(-1)!.label).toBe('Batch set Name (1)');

		setClassUndoable(sm, f, '');
		expect(sm.history.undoStack).toHaveLength(1);
		setClassUndoable(sm, f, 'class-uuid');
		expect([f.classing, sm.history.undoStack.at(-1)!.label]).toEqual(['class-uuid', 'Set classing']);
		editor.dispose();
	});

	it('a layer move of a held object returns it to its own layer on undo and keeps the selection gathered', () => {
		const editor = makeEditor();
		const { sm } = editor;
		const A = layerNamed('A', sm);
		const B = layerNamed('B', sm);
		const [f, g] = [fixtureAt('f', 1, 0), fixtureAt('g', 3, 0)];
		A.add(f, g);
		sm.updateMatrixWorld();
		sm.selection.selectMultiple([f, g]);
		expect(moveToLayerUndoable(sm, f, 'no such layer')).toBe(false);
		expect(moveToLayerUndoable(sm, f, B.uuid)).toBe(true);
		expect(sm.history.undoStack.at(-1)!.label).toBe('Move f to B');
		expect(sm.transform.getTrueParent(f)).toBe(B);
		expect(f.parent).toBe(sm.transform.getTransformGroup());
		sm.history.undo();
		expect(sm.transform.getTrueParent(f)).toBe(A);
		sm.clearSelection();
		expect([f.parent, g.parent]).toEqual([A, A]);
		expect(f.getWorldPosition(new Vector3()).x).toBeCloseTo(1, 9);
		editor.dispose();
	});
});
