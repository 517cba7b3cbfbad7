import { describe, expect, it } from 'vitest';
import { Group, MathUtils } from 'three';
import { applyTransformValues, readTransformValues, validatePropertyForm } from '$lib/panels/properties/propertyForm';
import { hexToXyY, xyYToHex } from '$lib/model/xyYColor';
import { MAX_NAME_LENGTH, nameRejectionMessage, validateObjectName } from '$lib/panels/properties/objectNames';
import {
	applyTrussGeometry,
	cleanTrussLength,
	cleanTrussSection,
	createParametricTruss,
	makeTrussTemplate,
	revertToParametricTruss,
	sectionPresetOf,
	trussGeometryFacts
} from '$lib/panels/truss/trussTools';
import { MVRTruss } from '$lib/model/objects';
import {
	DEFAULT_RULER_SPEC,
	isValidRulerSpec,
	minorTickTooLarge,
	originForAxis
} from '$lib/panels/properties/rulerHelpers';

describe('xyY colour', () => {
	it.each([
		['#ffffff', { x: 0.31273, y: 0.32902, Y: 1.0000001 }],
		['#ff0000', { x: 0.64, y: 0.33, Y: 0.2126729 }],
		['#000000', { x: 0.3127, y: 0.329, Y: 0 }]
	])('%s converts to xyY and back', (hex, xyY) => {
		const got = hexToXyY(hex);
		expect(got.x).toBeCloseTo(xyY.x, 4);
		expect(got.y).toBeCloseTo(xyY.y, 4);
		expect(got.Y).toBeCloseTo(xyY.Y, 6);
		expect(xyYToHex(got)).toBe(hex);
	});

	it('y = 0 is black whatever x and Y say; colours outside the gamut are clamped', () => {
		expect(xyYToHex({ x: 0.5, y: 0, Y: 1 })).toBe('#000000');
		expect(xyYToHex({ x: 0.3127, y: 0.329, Y: 5 })).toBe('#ffffff');
		expect(xyYToHex({ x: 0.1, y: 0.8, Y: 1 })).toMatch(/^#00ff[0-9a-f]{2}$/);
	});

	it('round-trips every tested sRGB colour to the same lower-case text', () => {
		for (const hex of ['#123456', '#abcdef', '#0a0b0c', '#fe01ab', '#808080', '#c0ffee'])
			expect(xyYToHex(hexToXyY(hex))).toBe(hex);
	});
});

describe('validateObjectName', () => {
	const ok = 'a'.repeat(MAX_NAME_LENGTH);
	it.each([
		['', false, null],
		['', true, 'empty'],
		['   ', true, 'empty'],
		[ok, true, null],
		[ok + 'b', true, 'too-long'],
		// An emoji is two UTF-16 units: 119 letters and one emoji make 121.
		['a'.repeat(118) + '🎭', true, null],
		['a'.repeat(119) + '🎭', true, 'too-long'],
		['Front\tTruss', true, 'control'],
		['line\nbreak', false, 'control'],
		['del\u007f', false, 'control'],
		['<b>', true, 'markup'],
		// Markup is reported before control characters and length.
		['\t' + '>'.repeat(200), true, 'markup'],
		['Key, Back — FOH', true, null]
	])('%j (required %s) gives %s', (text, required, kind) => {
		expect(validateObjectName(text, { required })).toBe(kind);
	});

	it('gives the messages of each rejection', () => {
		expect(nameRejectionMessage('empty')).toBe('Name is required.');
		expect(nameRejectionMessage('too-long')).toBe('Keep it under 120 characters so it stays readable on the plot.');
		expect(nameRejectionMessage('control')).toBe(
			'Remove the invisible control characters (pasted from another application).'
		);
		expect(nameRejectionMessage('markup')).toBe(
			'Angle brackets < and > are not allowed — they break the MVR file on export.'
		);
	});
});

describe('truss geometry cleaning', () => {
	it.each([
		[{ width: 0.3, height: 0.25 }, 10, { width: 0.3, height: 0.25 }, 10],
		[{ width: Number.NaN, height: 0.22 }, 0.05, { width: 0.29, height: 0.22 }, 0.05],
		[{ width: 0, height: -1 }, 0, { width: 0.29, height: 0.29 }, 10],
		[{ width: 0.4, height: Infinity }, -2, { width: 0.4, height: 0.29 }, 10],
		[{ width: 0.4, height: 0.4 }, Number.NaN, { width: 0.4, height: 0.4 }, 10]
	])('section %j and length %s become %j and %s', (section, length, cleanSection, cleanLength) => {
		expect(cleanTrussSection(section)).toEqual(cleanSection);
		expect(cleanTrussLength(length)).toBe(cleanLength);
		const truss = createParametricTruss({ shape: 'rectangular', section, length }, 'Truss_1');
		expect(truss.section).toEqual(cleanSection);
		expect(truss.length).toBe(cleanLength);
		expect(truss.name).toBe('Truss_1');
		expect(truss.trussSource).toBe('parametric');
	});

	it('keeps other keys of a section and names its preset', () => {
		expect(cleanTrussSection({ width: 0.2, height: 0, depth: 3 } as never)).toEqual({
			width: 0.2,
			height: 0.29,
			depth: 3
		});
		expect(sectionPresetOf({ width: 0.22, height: 0.22 })).toBe('F32');
		expect(sectionPresetOf({ width: 0.3, height: 0.25 })).toBe('custom');
		expect(sectionPresetOf({ width: 0.048, height: 0.048 })).toBe('PIPE_48');
	});
});

function importedTruss(): MVRTruss {
	const truss = MVRTruss.build({ name: 'Imported', length: 6.5, trussSource: 'mvr-geometry', shape: 'pipe' });
	const root = new Group();
	root.userData.isTrussGeometryRoot = true;
	truss.add(root);
	truss.userData.geometries = [{ relativePath: 'models/truss.glb' }];
	truss.applyRigRails({ chords: [{ y: 0.1, z: 0.1 }], radius: 0.02, span: [-3, 3], rigable: true });
	truss.frameCorrection = [1, 0, 0, 0, 1, 0, 0, 0, 1];
	return truss;
}

describe('imported and parametric trusses', () => {
	it('an imported truss ignores geometry edits, tells its facts and reverts to a parametric F34 of its length', () => {
		const truss = importedTruss();
		applyTrussGeometry(truss, { shape: 'triangulated', section: { width: 1, height: 1 }, length: 2 });
		expect([truss.shape, truss.length]).toEqual(['pipe', 6.5]);
		expect(trussGeometryFacts(truss)).toEqual({
			source: 'MVR geometry',
			modelName: 'truss.glb',
			length: 6.5,
			chordCount: 1,
			rigable: true
		});
		revertToParametricTruss(truss);
		expect(truss.children.some((c) => c.userData.isTrussGeometryRoot)).toBe(false);
		expect(truss.children.some((c) => c.userData.isTrussRails)).toBe(false);
		expect(truss.children.some((c) => c.userData.isTrussMesh)).toBe(true);
		expect(truss.userData.geometries).toBeUndefined();
		expect({
			source: truss.trussSource,
			shape: truss.shape,
			section: truss.section,
			length: truss.length,
			chords: truss.chords,
			frame: truss.frameCorrection
		}).toEqual({
			source: 'parametric',
			shape: 'rectangular',
			section: { width: 0.29, height: 0.29 },
			length: 6.5,
			chords: [],
			frame: undefined
		});
		expect(trussGeometryFacts(truss).source).toBe('Parametric');
	});

	it('a parametric truss takes geometry edits and is left alone by a revert; its template is a deep copy', () => {
		const truss = createParametricTruss(
			{ shape: 'rectangular', section: { width: 0.29, height: 0.29 }, length: 4 },
			'T'
		);
		revertToParametricTruss(truss);
		expect(truss.length).toBe(4);
		applyTrussGeometry(truss, { shape: 'triangulated', section: { width: 0.39, height: 0.39 }, length: 0 });
		expect([truss.shape, truss.section.width, truss.length]).toEqual(['triangulated', 0.39, 10]);
		const template = makeTrussTemplate(truss);
		expect(template.name).toBe('T');
		expect(template.userData.quarvine).toMatchObject({ trussShape: 'triangulated', length: 10 });
		(template.userData.quarvine as { length: number }).length = 3;
		expect(truss.length).toBe(10);
	});
});

describe('property form checks and transform', () => {
	const base = { px: 0, py: 0, pz: 0, rx: 0, ry: 0, rz: 0, sx: 1, sy: 1, sz: 1 };
	it.each([
		[{ px: 100000 }, []],
		[{ px: -100000.01 }, ['px']],
		[{ sy: 0 }, ['sy']],
		[{ sz: -1, pz: Number.NaN }, ['pz', 'sz']],
		[{ rx: 720, py: null }, []]
	])('transform %j has bad fields %j', (patch, bad) => {
		const check = validatePropertyForm({ name: 'A', transform: { ...base, ...patch } });
		expect(check.badFields).toEqual(bad);
		expect(check.canSave).toBe(bad.length === 0);
	});

	it('checks the function only when the form has one; an empty function passes', () => {
		const t = base;
		expect(validatePropertyForm({ name: 'A', objectFunction: '', transform: t }).canSave).toBe(true);
		expect(validatePropertyForm({ name: 'A', objectFunction: 'x>y', transform: t }).functionRejection).toBe('markup');
		expect(validatePropertyForm({ name: ' ', objectFunction: null, transform: t }).nameRejection).toBe('empty');
	});

	it('shows the transform rounded and writes back only the fields that changed, rounded', () => {
		const o = new Group();
		o.position.set(1.23456, -2.005, 7.777);
		o.rotation.set(MathUtils.degToRad(33.333), 0, MathUtils.degToRad(-0.04));
		// A scale as an imported matrix leaves it, shown to the field's four decimals.
		o.scale.set(1.0000004800000035, 2.00005, 3);
		const shown = readTransformValues(o);
		expect(shown).toEqual({ px: 1.23, py: -2, pz: 7.78, rx: 33.3, ry: 0, rz: 0, sx: 1, sy: 2.0001, sz: 3 });
		// Untouched: nothing moves, not even by the rounding of the fields.
		applyTransformValues(o, { ...shown }, shown);
		expect([o.position.x, o.position.z, MathUtils.radToDeg(o.rotation.x), o.scale.x]).toEqual([
			1.23456,
			7.777,
			expect.closeTo(33.333, 9),
			1.0000004800000035
		]);
		// Changed fields are rounded; an emptied field keeps the current value.
		applyTransformValues(o, { ...shown, px: 4.5678, py: null, ry: 12.345, sx: 0.1234 }, shown);
		expect([o.position.x, o.position.y, o.scale.x]).toEqual([4.57, -2.005, 0.1234]);
		expect(MathUtils.radToDeg(o.rotation.y)).toBeCloseTo(12.3, 9);
		expect(readTransformValues(null)).toEqual(base);
	});
});

describe('ruler spec rules', () => {
	// [change from the defaults, valid, shows the minor-tick note]
	it.each([
		[{}, true, false],
		[{ minorTickSpacing: 1 }, true, false],
		[{ minorTickSpacing: 0, majorTickSpacing: 0.2 }, true, false],
		[{ minorTickSpacing: 0.5, majorTickSpacing: 0.2 }, false, true],
		[{ minorTickSpacing: -0.1 }, false, false],
		[{ distance: 0 }, false, false],
		[{ majorTickSpacing: Number.NaN }, false, false],
		[{ distance: null }, false, false]
	])('%j: valid %s, note %s', (change, valid, note) => {
		const spec = { ...DEFAULT_RULER_SPEC, ...change } as never;
		expect(isValidRulerSpec(spec)).toBe(valid);
		expect(minorTickTooLarge(spec)).toBe(note);
	});

	it.each([
		['y', 'right', 'down'],
		['y', 'center', 'center'],
		['z', 'up', 'front'],
		['x', 'back', 'left'],
		['z', 'back', 'back']
	])('axis %s keeps or resets origin %s to %s', (axis, origin, kept) => {
		expect(originForAxis(axis, origin)).toBe(kept);
	});
});
