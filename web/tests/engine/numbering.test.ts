// Fixture-ID numbering by type: blocks per scheme, overflow blocks, type numbers and their refusals,
// the older shows' hundreds, and renumbering a type as one undo step.
import { afterEach, describe, expect, it } from 'vitest';
import { ShowSettings } from '$lib/engine/settings/ShowSettings';
import { PatchNumbering, type IdScheme, type Numbered } from '$lib/engine/patch/PatchNumbering';
import { MVRFixture } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { makeEditor, type Editor } from '../support/editorScene';

const unit = (spec: string, id = 0): Numbered => ({ gdtfSpec: spec, fixtureIDNumeric: id });

function numbering(
	scheme: IdScheme,
	types: Record<string, { typeNumber: number; nextFree?: number; extraBlocks?: number[] }> = {}
) {
	const settings = new ShowSettings();
	const n = new PatchNumbering(settings);
	Object.assign(settings.getPatchNumbering(), { scheme, types: structuredClone(types) });
	return n;
}

/** Hands out `count` IDs in a row to new units of one type, each joining the type's list. */
function handOut(n: PatchNumbering, spec: string, count: number, present: Numbered[] = []): number[] {
	const units = [...present];
	const ids: number[] = [];
	for (let i = 0; i < count; i++) {
		const u = unit(spec);
		u.fixtureIDNumeric = n.nextIdForType(u, units).numeric;
		units.push(u);
		ids.push(u.fixtureIDNumeric);
	}
	return ids;
}

describe('next IDs', () => {
	it('follow the blocks of each scheme, skip the multiples, and overflow past blocks other types own', () => {
		const cases: [string, () => number[], number[]][] = [
			['first type under X0Y', () => handOut(numbering('X0Y'), 'A', 2), [101, 102]],
			[
				'second type takes block 2',
				() => {
					const n = numbering('X0Y', { A: { typeNumber: 1 } });
					return handOut(n, 'B', 1);
				},
				[201]
			],
			[
				'a new type takes the lowest free block',
				() => {
					const n = numbering('X0Y', { A: { typeNumber: 1 }, B: { typeNumber: 5, extraBlocks: [3] } });
					return handOut(n, 'C', 1);
				},
				[201]
			],
			[
				'XY: the tenth unit overflows into free block 2, never 20',
				() => handOut(numbering('XY'), 'A', 10),
				[11, 12, 13, 14, 15, 16, 17, 18, 19, 21]
			],
			[
				'XY: the overflow passes a block another type owns, then goes on upwards',
				() => {
					const n = numbering('XY', { A: { typeNumber: 1 }, B: { typeNumber: 2 } });
					return handOut(n, 'A', 19).slice(8);
				},
				[19, 31, 32, 33, 34, 35, 36, 37, 38, 39, 41]
			],
			['X00Y: type 3 runs from 3001', () => handOut(numbering('X00Y', { T: { typeNumber: 3 } }), 'T', 2), [3001, 3002]],
			[
				'no counter: after the highest present, gaps not reused',
				() => {
					const n = numbering('X0Y', { A: { typeNumber: 1 } });
					return handOut(n, 'A', 1, [unit('A', 101), unit('A', 102), unit('A', 105)]);
				},
				[106]
			],
			[
				'a counter on a held ID moves to the next free one',
				() => {
					const n = numbering('X0Y', { A: { typeNumber: 1, nextFree: 102 } });
					return handOut(n, 'A', 1, [unit('A', 101), unit('A', 102), unit('A', 103)]);
				},
				[104]
			]
		];
		for (const [name, run, expected] of cases) expect(run(), name).toEqual(expected);
	});

	it('scheme changes keep type numbers and clear counters; the same scheme changes nothing', () => {
		const n = numbering('X0Y', { A: { typeNumber: 1, nextFree: 104, extraBlocks: [4] } });
		n.setScheme('X0Y');
		expect(n.getEntry('A')).toEqual({ typeNumber: 1, nextFree: 104, extraBlocks: [4] });
		n.setScheme('XY');
		expect(n.getEntry('A')).toEqual({ typeNumber: 1 });
		expect(handOut(n, 'A', 1, [unit('A', 101), unit('A', 102)])).toEqual([11]);
		expect(n.peekNextId('A', [])).toBe(12);
		expect(n.peekNextId('nobody', [])).toBeUndefined();
	});

	it('an older show’s hundreds become type numbers under X0Y', () => {
		const legacy = new ShowSettings();
		legacy.fromJSON({ patchTypeHundreds: { 'Wash.gdtf': 300 } });
		const n = new PatchNumbering(legacy);
		expect([n.getScheme(), n.getEntry('Wash.gdtf')]).toEqual(['X0Y', { typeNumber: 3 }]);
		expect(handOut(n, 'Wash.gdtf', 1)).toEqual([301]);
	});
});

