// Universe numbers are whole numbers from 1 to 63,999 in every place a designer types one: the patch
// drawer's address entry, the scene table's patch cell and bulk entry, and the engine behind them. Any
// other number is refused with a notice, never read as another universe.
import { describe, expect, it } from 'vitest';
import { parseUniverse } from '$lib/model/universes';
import { parseAddressEntry } from '$lib/panels/patch/patchView';
import { parsePatchEntry } from '$lib/panels/sceneTable/patchEntry';
import { parseBulkEntry } from '$lib/panels/sceneTable/bulkEdit';
import { patchFieldValues } from '$lib/editor/cards/fixturePatch';
import { MVRFixture } from '$lib/model/objects/kinds';
import { makeEditor } from '../support/editorScene';

const refusal = (shown: string) => `Invalid universe "${shown}" — use a whole number from 1 to 63999`;

describe('universe entries', () => {
	// [universe as typed, the universe read, or null when refused]
	const cases: [string, number | null][] = [
		['1', 1],
		['002', 2],
		['63999', 63999],
		['0', null],
		['64000', null],
		['99999', null],
		['9007199254740992', null],
		['1e300', null],
		['Infinity', null],
		['-1', null],
		['2x', null],
		['', null]
	];

	it.each(cases)('%j', (typed, universe) => {
		const readAs = (got: unknown) => (universe === null ? { error: refusal(typed) } : got);
		expect(parseUniverse(typed)).toEqual(readAs({ universe }));
		// The patch drawer: "u.045", "Uu.7" and "u/7".
		expect(parseAddressEntry(`${typed}.045`, 3)).toEqual(readAs({ universe, address: 45 }));
		expect(parseAddressEntry(`U${typed}.7`, 3)).toEqual(readAs({ universe, address: 7 }));
		expect(parseAddressEntry(`${typed}/7`, 3)).toEqual(readAs({ universe, address: 7 }));
		// The scene table's patch cell.
		expect(parsePatchEntry(`${typed}.5`)).toEqual(readAs({ universe, address: 5 }));
		// A bulk entry takes digits only; one that is no universe number says so.
		const bulk = parseBulkEntry(`${typed}.5`, 3, 'patch');
		if (universe !== null) expect(bulk).toEqual({ kind: 'patch', start: { universe, address: 5 } });
		else if (/^\d+$/.test(typed)) expect(bulk).toEqual({ kind: 'error', message: refusal(typed) });
		else expect(bulk).toEqual({ kind: 'error', message: 'Invalid patch — use universe.address (e.g. 1.5)' });
	});

	it('an address alone stays in the drawer universe; the card never writes past the last universe', () => {
		expect(parseAddressEntry('045', 7)).toEqual({ universe: 7, address: 45 });
		expect(patchFieldValues(1e300, 5)).toEqual({ universe: 63999, address: 5 });
		expect(patchFieldValues(null, 5)).toEqual({ universe: 1, address: 5 });
	});

	it('the patch manager refuses another universe, and a shift past the last one whole', () => {
		const editor = makeEditor();
		try {
			const pm = editor.sm.patchManager;
			const spot = new MVRFixture('Spot');
			spot.addresses = [{ break: 0, universe: 63999, address: 1 }];
			editor.sm.add(spot);
			for (const bad of [0, 64000, 1e300, Infinity, NaN, 1.5])
				expect(() => pm.setAddress(spot, bad, 1), String(bad)).toThrow(RangeError);
			expect(() => pm.autoPatch([spot], 64000, 1)).toThrow(RangeError);
			const steps = editor.sm.history.undoStack.length;
			expect(pm.shiftUniverse([spot], 1)).toEqual({
				ok: false,
				reason: 'Shift refused: "Spot" would pass universe 63999, the last one'
			});
			expect([spot.addresses[0]!.universe, editor.sm.history.undoStack.length]).toEqual([63999, steps]);
			expect(pm.shiftUniverse([spot], -1)).toEqual({ ok: true, relocated: [] });
			expect(spot.addresses[0]!.universe).toBe(63998);
		} finally {
			editor.dispose();
		}
	});
});
