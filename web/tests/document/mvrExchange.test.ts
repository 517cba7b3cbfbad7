import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Matrix4 } from 'three';
import type { MvrData } from '$lib/bridge/commands/mvr';
import type { KeptElement, MvrImportObject, MvrImportResult } from '$lib/bridge/commands/mvr';
import { serializeShow } from '$lib/document/showDocument';
import {
	buildMvrGdtfFixtureEntries,
	buildMvrShowDocument,
	canonicalizeReferences,
	collapseSingleChildGroups,
	mvrGeometryToDescriptors
} from '$lib/document/mvrConversions';
import { formatImportProgress, importProgressPercent } from '$lib/document/mvrImportProgress.svelte';
import { mvrToSceneMatrix, mvrToSceneTransform } from '$lib/document/mvrMatrices';
import { buildMvrExport, formatMvrMatrix, mvrFileName } from '$lib/document/mvrExport';
import { gdtfSpecFileName, MVR_FIELDS, MVR_GEOMETRY_KINDS, type MvrField } from '$lib/document/mvrRecords';
import {
	MVRClass,
	MVRFixture,
	MVRLayer,
	MVRPosition,
	MVRProjector,
	MVRSceneObject,
	MVRTruss,
	MVRVideoScreen
} from '$lib/model/objects';
import { restoreShow } from '$lib/document/showRestore';
import { containedModelPath, mvrModelsFolderName } from '$lib/model/assetPaths';
import { resetRestoreServices } from '$lib/model/restoreServices';
import { makeSceneManager } from '../support/scene';

const ID = '{1,0,0}{0,1,0}{0,0,1}{0,0,0}';
const rec = (
	id: string,
	parentId: string | null,
	type: string,
	extra: Partial<MvrImportObject> = {}
): MvrImportObject => ({
	id,
	parentId,
	name: id,
	type,
	matrix: ID,
	fixtureIdNumeric: 0,
	addresses: [],
	geometries: [],
	...extra
});
const result = (objects: MvrImportObject[], extra: Partial<MvrImportResult> = {}): MvrImportResult => ({
	success: true,
	objects,
	positions: [],
	fixtureCount: 0,
	layerCount: 0,
	warnings: [],
	skippedTypes: [],
	...extra
});

beforeEach(() => {
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
	vi.restoreAllMocks();
	resetRestoreServices();
});

describe('MVR matrices', () => {
	it.each([
		['unit axes, offset in mm', '{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000}', [1, 3, -2], [0, 0, 0]],
		['three groups only', '{1,0,0}{0,1,0}{1000,0,0}', [0, 0, 0], [0, 0, 0]],
		['short groups take the identity', '{1}{0,1}{0,0,1}{500}', [0.5, 0, 0], [0, 0, 0]],
		['a quarter turn about MVR Z is one about scene Y', '{0,1,0}{-1,0,0}{0,0,1}{0,0,0}', [0, 0, 0], [0, Math.PI / 2, 0]]
	])('%s', (_what, text, position, rotation) => {
		const t = mvrToSceneTransform(text);
		t.position.forEach((v, i) => expect(v).toBeCloseTo(position[i]!, 9));
		t.rotation.forEach((v, i) => expect(v).toBeCloseTo(rotation[i]!, 9));
	});

	it('export writes the inverse of import: six decimals, no negative zero, exact axes', () => {
		const text = '{0.866025,0.5,0}{-0.5,0.866025,0}{0,0,1}{1234.56789,-0.0000001,3000}';
		expect(formatMvrMatrix(mvrToSceneMatrix(text)!)).toBe(
			'{0.866025,0.5,0}{-0.5,0.866025,0}{0,0,1}{1234.56789,0,3000}'
		);
		expect(formatMvrMatrix(new Matrix4())).toBe(ID);
		expect(formatMvrMatrix(new Matrix4().makeTranslation(1, 3, -2))).toBe('{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000}');
	});
});