describe('type numbers', () => {
	it('refuse non-positive, fractional and taken numbers with their reasons, and reset an accepted type', () => {
		const n = numbering('X0Y', { A: { typeNumber: 1, nextFree: 105 }, B: { typeNumber: 2, extraBlocks: [6] } });
		const cases: [number, object][] = [
			[0, { ok: false, reason: 'Type number must be a positive integer' }],
			[-2, { ok: false, reason: 'Type number must be a positive integer' }],
			[2.5, { ok: false, reason: 'Type number must be a positive integer' }],
			[2, { ok: false, reason: 'Block 2 is already used by another fixture type' }],
			[6, { ok: false, reason: 'Block 6 is already used by another fixture type' }],
			[1, { ok: true }],
			[7, { ok: true }]
		];
		for (const [value, expected] of cases) expect(n.setTypeNumber('A', value), String(value)).toEqual(expected);
		expect(n.getEntry('A')).toEqual({ typeNumber: 7 });
	});
});

describe('renumbering a type', () => {
	let editor: Editor;
	afterEach(() => editor?.dispose());

	it('gives the type consecutive IDs in ID order, unnumbered first, as one undo step', () => {
		editor = makeEditor();
		const { sm } = editor;
		const pm = sm.patchManager;
		const layer = new MVRLayer('Rig');
		sm.add(layer);
		const make = (name: string, id: number, spec = 'Spot.gdtf') => {
			const f = new MVRFixture(name);
			f.gdtfSpec = spec;
			f.fixtureIDNumeric = id;
			f.unitNumber = id ? 9 : 0;
			layer.add(f);
			return f;
		};
		const other = make('Other', 101, 'Wash.gdtf');
		pm.numbering.setTypeNumber('Wash.gdtf', 1);
		const a = make('A', 205);
		const b = make('B', 0);
		const c = make('C', 201);
		pm.setTypeNumber('Spot.gdtf', 2);
		pm.renumberType('Spot.gdtf');
		expect([b, c, a].map((f) => [f.fixtureIDNumeric, f.fixtureID, f.unitNumber])).toEqual([
			[201, '201', 201],
			[202, '202', 202],
			[203, '203', 203]
		]);
		expect(pm.numbering.getEntry('Spot.gdtf')?.nextFree).toBe(204);
		expect(pm.numbering.peekNextId('Spot.gdtf', [a, b, c])).toBe(204);
		expect(other.fixtureIDNumeric).toBe(101);
		expect(sm.history.undoStack.map((x) => x.label)).toEqual(['Renumber 3 fixture(s)']);
		sm.history.undo();
		expect([a, b, c].map((f) => [f.fixtureIDNumeric, f.fixtureID, f.unitNumber])).toEqual([
			[205, '205', 9],
			[0, '', 0],
			[201, '201', 9]
		]);
		// The counter stays where the renumbering left it.
		expect(pm.numbering.getEntry('Spot.gdtf')?.nextFree).toBe(204);
		pm.renumberType('Nobody.gdtf');
		expect(sm.history.undoStack).toHaveLength(0);
	});
});
