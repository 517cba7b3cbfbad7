import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { MVRFixture, MVRSupport, MVRTruss } from '$lib/model/objects';
import { getColumn, type TableObject } from '$lib/model/tableColumns';
import { interpolateRange, parseBulkEntry, rowRange } from '$lib/panels/sceneTable/bulkEdit';
import { commitCellValue, commitPatchCell } from '$lib/panels/sceneTable/cellCommit';
import { DIRECT_CELL_WRITES, UNDOABLE_CELL_WRITES } from '$lib/panels/sceneTable/cellWriter';
import { makeCellFormatter } from '$lib/panels/sceneTable/cellFormatter';
import { formatRounded, roundTo } from '$lib/panels/sceneTable/cellRounding';
import { patchEdit } from '$lib/panels/sceneTable/patchEntry';
import { ColumnRangeSelection } from '$lib/panels/sceneTable/ColumnRangeSelection.svelte';
import { SceneHierarchyHost } from '$lib/editor/sceneHierarchyHost.svelte';
import { toTableSetupTemplate, setupFromTemplate } from '$lib/model/tableSetupTemplates';
import { defaultTableSetup, type TableSetup } from '$lib/model/tableSetups';
import { makeSceneManager } from '../support/scene';
import type { SceneManager } from '$lib/engine';

const col = (id: string) => getColumn(id)!;

describe('parseBulkEntry', () => {
	it.each<[string, string, number, unknown]>([
		['101+', 'fixtureID', 4, { kind: 'increment', base: '101', startAt: 101 }],
		['Spot+', 'mvrName', 3, { kind: 'increment', base: 'Spot', startAt: undefined }],
		['007+', 'mvrName', 2, { kind: 'increment', base: '007', startAt: undefined }],
		['+', 'mvrName', 2, { kind: 'increment', base: '', startAt: undefined }],
		['10/0', 'fixtureID', 5, { kind: 'range', values: [10, 8, 5, 3, 0] }],
		['-2.5/2.5', 'positionX', 3, { kind: 'range', values: [-2, 0, 3] }],
		['1/5', 'mvrName', 5, { kind: 'range', values: [1, 2, 3, 4, 5] }],
		['1 / 5', 'mvrName', 5, { kind: 'broadcast', value: '1 / 5' }],
		[' 12.5 ', 'chainLength', 2, { kind: 'broadcast', value: 12.5 }],
		['1.5', 'patch', 3, { kind: 'patch', start: { universe: 1, address: 5 } }],
		['1.600', 'patch', 3, { kind: 'patch', start: { universe: 1, address: 512 } }],
		['1.5/2.10', 'patch', 3, { kind: 'patch', start: { universe: 1, address: 5 } }],
		['1.5+', 'patch', 3, { kind: 'patch', start: { universe: 1, address: 5 } }],
		['abc', 'patch', 3, { kind: 'error', message: 'Invalid patch — use universe.address (e.g. 1.5)' }],
		['abc', 'fixtureID', 3, { kind: 'error', message: 'ID# is numeric — "abc" is not a number' }],
		['', 'fixtureID', 3, { kind: 'error', message: 'ID# is numeric — "" is not a number' }],
		[
			'x+',
			'fixtureID',
			3,
			{ kind: 'error', message: 'ID# is numeric — start the increment with a number (e.g. 101+)' }
		],
		['red', 'color', 3, { kind: 'error', message: 'Color cannot be typed — pick a value from the list' }],
		['Main', 'layer', 3, { kind: 'error', message: 'Layer cannot be typed — pick a value from the list' }]
	])('%j on %s over %i rows', (text, columnId, rows, expected) => {
		expect(parseBulkEntry(text, rows, columnId)).toEqual(expected);
	});

	it('spreads ranges with halves rounded up and finds row ranges in list order', () => {
		expect(interpolateRange(1, 5, 1)).toEqual([1]);
		expect(interpolateRange(0, 1, 0)).toEqual([]);
		expect(rowRange(['a', 'b', 'c', 'd'], 'c', 'a')).toEqual(['a', 'b', 'c']);
		expect(rowRange(['a', 'b'], 'a', 'zz')).toEqual([]);
	});
});

