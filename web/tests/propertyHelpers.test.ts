import { describe, expect, it } from 'vitest';
import { Group } from 'three';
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
			modelName: 'models/truss.glb',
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