describe('MVR import records', () => {
	it('dissolves a group around one object inside out, keeping the model-less scene objects beside it where they were', async () => {
		const connection: KeptElement = {
			name: 'Connections',
			attributes: [],
			children: [{ name: 'Connection', attributes: [{ name: 'toObject', value: 'T' }], children: [] }]
		};
		const records = [
			rec('L', null, 'MVRLayer'),
			rec('G1', 'L', 'MVRGroupObject', { matrix: '{1,0,0}{0,1,0}{0,0,1}{1000,0,0}' }),
			rec('G2', 'G1', 'MVRGroupObject', { name: 'Inner', matrix: '{1,0,0}{0,1,0}{0,0,1}{0,2000,0}' }),
			rec('T', 'G2', 'MVRTruss', { name: ' ' }),
			rec('E1', 'G2', 'MVRSceneObject', { keptElements: [connection], matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,500}' }),
			rec('E2', 'G2', 'MVRSceneObject', { geometryFile: '' }),
			rec('K', 'L', 'MVRGroupObject'),
			rec('F1', 'K', 'MVRFixture'),
			rec('F2', 'K', 'MVRFixture'),
			// Groups that carry something of their own stay: a class, or being a connection's target.
			rec('C', 'L', 'MVRGroupObject', { classing: 'class-1' }),
			rec('F3', 'C', 'MVRFixture'),
			rec('R', 'L', 'MVRGroupObject'),
			rec('F4', 'R', 'MVRFixture', {
				keptElements: [
					{ ...connection, children: [{ ...connection.children[0]!, attributes: [{ name: 'toObject', value: 'r' }] }] }
				]
			})
		];
		const out = await collapseSingleChildGroups(records);
		expect(out.map((r) => r.id)).toEqual(['L', 'T', 'E1', 'E2', 'K', 'F1', 'F2', 'C', 'F3', 'R', 'F4']);
		const truss = out.find((r) => r.id === 'T')!;
		expect([truss.parentId, truss.name]).toEqual(['L', 'Inner']);
		expect(mvrToSceneTransform(truss.matrix).position).toEqual([1, 0, -2]);
		const empty = out.find((r) => r.id === 'E1')!;
		expect([empty.parentId, empty.name, empty.keptElements]).toEqual(['L', 'E1', [connection]]);
		expect(mvrToSceneTransform(empty.matrix).position).toEqual([1, 0.5, -2]);
		expect(out.find((r) => r.id === 'E2')!.parentId).toBe('L');
	});

	it('names unnamed objects by kind and place, alike at every import, never twice, and exports them unnamed', async () => {
		const records = [
			rec('L', null, 'MVRLayer', { name: '' }),
			rec('W1', 'L', 'MVRSceneObject', { name: '' }),
			rec('W2', 'L', 'MVRSceneObject', { name: ' ' }),
			rec('N', 'L', 'MVRSceneObject', { name: 'Object_4' }),
			rec('G', 'L', 'MVRGroupObject', { name: '' }),
			rec('W3', 'G', 'MVRFixture', { name: '' }),
			rec('W4', 'G', 'MVRFixture', { name: '' })
		];
		const names = async () =>
			(await buildMvrShowDocument(result(records), 'Walls', '', 'Walls_1', new Map())).objects.map((o) => o.name);
		const first = await names();
		expect(first).toEqual(['Layer_1', 'Object_1', 'Object_2', 'Object_4', 'Object_4_2', 'Object_5', 'Object_6']);
		expect(await names()).toEqual(first);
		const { sm } = makeSceneManager();
		await restoreShow(sm, await buildMvrShowDocument(result(records), 'Walls', '', 'Walls_1', new Map()));
		sm.getObjectByProperty('uuid', 'W2')!.name = 'Wall left';
		const { show } = buildMvrExport(sm, 'Walls', {});
		const exported = new Map<string, string>();
		const walk = (r: MvrData) => {
			exported.set(r.uuid, r.name);
			(r.children ?? []).forEach(walk);
		};
		show.objects.forEach(walk);
		expect(Object.fromEntries(exported)).toEqual({
			L: '',
			W1: '',
			W2: 'Wall left',
			N: 'Object_4',
			G: '',
			W3: '',
			W4: ''
		});
	});

	it('collapses a chain of groups nested 10,000 deep into its one object; a chain beside another object stays', async () => {
		const chain = (prefix: string, parent: string, depth: number) =>
			Array.from({ length: depth }, (_, i) =>
				rec(`${prefix}${i}`, i === 0 ? parent : `${prefix}${i - 1}`, 'MVRGroupObject', {
					name: `${prefix} ${i}`,
					matrix: '{1,0,0}{0,1,0}{0,0,1}{1,0,0}'
				})
			);
		const records = [
			rec('L', null, 'MVRLayer'),
			...chain('G', 'L', 10000),
			rec('F', 'G9999', 'MVRFixture', { name: '' }),
			rec('K', 'L', 'MVRGroupObject'),
			...chain('H', 'K', 3),
			rec('S', 'H2', 'MVRFixture'),
			rec('T', 'K', 'MVRTruss')
		];
		const out = await collapseSingleChildGroups(records);
		expect(out.map((r) => r.id)).toEqual(['L', 'F', 'K', 'S', 'T']);
		const f = out.find((r) => r.id === 'F')!;
		expect([f.parentId, f.name]).toEqual(['L', 'G 9999']);
		expect(mvrToSceneTransform(f.matrix).position[0]).toBeCloseTo(10, 9);
		expect(out.find((r) => r.id === 'S')!.parentId).toBe('K');
	});

	it('finds classes, positions, focus points and parents whatever the letter case of their UUIDs', async () => {
		const r = await canonicalizeReferences(
			result(
				[
					rec('AB-CD', null, 'MVRLayer'),
					rec('c1a55', null, 'MVRClass'),
					rec('F0C05', 'ab-cd', 'MVRFocusPoint'),
					rec('fx', 'AB-CD', 'MVRFixture', { classing: 'C1A55', focusUuid: 'f0c05', positionUuid: 'POS-1' })
				],
				{ positions: [{ uuid: 'pos-1', name: 'FOH' }] }
			)
		);
		const fx = r.objects.find((o) => o.id === 'fx')!;
		expect([fx.classing, fx.focusUuid, fx.positionUuid]).toEqual(['c1a55', 'F0C05', 'pos-1']);
		expect(r.objects.find((o) => o.id === 'F0C05')!.parentId).toBe('AB-CD');
	});

	it('keeps GDTF specs inside the GDTF folder and names maker and type from the spec', async () => {
		expect(['../../x', 'a/b/Maker@Spot.gdtf', 'C:\\f\\Wash.gdtf', '..', 'Plain'].map(gdtfSpecFileName)).toEqual([
			'x',
			'Maker@Spot.gdtf',
			'Wash.gdtf',
			'',
			'Plain'
		]);
		const entries = (await buildMvrGdtfFixtureEntries(
			[
				rec('a', null, 'MVRFixture', { gdtfSpec: '../../Maker@Spot.gdtf' }),
				rec('b', null, 'MVRFixture', { gdtfSpec: 'Bare' }),
				rec('c', null, 'MVRFixture', { gdtfSpec: '  ' }),
				rec('d', null, 'MVRFixture', { gdtfSpec: 'Bare' })
			],
			'/data/gdtf',
			new Map([['Bare', '/data/gdtf/Bare.gdtf']])
		))!;
		expect(entries.map((e) => [e.id, e.filePath, e.fixtureData.manufacturer, e.fixtureData.name])).toEqual([
			['a', '/data/gdtf/Maker@Spot.gdtf', '../../Maker', 'Spot'],
			['b', '/data/gdtf/Bare.gdtf', 'Bare', 'Bare'],
			['d', '/data/gdtf/Bare.gdtf', 'Bare', 'Bare']
		]);
	});

	it('a save after the import writes each fixture of a type that did not load the entry the import made for it', async () => {
		const fixtures = ['a', 'b', 'c'].map((id, i) =>
			rec(id, 'L', 'MVRFixture', { gdtfSpec: i === 1 ? 'Maker@Wash.gdtf' : 'Maker@Spot.gdtf' })
		);
		const imported = result([rec('L', null, 'MVRLayer'), ...fixtures]);
		const { sm } = makeSceneManager();
		await restoreShow(sm, await buildMvrShowDocument(imported, 'Kept', '/data/gdtf', '', new Map()));
		const saved = JSON.parse(JSON.stringify(serializeShow(sm, { name: 'Kept', created: '' }).gdtfFixtures));
		const entry = (id: string, name: string) => ({
			id,
			filePath: `/data/gdtf/Maker@${name}.gdtf`,
			fixtureData: { manufacturer: 'Maker', name, modes: [] },
			modeIndex: 0,
			mvrParentId: id,
			transform: { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] },
			attachment: { type: 'ground' }
		});
		expect(saved).toEqual([entry('a', 'Spot'), entry('b', 'Wash'), entry('c', 'Spot')]);
	});

	it('turns model parts into descriptors: one at the identity is the plain geometry, two keep their matrices', () => {
		const one = rec('s', null, 'MVRSceneObject', {
			geometryFile: 'models/Stage.3DS',
			geometries: [{ fileName: 'models/Stage.3DS', matrix: ID, instanceKey: '' }]
		});
		expect(mvrGeometryToDescriptors(one, 'Venue_1')).toEqual({
			geometry: { kind: 'import', relativePath: 'Venue_1/Stage.3DS', format: '3ds' }
		});
		const two = rec('s2', null, 'MVRSceneObject', {
			geometries: [
				{ fileName: 'a.glb', matrix: ID, instanceKey: 'k' },
				{ fileName: 'b.skp', matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,1000}', instanceKey: '' }
			]
		});
		const parts = mvrGeometryToDescriptors(two, 'Venue_1')!.geometries as Record<string, unknown>[];
		expect(parts.map((p) => [p.relativePath, p.format, p.instanceKey, p.position])).toEqual([
			['Venue_1/a.glb', 'glb', 'k', [0, 0, 0]],
			['Venue_1/b.skp', '3ds', undefined, [0, 1, 0]]
		]);
	});

	// Names in the archive are outside input: the descriptor names the file the native import wrote (the
	// name's last component, in the import's folder), and a name that gives no file gives no descriptor.
	it.each([
		['stage.glb', 'Venue_1/stage.glb'],
		['models\\sub/Truss.3DS', 'Venue_1/Truss.3DS'],
		['./a/./deck.gltf/', 'Venue_1/deck.gltf'],
		['../../../etc/passwd', 'Venue_1/passwd'],
		['models/..', undefined],
		['..', undefined],
		['', undefined],
		['/', undefined],
		['bad\0.glb', undefined]
	])('the MVR model name %j is kept as %j inside "3d files"', (fileName, relativePath) => {
		const record = rec('s', null, 'MVRSceneObject', { geometryFile: fileName });
		const descriptor = mvrGeometryToDescriptors(record, 'Venue_1')?.geometry as { relativePath?: string };
		expect(descriptor?.relativePath).toBe(relativePath);
		if (relativePath) expect(containedModelPath(relativePath)).toBe(relativePath);
	});

	it.each([
		['/home/me/Shows/Main Stage.MVR', 1700000000123, 'Main Stage_1700000000123'],
		['C:\\Shows\\festival.mvr', 5, 'festival_5'],
		['/shows/.mvr', 0, 'mvr_0'],
		['/shows/..', 7, '.._7'],
		['/shows/tab\tand\nline.mvr', 1, 'tabandline_1'],
		[`/shows/${'x'.repeat(300)}.mvr`, 2, `${'x'.repeat(48)}_2`]
	])('an import of %j at %d keeps its models in the folder %j', (mvrPath, ms, folder) => {
		const name = mvrModelsFolderName(mvrPath, ms);
		expect(name).toBe(folder);
		expect(containedModelPath(name)).toBe(name);
	});

	it.each([
		[{ stage: 'parsing' as const }, 'Parsing scene', null],
		[{ stage: 'extracting' as const, completed: 3, total: 4 }, 'Extracting resources… 3 / 4', 75],
		[{ stage: 'building' as const, completed: 25, total: 0 }, 'Building geometry', null],
		[null, 'Importing MVR…', null]
	])('progress %j reads "%s" at %s %', (progress, label, percent) => {
		expect([formatImportProgress(progress), importProgressPercent(progress)]).toEqual([label, percent]);
	});
});