describe('patch cell commits', () => {
	const none = { universe: undefined, address: undefined };
	const at = (universe: number, address: number) => ({ universe, address });
	// [text at commit, the fixture's patch, typed into, what is written (null: nothing)]
	it.each<[string, typeof none | ReturnType<typeof at>, boolean, unknown]>([
		// An unpatched fixture's field starts at 1.1: typed, that is its new patch; untouched, no edit.
		['1.1', none, true, at(1, 1)],
		['1.1', none, false, null],
		['2.600', none, true, at(2, 512)],
		['2.5', at(2, 5), true, null],
		['2.005', at(2, 5), true, null],
		['2.6', at(2, 5), true, at(2, 6)],
		['0.5', at(2, 5), true, { error: 'Invalid universe "0" — use a whole number from 1 to 63999' }]
	])('%j over %j, typed %s', (text, current, typed, written) => {
		expect(patchEdit(text, current, typed)).toEqual(written);
	});
});

describe('cell numbers', () => {
	it('rounds halves up and writes integers without decimals', () => {
		expect([roundTo(12.345), roundTo(-0.001), roundTo(NaN), roundTo(2.675, 1)]).toEqual([12.35, 0, 0, 2.7]);
		expect([formatRounded(1.5), formatRounded(2), formatRounded(-0.001)]).toEqual(['1.50', '2', '0']);
	});
});

describe('bulk entries and cell commits on a scene', () => {
	let sm: SceneManager;
	let fixtures: MVRFixture[];
	beforeEach(() => {
		({ sm } = makeSceneManager());
		const layer = sm.createLayer('Main');
		fixtures = Array.from({ length: 5 }, (_, i) => {
			const f = new MVRFixture(`Spot ${i + 1}`);
			layer.add(f);
			return f;
		});
		sm.history.clear();
	});
	afterEach(() => sm.dispose());

	function bulk(rows: readonly Object3D[], columnId: string, text: string) {
		const range = new ColumnRangeSelection({ rows: () => rows, sceneManager: () => sm, onUpdate: () => {} });
		range.selectColumn(columnId, rows);
		range.commitText(text);
	}

	it('numbers a range of ID# in one undo step, and one undo restores every old ID text', () => {
		fixtures[0]!.fixtureID = 'A-1';
		bulk(fixtures.slice(0, 3), 'fixtureID', '101+');
		expect(fixtures.map((f) => f.fixtureIDNumeric ?? 0)).toEqual([101, 102, 103, 0, 0]);
		expect(sm.history.undoStack).toHaveLength(1);
		expect(sm.history.undoStack[0]!.label).toBe('Batch set ID# (3)');
		sm.history.undo();
		expect(fixtures[0]!.fixtureID).toBe('A-1');
		expect(fixtures.map((f) => f.fixtureIDNumeric ?? 0)).toEqual([0, 0, 0, 0, 0]);
	});

	it('spreads 10/0 over five rows and broadcasts over 500 rows as one step', () => {
		bulk(fixtures, 'unitNumber', '10/0');
		expect(fixtures.map((f) => f.unitNumber)).toEqual([10, 8, 5, 3, 0]);
		const layer = sm.layerManager.getLayers()[0]!;
		const many = Array.from({ length: 500 }, (_, i) => {
			const f = new MVRFixture(`F${i}`);
			layer.add(f);
			return f;
		});
		bulk(many, 'function', 'Wash');
		expect(many.every((f) => f.function === 'Wash')).toBe(true);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Batch set Unit # (4)', 'Batch set Function (500)']);
		// Rows already holding the value add no entry.
		bulk(many.slice(0, 10), 'function', 'Wash');
		expect(sm.history.undoStack).toHaveLength(2);
	});

	it('refuses bad names, truss lengths and chain lengths with a message and writes nothing', () => {
		const layer = sm.layerManager.getLayers()[0]!;
		const truss = new MVRTruss('T');
		const support = new MVRSupport('S');
		layer.add(truss, support);
		const length = truss.length;
		const error = vi.spyOn(toastStore, 'error');
		for (const [rows, columnId, text] of [
			[[truss], 'trussLength', '0'],
			[[truss], 'trussLength', '-2'],
			[[support], 'chainLength', '-1'],
			[fixtures, 'mvrName', '<b>+'],
			[fixtures, 'mvrName', '  '],
			[fixtures, 'function', 'Key>Back']
		] as const) {
			bulk(rows, columnId, text);
		}
		commitCellValue(
			sm,
			UNDOABLE_CELL_WRITES,
			col('trussLength'),
			truss as unknown as TableObject,
			Number.NaN,
			() => {}
		);
		expect(error.mock.calls.map((c) => c[0])).toEqual([
			'Length must be a number of metres above 0',
			'Length must be a number of metres above 0',
			'Chain Length cannot be negative',
			'Angle brackets < and > are not allowed — they break the MVR file on export.',
			'Name is required.',
			'Angle brackets < and > are not allowed — they break the MVR file on export.',
			'Length must be a number of metres above 0'
		]);
		commitCellValue(sm, DIRECT_CELL_WRITES, col('mvrName'), fixtures[0] as unknown as TableObject, 'a\tb', () => {});
		expect(truss.length).toBe(length);
		expect(support.chainLength ?? 0).toBe(0);
		expect(fixtures[0]!.name).toBe('Spot 1');
		expect(fixtures.every((f) => f.function === undefined)).toBe(true);
		expect(sm.history.undoStack).toHaveLength(0);
		error.mockRestore();
	});

	it('auto-patches a range from its start address in one step, keeping IDs', () => {
		fixtures[1]!.fixtureIDNumeric = 7;
		bulk(fixtures.slice(0, 3), 'patch', '2.10');
		expect(fixtures.slice(0, 3).map((f) => f.addresses[0]?.universe)).toEqual([2, 2, 2]);
		expect(fixtures[0]!.addresses[0]!.address).toBe(10);
		expect(fixtures[1]!.fixtureIDNumeric).toBe(7);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Auto-patch 3 fixture(s)']);
	});

	it.each([
		['the Scene Hierarchy table', DIRECT_CELL_WRITES, ['Set address 3.1']],
		[
			'the selection overlay',
			UNDOABLE_CELL_WRITES,
			['Batch set Name (1)', 'Move Front to Other', 'Set classing', 'Set address 3.1']
		]
	] as const)(
		'%s writes name, layer, class and patch cells with its own steps, its position directly',
		(_, writer, steps) => {
			const f = fixtures[0]!;
			const other = sm.createLayer('Other');
			const wash = sm.createClass('Wash');
			sm.history.clear();
			const object = f as unknown as TableObject;
			const updates = vi.fn();
			commitCellValue(sm, writer, col('mvrName'), object, 'Front', updates);
			commitCellValue(sm, writer, col('layer'), object, other.uuid, updates);
			commitCellValue(sm, writer, col('class'), object, wash.uuid, updates);
			commitCellValue(sm, writer, col('positionName'), object, 'P-1', updates);
			commitPatchCell(sm, writer, col('patch'), f, 3, 1, updates);
			expect([f.name, f.parent, f.classing, f.mvrPosition, f.addresses[0]?.universe]).toEqual([
				'Front',
				other,
				wash.uuid,
				'P-1',
				3
			]);
			expect([sm.history.undoStack.map((c) => c.label), updates.mock.calls.length]).toEqual([steps, 5]);
			// A second fixture on the same start channel: the hierarchy refuses the conflict, the overlay's step moves it on.
			commitPatchCell(sm, writer, col('patch'), fixtures[1]!, 3, 1, updates);
			expect(fixtures[1]!.addresses[0]?.universe === 3).toBe(writer === UNDOABLE_CELL_WRITES);
		}
	);

	it("shows and writes a held multi-selection's positions in their layer's frame", () => {
		const [a, b] = fixtures;
		a!.position.set(2, 0, 0);
		b!.position.set(6, 0, 4);
		sm.selection.selectMultiple([a!, b!]);
		expect(a!.parent?.name).toBe('TransformGroup');
		const format = makeCellFormatter(sm);
		expect([format(col('positionX'), a!), format(col('positionZ'), b!)]).toEqual(['2', '4']);
		commitCellValue(sm, DIRECT_CELL_WRITES, col('positionX'), a as unknown as TableObject, 3.5, () => {});
		expect(a!.parent?.name).toBe('TransformGroup');
		expect(format(col('positionX'), a!)).toBe('3.5');
		sm.selection.clearSelection();
		expect(a!.parent).toBe(sm.layerManager.getLayers()[0]);
		expect(a!.position.x).toBeCloseTo(3.5);
	});

	it('formats a dangling focus point as blank for print', () => {
		const f = fixtures[0]!;
		f.focus = 'deadbeef-0000-4000-8000-000000000000';
		expect(makeCellFormatter(sm)(col('focusPoint'), f)).toBe('');
		expect(makeCellFormatter(sm)(col('mvrName'), f)).toBe('Spot 1');
	});

	it('recolours a layer edited in the table through the layer manager', () => {
		const host = new SceneHierarchyHost({ sceneManager: sm, activeLayer: null, refreshLists: () => {} });
		const setColor = vi.spyOn(sm, 'setLayerColor');
		const layer = sm.layerManager.getLayers()[0]!;
		host.objectUpdate({ uuid: layer.uuid, name: 'Truss', layerColor: '#00ff00' });
		expect(setColor).toHaveBeenCalledWith(layer.uuid, '#00ff00');
		expect(layer.name).toBe('Truss');
		expect(layer.userData.layerColor).toBe('#00ff00');
	});
});