describe('MVR record table', () => {
	const element = (name: string): KeptElement => ({ name, attributes: [{ name: 'a', value: '1' }], children: [] });
	// One value for each import key the table names; a row added without one fails here first.
	const SAMPLES: Partial<Record<keyof MvrImportObject, unknown>> = {
		classing: 'C',
		gdtfSpec: 'Maker@Spot.gdtf',
		gdtfMode: 'Mode 2',
		fixtureId: '17',
		fixtureIdNumeric: 17,
		addresses: [{ universe: 3, address: 9, breakId: 1 }],
		unitNumber: 4,
		focusUuid: 'FP',
		positionUuid: 'P',
		color: { x: 0.3, y: 0.31, Y: 100 },
		dmxInvertPan: true,
		dmxInvertTilt: true,
		function: 'Key',
		customId: 42,
		customIdType: 1,
		multipatch: 'M',
		chainLength: 2.5,
		keptElements: [element('CustomCommands')],
		symbols: [element('Symbol')],
		unpatchedBreaks: [2]
	};
	/** A kind that carries the field and that the export sends it for. */
	const kindFor = (field: MvrField) =>
		field.kinds ? [...field.kinds][0]! : field.exportKinds === MVR_GEOMETRY_KINDS ? 'MVRSceneObject' : 'MVRFixture';

	it('carries every field from the import record through the show file to the export record', async () => {
		expect(MVR_FIELDS.filter((f) => !(f.importKey in SAMPLES)).map((f) => f.importKey)).toEqual([]);
		const byKind = new Map<string, MvrImportObject>();
		for (const field of MVR_FIELDS) {
			const type = kindFor(field);
			const record = byKind.get(type) ?? rec(`obj-${type}`, 'L', type);
			(record as unknown as Record<string, unknown>)[field.importKey] = SAMPLES[field.importKey];
			byKind.set(type, record);
		}
		const records = [rec('L', null, 'MVRLayer'), rec('C', null, 'MVRClass'), rec('FP', 'L', 'MVRFocusPoint')];
		const imported = result([...records, ...byKind.values()], { positions: [{ uuid: 'P', name: 'FOH' }] });
		const first = makeSceneManager().sm;
		await restoreShow(first, await buildMvrShowDocument(imported, 'Fields', '', '', new Map()));
		const file = JSON.parse(JSON.stringify(serializeShow(first, { name: 'Fields', created: '' })));
		const { sm } = makeSceneManager();
		await restoreShow(sm, structuredClone(file));
		const exported = new Map<string, MvrData>();
		const walk = (r: MvrData) => {
			exported.set(r.uuid, r);
			(r.children ?? []).forEach(walk);
		};
		buildMvrExport(sm, 'Fields').show.objects.forEach(walk);
		const lost: string[] = [];
		for (const field of MVR_FIELDS) {
			const id = `obj-${kindFor(field)}`;
			const saved = (file.objects as Record<string, unknown>[]).find((o) => o.id === id)!;
			const inFile = field.inUserData
				? (saved.userData as Record<string, unknown>)[field.showKey]
				: saved[field.showKey];
			const sample = SAMPLES[field.importKey];
			// The plan spells an address's break "break"; both MVR records spell it "breakId".
			const fileValue = field.value === 'addresses' ? [{ universe: 3, address: 9, break: 1 }] : sample;
			if (JSON.stringify(inFile) !== JSON.stringify(fileValue)) lost.push(`${field.showKey} in the show file`);
			const sent = (exported.get(id) as unknown as Record<string, unknown>)[field.exportKey];
			if (JSON.stringify(sent) !== JSON.stringify(sample)) lost.push(`${field.exportKey} in the export`);
		}
		expect(lost).toEqual([]);
	});

	it('a show read with universes MVR cannot hold exports without them and names each, until re-patched', async () => {
		const { sm } = makeSceneManager();
		const patched = (name: string, universe: unknown, id: string) => ({
			type: 'MVRFixture',
			id,
			name,
			parentId: 'L',
			addresses: [{ break: 0, universe, address: 1 }]
		});
		await restoreShow(sm, {
			objects: [
				{ type: 'MVRLayer', id: 'L', name: 'L', parentId: null },
				patched('Zero', 0, 'a'),
				patched('Past', 64000, 'b'),
				patched('Huge', 1e300, 'c'),
				patched('Endless', 'Infinity', 'd'),
				patched('Fine', 7, 'e')
			]
		});
		const first = buildMvrExport(sm, 'Bad universes');
		const sent = first.show.objects[0]!.children!.map((c) => [c.name, c.addresses]);
		expect(sent).toEqual([
			['Zero', []],
			['Past', []],
			['Huge', []],
			['Endless', []],
			['Fine', [{ universe: 7, address: 1, breakId: 0 }]]
		]);
		expect(first.unwrittenAddresses).toEqual([
			'U0.1 (Zero)',
			'U64000.1 (Past)',
			'U1e+300.1 (Huge)',
			'UInfinity.1 (Endless)'
		]);
		// An address written into the plan behind the entries' back is left out too.
		const fine = sm.getObjectByName('Fine') as MVRFixture;
		fine.addresses = [{ break: 0, universe: 2 ** 53, address: 1 }];
		// Patched again, a fixture's refused address is no longer named.
		sm.patchManager.setAddress(sm.getObjectByName('Zero') as MVRFixture, 3, 1);
		expect(buildMvrExport(sm, 'Again').unwrittenAddresses).toEqual([
			'U64000.1 (Past)',
			'U1e+300.1 (Huge)',
			'UInfinity.1 (Endless)',
			'U9007199254740992.1 (Fine)'
		]);
	});

	it('a fixture always sends its type, mode, ids and patch; other kinds send only what is set, for their kind', () => {
		const { sm } = makeSceneManager();
		const layer = new MVRLayer('L');
		// A new fixture's ID text is empty, which is a text and goes as it is; it has no mode.
		const fixture = new MVRFixture('Bare');
		const truss = new MVRTruss('T');
		Object.assign(truss, { color: { x: 0.3, y: 0.3, Y: 1 }, focus: 'FP', chainLength: 3, gdtfMode: '', unitNumber: 2 });
		layer.add(fixture, truss);
		sm.add(layer);
		const [f, t] = buildMvrExport(sm, 'Bare').show.objects[0]!.children!;
		expect(f).toMatchObject({ gdtfSpec: null, gdtfMode: null, fixtureID: '', fixtureIDNumeric: 0, addresses: [] });
		const keys = ['gdtfSpec', 'gdtfMode', 'fixtureID', 'addresses', 'color', 'focus', 'chainLength'];
		expect(keys.filter((k) => k in t!)).toEqual([]);
		expect(t!.unitNumber).toBe(2);
	});
});