describe('table-setup templates', () => {
	it('drop the id and the layer and class filters, and import as a new setup', () => {
		const setup: TableSetup = {
			...defaultTableSetup(),
			id: 'abc',
			name: 'Patch Sheet',
			sort: [{ columnId: 'patch', direction: 'asc' }],
			filters: {
				typeIn: ['MVRFixture'],
				layerIdsIn: ['l'],
				classIdsIn: ['c'],
				advanced: [{ columnId: 'mvrName', op: 'contains', value: 'x' }]
			},
			aggregates: { groupByColumnId: 'gdtfMode' }
		};
		const template = toTableSetupTemplate(setup);
		expect(template).toEqual({
			name: 'Patch Sheet',
			visibleColumnIds: setup.visibleColumnIds,
			sort: setup.sort,
			filters: { typeIn: ['MVRFixture'], advanced: setup.filters.advanced },
			aggregates: { groupByColumnId: 'gdtfMode' }
		});
		expect('aggregates' in toTableSetupTemplate(defaultTableSetup())).toBe(false);
		const back = setupFromTemplate(template);
		expect(back.filters).toEqual({ typeIn: ['MVRFixture'], advanced: setup.filters.advanced });
		expect(back.sort).not.toBe(template.sort);
	});

	it('import a template of the wrong shape from the library file as the default setup under its name', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		for (const broken of [
			{ name: 'Odd', visibleColumnIds: 5, sort: 'mvrName' },
			{ name: 'Odd', visibleColumnIds: ['mvrName'], sort: [null] },
			{ name: 'Odd', visibleColumnIds: ['mvrName'], sort: [], filters: { advanced: [7] } }
		]) {
			const setup = setupFromTemplate(toTableSetupTemplate(broken as unknown as TableSetup));
			const { id: _id, ...rest } = setup;
			const { id: _default, ...fallback } = defaultTableSetup();
			expect(rest).toEqual({ ...fallback, name: 'Odd' });
		}
		warn.mockRestore();
	});
});