describe('MVR export', () => {
	function plan() {
		const { sm } = makeSceneManager();
		const grid = new MVRLayer('Grid');
		const truss = new MVRTruss('Grid');
		truss.position.set(1, 3, -2);
		const cls = new MVRClass('Spots');
		const pos = new MVRPosition('FOH Truss');
		const fx = new MVRFixture('Spot 1');
		fx.gdtfSpec = '../../Maker@Spot.gdtf';
		fx.classing = cls.uuid;
		fx.mvrPosition = pos.uuid;
		fx.addresses = [{ universe: 2, address: 5, break: 0 }] as MVRFixture['addresses'];
		const model = new MVRSceneObject('Model');
		model.userData.geometries = [
			{
				kind: 'import',
				relativePath: 'deck.gltf',
				format: 'gltf',
				matrix: new Matrix4().makeTranslation(0, 1, 0).toArray()
			}
		];
		truss.add(fx);
		grid.add(truss, model, new MVRVideoScreen('LED'), new MVRProjector('Beamer'));
		const stray = new MVRFixture('Stray');
		sm.add(cls, pos, grid, stray);
		return { sm, fx, pos, cls, stray };
	}

	it('writes layers and trusses named Grid, strays in a default layer, classes, position names, screens and projectors', () => {
		const { sm, fx, pos, cls, stray } = plan();
		const { show, filesToEmbed, unresolvedSpecs } = buildMvrExport(sm, 'My Show', { gdtfDir: '/g', files3dDir: '/m' });
		const shape = (r: MvrData): unknown => [r.type, r.name, (r.children ?? []).map(shape)];
		expect(show.objects.map(shape)).toEqual([
			[
				'MVRLayer',
				'Grid',
				[
					['MVRTruss', 'Grid', [['MVRFixture', 'Spot 1', []]]],
					['MVRSceneObject', 'Model', []],
					['MVRVideoScreen', 'LED', []],
					['MVRProjector', 'Beamer', []]
				]
			],
			['MVRLayer', 'Default Layer', [['MVRFixture', 'Stray', []]]]
		]);
		expect(show.objects[1]!.children![0]!.uuid).toBe(stray.uuid);
		const truss = show.objects[0]!.children![0]!;
		expect(truss.matrix).toBe('{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000}');
		const spot = truss.children![0]!;
		expect([spot.gdtfSpec, spot.classing, spot.mvrPosition, spot.addresses]).toEqual([
			'Maker@Spot.gdtf',
			cls.uuid,
			fx.mvrPosition,
			[{ universe: 2, address: 5, breakId: 0 }]
		]);
		expect(show.positions).toEqual([{ uuid: pos.uuid, name: 'FOH Truss' }]);
		expect(show.classes).toEqual([{ uuid: cls.uuid, name: 'Spots' }]);
		expect(show.objects[0]!.children![1]!.geometries).toEqual([
			{ fileName: 'deck.gltf', matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,1000}' }
		]);
		expect(filesToEmbed).toEqual([
			{ archiveName: 'deck.gltf', sourcePath: '/m/deck.gltf' },
			{ archiveName: 'Maker@Spot.gdtf', sourcePath: '/g/Maker@Spot.gdtf' }
		]);
		// A fixture without a loaded model is looked up in the GDTF folder before the archive is written.
		expect(unresolvedSpecs).toEqual(['Maker@Spot.gdtf']);
		expect(mvrFileName('My Show #2')).toBe('my_show_2.mvr');
		expect(mvrFileName('')).toBe('show.mvr');
	});

	it('packs each model at the archive root under a name of its own, and nothing from outside "3d files"', () => {
		const { sm } = makeSceneManager();
		const layer = new MVRLayer('Set');
		const objects = [
			'Venue_1/stage.glb',
			'Venue_2/stage.glb',
			'Venue_3/STAGE.glb',
			'Venue_1/stage.glb',
			'../../.ssh/id_rsa.glb',
			'stage.glb',
			// glTF texts bring their buffers beside them: those of two folders could meet at the root.
			'Venue_2/deck.gltf',
			'deck_17/deck.gltf'
		].map((relativePath, i) => {
			const o = new MVRSceneObject(`Model ${i}`);
			o.userData.geometry = { kind: 'import', relativePath, format: relativePath.split('.').pop() };
			return o;
		});
		layer.add(...objects);
		sm.add(layer);
		const { show, filesToEmbed } = buildMvrExport(sm, 'Set', { files3dDir: '/d/3d files' });
		expect(show.objects[0]!.children!.map((o) => o.geometries?.map((g) => g.fileName) ?? [])).toEqual([
			['stage.glb'],
			['stage_2.glb'],
			['STAGE_3.glb'],
			['stage.glb'],
			[],
			['stage_4.glb'],
			['deck.gltf'],
			['deck_17/deck.gltf']
		]);
		expect(filesToEmbed).toEqual([
			{ archiveName: 'stage.glb', sourcePath: '/d/3d files/Venue_1/stage.glb' },
			{ archiveName: 'stage_2.glb', sourcePath: '/d/3d files/Venue_2/stage.glb' },
			{ archiveName: 'STAGE_3.glb', sourcePath: '/d/3d files/Venue_3/STAGE.glb' },
			{ archiveName: 'stage_4.glb', sourcePath: '/d/3d files/stage.glb' },
			{ archiveName: 'deck.gltf', sourcePath: '/d/3d files/Venue_2/deck.gltf' },
			{ archiveName: 'deck_17/deck.gltf', sourcePath: '/d/3d files/deck_17/deck.gltf' }
		]);
	});

	it('an imported plan exports the matrices it was imported with', async () => {
		const matrices = [
			'{0.866025,0.5,0}{-0.5,0.866025,0}{0,0,1}{1234.5,-250,6000}',
			'{1,0,0}{0,0,1}{0,-1,0}{0,1000,0}',
			'{-1,0,0}{0,-1,0}{0,0,1}{0,0,0}'
		];
		const records = [
			rec('L', null, 'MVRLayer'),
			rec('T', 'L', 'MVRTruss', { matrix: matrices[0]! }),
			rec('F', 'T', 'MVRFixture', { matrix: matrices[1]! }),
			rec('P', 'L', 'MVRFocusPoint', { matrix: matrices[2]! })
		];
		const { sm } = makeSceneManager();
		await restoreShow(sm, await buildMvrShowDocument(result(records), 'Round', '', '', new Map()));
		const { show } = buildMvrExport(sm, 'Round');
		const byId = new Map<string, string>();
		const walk = (r: MvrData) => {
			byId.set(r.uuid, r.matrix);
			(r.children ?? []).forEach(walk);
		};
		show.objects.forEach(walk);
		const numbers = (t: string) => t.match(/-?[\d.e-]+/g)!.map(Number);
		for (const [id, text] of [
			['T', matrices[0]!],
			['F', matrices[1]!],
			['P', matrices[2]!]
		] as const) {
			numbers(byId.get(id)!).forEach((v, i) => expect(v).toBeCloseTo(numbers(text)[i]!, 5));
		}
	});

	it('keeps what the plan does not model through the show file and hands it back, positions as defined', async () => {
		const kept = (name: string, text?: string): KeptElement => ({
			name,
			attributes: [{ name: 'rotation', value: '1' }],
			...(text === undefined ? {} : { text }),
			children: []
		});
		const symbol: KeptElement = {
			name: 'Symbol',
			attributes: [
				{ name: 'uuid', value: 'SY' },
				{ name: 'symdef', value: 'SD' }
			],
			children: [{ name: 'Matrix', attributes: [], text: ID, children: [] }]
		};
		const records = [
			rec('L', null, 'MVRLayer'),
			rec('F', 'L', 'MVRFixture', {
				function: 'Key',
				customId: 42,
				customIdType: 1,
				multipatch: 'M',
				positionUuid: 'P2',
				keptElements: [kept('CustomCommands', 'Body_Pan,f 50'), kept('Gobo')],
				unpatchedBreaks: [1],
				addresses: [{ universe: 1, address: 1, breakId: 0 }]
			}),
			rec('S', 'L', 'MVRSupport', {
				chainLength: 2.5,
				function: 'Motor',
				geometries: [{ fileName: 'hook.glb', matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,5}', instanceKey: 'S/1' }],
				symbols: [symbol]
			}),
			rec('V', 'L', 'MVRVideoScreen', { keptElements: [kept('Sources')], function: 'IMAG' })
		];
		const aux = [kept('Symdef'), kept('MappingDefinition')];
		const imported = result(records, {
			positions: [
				{ uuid: 'P1', name: 'FOH' },
				{ uuid: 'P2', name: '' }
			],
			auxElements: aux,
			userData: [kept('Data')]
		});
		const first = makeSceneManager().sm;
		await restoreShow(first, await buildMvrShowDocument(imported, 'Kept', '', 'Kept_1', new Map()));
		// Through the show file: serialised, written as text, read back into a fresh plan.
		const text = JSON.stringify(serializeShow(first, { name: 'Kept', created: '' }));
		const { sm } = makeSceneManager();
		await restoreShow(sm, JSON.parse(text));
		const { show } = buildMvrExport(sm, 'Kept', { files3dDir: '/models' });
		const byId = new Map<string, MvrData>();
		const walk = (r: MvrData) => {
			byId.set(r.uuid, r);
			(r.children ?? []).forEach(walk);
		};
		show.objects.forEach(walk);
		expect(byId.get('F')).toMatchObject({
			function: 'Key',
			customId: 42,
			customIdType: 1,
			multipatch: 'M',
			mvrPosition: 'P2',
			keptElements: records[1]!.keptElements,
			unpatchedBreaks: [1]
		});
		// The symbol is written back as it came, beside the support's own part.
		expect(byId.get('S')).toMatchObject({ chainLength: 2.5, function: 'Motor', symbols: [symbol] });
		expect(byId.get('S')!.geometries!.map((g) => g.fileName)).toEqual(['hook.glb']);
		expect(byId.get('V')).toMatchObject({ function: 'IMAG', keptElements: records[3]!.keptElements });
		expect(show.positions).toEqual([
			{ uuid: 'P1', name: 'FOH' },
			{ uuid: 'P2', name: '' }
		]);
		expect(show.auxElements).toEqual(aux);
		expect(show.userData).toEqual([kept('Data')]);
	});
	it('packs the files symbol definitions name under those names, and a bare fixture spec as "<spec>.gdtf"', async () => {
		const geometry = (fileName: string): KeptElement => ({
			name: 'Geometry3D',
			attributes: [{ name: 'fileName', value: fileName }],
			children: []
		});
		const symdef = (uuid: string, ...files: string[]): KeptElement => ({
			name: 'Symdef',
			attributes: [{ name: 'uuid', value: uuid }],
			children: [{ name: 'ChildList', attributes: [], children: files.map(geometry) }]
		});
		const records = [
			rec('L', null, 'MVRLayer'),
			rec('S', 'L', 'MVRSceneObject', {
				symbols: [{ name: 'Symbol', attributes: [{ name: 'symdef', value: 'SD' }], children: [] }]
			}),
			// Another model of the same file name: it takes a name of its own, not the definition's.
			rec('B', 'L', 'MVRSceneObject', {
				geometryFile: 'Box.glb',
				geometries: [{ fileName: 'Box.glb', matrix: ID, instanceKey: 'B/0' }]
			}),
			rec('F', 'L', 'MVRFixture', { gdtfSpec: 'Maker@Spot' })
		];
		const imported = result(records, { auxElements: [symdef('SD', 'box.glb'), symdef('SD2', 'unused.3ds')] });
		const first = makeSceneManager().sm;
		await restoreShow(first, await buildMvrShowDocument(imported, 'Sym', '/g', 'Sym_1', new Map()));
		const { sm } = makeSceneManager();
		await restoreShow(sm, JSON.parse(JSON.stringify(serializeShow(first, { name: 'Sym', created: '' }))));
		const built = buildMvrExport(sm, 'Sym', { files3dDir: '/m', gdtfDir: '/g' });
		expect(built.filesToEmbed).toEqual([
			{ archiveName: 'box.glb', sourcePath: '/m/Sym_1/box.glb' },
			{ archiveName: 'unused.3ds', sourcePath: '/m/Sym_1/unused.3ds' },
			{ archiveName: 'Box_2.glb', sourcePath: '/m/Sym_1/Box.glb' },
			{ archiveName: 'Maker@Spot.gdtf', sourcePath: '/g/Maker@Spot.gdtf' }
		]);
		expect(built.unresolvedSpecs).toEqual(['Maker@Spot']);
		expect(built.missingFiles).toEqual([]);
		const fixture = built.show.objects[0]!.children!.find((r) => r.uuid === 'F')!;
		expect(fixture.gdtfSpec).toBe('Maker@Spot');
	});
});
