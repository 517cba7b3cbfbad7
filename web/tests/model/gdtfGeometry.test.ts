// GDTF fixture types from the summary to the 3D object, through the real native reader on archives the
// tests write: the mode's own tree, exact model-file names, cut cycles, failing model files, and the
// fixture anchors file.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Mesh, MeshStandardMaterial, Object3D } from 'three';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { findModelPath, gdtfModelReader } from '$lib/model/gdtf/archiveModels';
import { GDTF3DService } from '$lib/model/gdtf/GDTF3DService';
import { fixtureModelParts } from '$lib/model/gdtf/compactModel';
import {
	buildFixtureModel,
	buildGeometryTree,
	countGeometries,
	extractMatrix,
	modeGeometryTree,
	parseGeometryTree,
	type GeometryNode
} from '$lib/model/gdtf/fixtureModel';
import { GDTFBridgeService, gdtfReader, instantiateGdtfModel, loadUniqueGdtfModels } from '$lib/model/gdtf/services';
import { tintObject } from '$lib/model/coloring';
import {
	getFixtureAnchor,
	loadFixtureAnchors,
	resetFixtureAnchorsForTests,
	saveFixtureAnchor
} from '$lib/model/gdtf/anchors';
import { clearModelLoadFailures } from '$lib/model/imported/loadState';
import { nativeToolMissing, ToolNative } from '../support/nativeTool';
import { tdsBoxes, writeGdtf } from '../support/gdtfArchive';
import { deflatedZip } from '../../e2e/archives.mjs';
import { MAX_MODEL_FILE_BYTES } from '$lib/model/imported/modelTemplates';
import { installStorage } from '../support/storage';
import { worldSize } from '../support/worldSize';

const toolMissing = nativeToolMissing();

const geometry = (name: string, extra: Record<string, unknown> = {}) => ({ name, type: 'Geometry', ...extra });
const summary = (geometries: unknown[], dmxModes: unknown[] = [], models: unknown[] = []) => ({
	fixtureType: { name: 'T', geometries: { geometries }, dmxModes: { dmxModes }, models: { models } }
});
const names = (n: GeometryNode): unknown => [n.name, ...n.children.map(names)];
const depth = (n: GeometryNode): number => 1 + Math.max(0, ...n.children.map(depth));

describe('the fixture model built from the summary', () => {
	it('reads matrices as the four rows they are written in, or not at all', () => {
		expect(extractMatrix('{1,0,0,0.5}{0,1,0,0}{0,0,1,-0.2}{0,0,0,1}')!.slice(12)).toEqual([0.5, 0, -0.2, 1]);
		expect(extractMatrix('{1,0,0,0}{0,1,0,0}{0,0,1,0}{9,9,9,9}')).toEqual([
			1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1
		]);
		for (const bad of [
			'{1,0,0,0}{0,1,0,0}{0,0,1,0}',
			'{1,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}',
			'{a,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}',
			'',
			7
		])
			expect(extractMatrix(bad)).toBeNull();
	});

	it('cuts reference cycles where they lead back, logging once, and keeps fan-outs finite', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const ref = (to: string, name = `to ${to}`) => ({ name, geometry: to, type: 'GeometryReference' });
		// A and B name each other; S names itself twice: a way back to a geometry already entered is cut.
		const m = buildFixtureModel(
			summary([
				geometry('A', { geometryReferences: [ref('B')] }),
				geometry('B', { geometryReferences: [ref('A')] }),
				geometry('S', { geometryReferences: [ref('S', 's1'), ref('S', 's2'), ref('nowhere'), { geometry: '' }] })
			])
		);
		expect(names(m.tree('A')!)).toEqual(['A', ['to B', ['B']]]);
		expect(names(m.tree('B')!)).toEqual(['B', ['to A', ['A']]]);
		expect(names(m.tree('S')!)).toEqual(['S']);
		expect(warn.mock.calls.filter((c) => String(c[0]).includes('loop back'))).toHaveLength(1);

		// A chain of 40 stops after 32 nested copies; 30 levels that each name the next twice stay bounded.
		const chain = Array.from({ length: 40 }, (_, i) => geometry(`G${i}`, { geometryReferences: [ref(`G${i + 1}`)] }));
		expect(depth(buildFixtureModel(summary(chain)).geometries)).toBe(1 + 32 * 2);
		const fan = Array.from({ length: 30 }, (_, i) =>
			geometry(`F${i}`, { geometryReferences: [ref(`F${i + 1}`, 'a'), ref(`F${i + 1}`, 'b')] })
		);
		expect(countGeometries(buildFixtureModel(summary(fan)).geometries)).toBeLessThan(20100);
		warn.mockRestore();
	});

	it('takes the first mode’s tree as primary, each mode its own tree, and guesses the up axis', () => {
		const at = (x: number, y: number, z: number) => `{1,0,0,${x}}{0,1,0,${y}}{0,0,1,${z}}{0,0,0,1}`;
		const m = buildFixtureModel(
			summary(
				[geometry('Big', { position: at(0, 0.3, 0) }), geometry('Small', { position: at(0, 0.3, 0.3) })],
				[
					{ name: 'Full', geometry: 'Small' },
					{ name: '', geometry: 'Big' }
				]
			)
		);
		expect(m.geometries.name).toBe('Small');
		expect(m.coordinateSystem).toBe('z-up');
		expect(modeGeometryTree(m, 'Full').name).toBe('Small');
		expect(modeGeometryTree(m, 'Mode 2').name).toBe('Small');
		expect(buildFixtureModel(summary([geometry('Y', { position: at(0, 0.3, 0) })])).coordinateSystem).toBe('y-up');
		// A head whose pixels spread across its face still hangs along Z: the axes decide.
		const pixels = Array.from({ length: 19 }, (_, i) => geometry(`P${i}`, { position: at(0.05, 0.1, -0.003) }));
		const head = { name: 'Head', type: 'Axis', position: at(0, 0, -0.26), geometries: pixels };
		expect(buildFixtureModel(summary([geometry('Base', { axes: [head] })])).coordinateSystem).toBe('z-up');
		const empty = buildFixtureModel(summary([]));
		expect([empty.geometries.name, countGeometries(empty.geometries), empty.coordinateSystem]).toEqual([
			'Root',
			1,
			'z-up'
		]);
		expect(() => buildFixtureModel({})).toThrow();
	});

	it('expands a tree when it is asked for: geometries no mode in use names leave the type’s bound to the mode', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const refs = (to: string, n: number) =>
			Array.from({ length: n }, (_, i) => ({ name: `${to} ${i}`, geometry: to, type: 'GeometryReference' }));
		// A sheet expands to the bound of one tree; five copies of it come before the mode's own.
		const copies = Array.from({ length: 5 }, (_, i) => geometry(`Copy ${i}`, { geometryReferences: refs('Sheet', 1) }));
		const m = buildFixtureModel(
			summary(
				[
					geometry('Cell'),
					geometry('Row', { geometryReferences: refs('Cell', 100) }),
					geometry('Sheet', { geometryReferences: refs('Row', 100) }),
					...copies,
					geometry('Used', { geometryReferences: refs('Sheet', 1) })
				],
				[{ name: 'Standard', geometry: 'Used' }]
			)
		);
		expect(countGeometries(modeGeometryTree(m, 'Standard'))).toBeGreaterThan(19000);
		expect(m.rootNames).toEqual(['Cell', 'Row', 'Sheet', ...copies.map((c) => c.name), 'Used']);
		expect(countGeometries(m.tree('Row')!)).toBe(201);
		expect(m.tree('Row')).toBe(m.tree('Row'));
		expect(m.tree('nowhere')).toBeUndefined();
		warn.mockRestore();
	});

	it('writes the outline of a tree', () => {
		const base = { name: 'Base', length: 0, width: 0, height: 0, primitiveType: '', file: '' };
		const node = parseGeometryTree(geometry('Base', { model: 'Base', geometries: [geometry('Yoke')] }), [base]);
		expect(buildGeometryTree(node).split('\n')).toEqual([
			'Base (Geometry) → Model: Base',
			'  Position: [0, 0, 0]',
			'  Rotation: [0, 0, 0]',
			'  Children:',
			'    Yoke (Geometry)',
			'      Position: [0, 0, 0]',
			'      Rotation: [0, 0, 0]'
		]);
	});

	it('matches model files by their exact name, stem first', () => {
		const cases: [string, string[], string | undefined][] = [
			['Base', ['models/3ds/Base.3ds', 'models/gltf/Base.glb'], 'models/3ds/Base.3ds'],
			['Base', ['models/gltf/BaseLarge.glb', 'models/gltf/Base.glb'], 'models/gltf/Base.glb'],
			['Base', ['models/gltf/BaseLarge.glb', 'models/svg/Base.svg'], undefined],
			['Base', ['MODELS/3DS/BASE.3DS'], undefined],
			['Base.glb', ['models/gltf/Base.GLB', 'models/gltf/Base.glb'], 'models/gltf/Base.glb'],
			['Head', ['models/gltf/Head.GLB'], 'models/gltf/Head.GLB']
		];
		for (const [file, entries, want] of cases) expect(findModelPath(file, entries), file).toBe(want);
	});
});

const DESCRIPTION = (models: string) => `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.1">
<FixtureType Name="Test Spot" ShortName="TS" LongName="Test Spot" Manufacturer="Acme" Description="" FixtureTypeID="6B2F5A6E-0000-4000-8000-000000000001" Thumbnail="" RefFT="">
<AttributeDefinitions><ActivationGroups/><FeatureGroups/><Attributes/></AttributeDefinitions>
<Wheels/>
<PhysicalDescriptions/>
<Models>${models}</Models>
<Geometries>
<Geometry Name="Body" Model="Base" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}">
<Axis Name="Yoke" Model="Cup" Position="{1,0,0,0}{0,1,0,0}{0,0,1,-0.2}{0,0,0,1}"/>
<GeometryReference Name="Ref" Geometry="Loop"/>
</Geometry>
<Geometry Name="Compact" Model="Base" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>
<Geometry Name="Loop" Model="Cup"><GeometryReference Name="ToLoop2" Geometry="Loop2"/></Geometry>
<Geometry Name="Loop2" Model="Cup"><GeometryReference Name="Back" Geometry="Loop"/></Geometry>
</Geometries>
<DMXModes>
<DMXMode Name="Full" Geometry="Body"><DMXChannels/><Relations/><FTMacros/></DMXMode>
<DMXMode Name="Compact" Geometry="Compact"><DMXChannels/><Relations/><FTMacros/></DMXMode>
</DMXModes>
</FixtureType>
</GDTF>`;
const MODELS =
	'<Model Name="Base" Length="0.4" Width="0.3" Height="0.2" PrimitiveType="Undefined" File="Base"/>' +
	'<Model Name="Cup" Length="0.2" Width="0.2" Height="0.3" PrimitiveType="Cylinder" File=""/>';

const partsOf = (object: Object3D) => [...fixtureModelParts(object)];

describe.skipIf(toolMissing)('fixture geometry through the native reader', { timeout: 60000 }, () => {
	let dir: string;
	const reads: string[] = [];
	const { readGdtfFile } = gdtfModelReader;
	beforeAll(() => {
		dir = mkdtempSync(join(tmpdir(), 'quarvine-gdtf-'));
		setBridgeForTests(new ToolNative());
		gdtfModelReader.readGdtfFile = (g, f) => (reads.push(f), readGdtfFile(g, f));
	});
	afterAll(() => {
		gdtfModelReader.readGdtfFile = readGdtfFile;
		setBridgeForTests(null);
		rmSync(dir, { recursive: true, force: true });
	});
	beforeEach(() => {
		reads.length = 0;
		GDTF3DService.clearModelCache();
		clearModelLoadFailures();
	});

	it('builds the tree of the mode asked for, with the model file of that exact name', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const path = writeGdtf(join(dir, 'spot.gdtf'), DESCRIPTION(MODELS), {
			'models/3ds/BaseLarge.3ds': tdsBoxes(2),
			'models/3ds/Base.3ds': tdsBoxes(1)
		});
		const [full, compact] = await Promise.all([
			GDTFBridgeService.loadFixture(path, 'Full'),
			GDTFBridgeService.loadFixture(path, 'Compact')
		]);
		// Body, then the copy the reference brings (Loop and Loop2, the way back to Loop cut), then the axis.
		expect(partsOf(full!.sceneObject)).toEqual(['Body_model', 'Loop_model', 'Loop2_model', 'Yoke_model']);
		expect(partsOf(compact!.sceneObject)).toEqual(['Compact_model']);
		// Two modes at once read the shared model file once: Base.3ds, never BaseLarge.3ds.
		expect(reads).toEqual(['models/3ds/Base.3ds']);
		// A part alone in its look keeps the template's mesh, fitted to the declared 0.4 x 0.2 x 0.3
		// (length along X, height along Y, width along Z).
		const [baseMesh] = compact!.sceneObject.children as Mesh[];
		expect(compact!.sceneObject.children).toHaveLength(1);
		expect(baseMesh!.geometry.attributes.position!.count).toBe(8);
		expect(baseMesh!.userData.sharedGeometry).toBe(true);
		expect(worldSize(compact!.sceneObject)).toEqual([0.4, 0.2, 0.3]);
		// The body's two cups of one look are one mesh, and the body's base its own; the axis stays a node,
		// its Z-up offset below the body in the scene's Y-up frame, holding its cup.
		const yoke = full!.sceneObject.getObjectByName('Yoke')!;
		expect(full!.sceneObject.children.map((c) => c.type)).toEqual(['Mesh', 'Mesh', 'Group']);
		expect(yoke.position.toArray().map((v) => +v.toFixed(4) || 0)).toEqual([0, -0.2, 0]);
		expect(yoke.children.map((c) => c.type)).toEqual(['Mesh']);
		expect(worldSize(yoke)).toEqual([0.2, 0.3, 0.2]);
		// Once per parse of the type (two modes, two parses), not once per place the loop is met.
		expect(warn.mock.calls.filter((c) => String(c[0]).includes('loop back'))).toHaveLength(2);
		warn.mockRestore();
	});

	it('draws the geometries a GDTF 1.2 file holds under a beam, a laser’s housing and what the laser holds', async () => {
		const gdtf12 = (geometries: string, mode: string) => `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="T" FixtureTypeID="6B2F5A6E-0000-4000-8000-000000000012">
<Models><Model Name="Cell" Length="0.1" Width="0.1" Height="0.1" PrimitiveType="Cube" File=""/></Models>
<Geometries>${geometries}</Geometries>
<DMXModes><DMXMode Name="Default" Geometry="${mode}"><DMXChannels/></DMXMode></DMXModes>
</FixtureType></GDTF>`;
		const cases: [string, string, string, string[]][] = [
			[
				'pixel-bar.gdtf',
				`<Geometry Name="Pixel" Model="Cell"/>
<Geometry Name="Bar" Model="Cell"><Beam Name="Beam" BeamType="Wash">
<GeometryReference Name="Pixel 1" Geometry="Pixel" Position="{1,0,0,-0.1}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>
<GeometryReference Name="Pixel 2" Geometry="Pixel" Position="{1,0,0,0.1}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>
<Beam Name="Segment" Model="Cell"/></Beam></Geometry>`,
				'Bar',
				['Bar_model', 'Pixel_model', 'Pixel_model', 'Segment_model']
			],
			[
				'laser.gdtf',
				`<Geometry Name="Body" Model="Cell"><Laser Name="Laser" Model="Cell" ColorType="RGB" Color="0" OutputStrength="1"
 BeamDiameter="0.005" ScanAnglePan="60"><Protocol Name="ILDA"/><Beam Name="Output" Model="Cell"/></Laser>
<Inventory Name="Cover" Geometry="Body" Count="1"/><Structure Name="Frame" Geometry="Body" LinkedGeometry="Body"
 StructureType="Detail" CrossSectionType="Tube"/></Geometry>`,
				'Body',
				['Body_model', 'Laser_model', 'Output_model']
			]
		];
		for (const [file, geometries, mode, parts] of cases) {
			const loaded = await GDTFBridgeService.loadFixture(
				writeGdtf(join(dir, file), gdtf12(geometries, mode)),
				'Default'
			);
			expect(loaded, file).toBeTruthy();
			expect(partsOf(loaded!.sceneObject), file).toEqual(parts);
		}
		expect(reads).toEqual([]); // primitives only: no model file is read
		// Copies of the type painted in two colours each keep theirs; the type's own material stays as it was.
		const type = (await GDTFBridgeService.loadFixture(join(dir, 'pixel-bar.gdtf'), 'Default'))!;
		const copies = ['#ff0000', '#0000ff'].map((color) => {
			const copy = instantiateGdtfModel(type, { attachment: { type: 'ground' } });
			tintObject(copy, color);
			return copy;
		});
		const colorOf = (o: Object3D) => ((o.children[0] as Mesh).material as MeshStandardMaterial).color.getHexString();
		expect([...copies, type.sceneObject].map(colorOf)).toEqual(['ff0000', '0000ff', 'cccccc']);

		// References that stack copies of one cell at one place: six parts at three places draw three cells.
		const at = (x: number) => `Position="{1,0,0,${x}}{0,1,0,0}{0,0,1,0}{0,0,0,1}"`;
		const stacked = `<Geometry Name="Cell" Model="Cell"/>
<Geometry Name="Row"><GeometryReference Name="A" Geometry="Cell"/><GeometryReference Name="B" Geometry="Cell" ${at(0.1)}/>
<GeometryReference Name="C" Geometry="Cell" ${at(0.1)}/></Geometry>
<Geometry Name="Stack"><GeometryReference Name="R1" Geometry="Row"/><GeometryReference Name="R2" Geometry="Row" ${at(0.1)}/></Geometry>`;
		const vertices = async (geometries: string, mode: string) => {
			const loaded = (await GDTFBridgeService.loadFixture(
				writeGdtf(join(dir, `${mode}.gdtf`), gdtf12(geometries, mode)),
				'Default'
			))!;
			const meshes = loaded.sceneObject.children as Mesh[];
			return {
				parts: partsOf(loaded.sceneObject).length,
				meshes: meshes.length,
				vertices: meshes[0]!.geometry.attributes.position!.count
			};
		};
		const cell = await vertices(stacked, 'Cell');
		expect(await vertices(stacked, 'Stack')).toEqual({ parts: 6, meshes: 1, vertices: 3 * cell.vertices });
		expect(
			worldSize((await GDTFBridgeService.loadFixture(join(dir, 'Stack.gdtf'), 'Default'))!.sceneObject)[0]
		).toBeCloseTo(0.3);
	});

	it('reads a failing model file once a restore, for every type that names it, and reports it once', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const path = writeGdtf(join(dir, 'broken-model.gdtf'), DESCRIPTION(MODELS), {
			'models/gltf/Base.glb': Buffer.from('not a glTF file at all')
		});
		const raisedError = vi.spyOn(toastStore, 'error');
		for (const mode of ['Compact', 'Full', 'Compact', 'Full']) {
			const r = await GDTFBridgeService.loadFixture(path, mode);
			// The model's place keeps the declared size, drawn as the placeholder.
			expect(partsOf(r!.sceneObject)).toContain(mode === 'Full' ? 'Body_model' : 'Compact_model');
			expect(r!.sceneObject.userData.usedPlaceholderGeometry).toBe(true);
		}
		expect(reads).toEqual(['models/gltf/Base.glb']);
		expect(raisedError.mock.calls).toEqual([['Model failed to load: models/gltf/Base.glb']]);
		// The next restore reads it again.
		GDTF3DService.clearModelCache();
		clearModelLoadFailures();
		await GDTFBridgeService.loadFixture(path, 'Compact');
		expect(reads).toHaveLength(2);
		raisedError.mockRestore();
		error.mockRestore();
	});

	it('never reads a model entry too large to draw: the placeholder stands in, and the notice names entry and file', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const raisedError = vi.spyOn(toastStore, 'error');
		// Deflated, the 17 MB of the entry take a few kilobytes of the archive.
		const path = join(dir, 'huge-model.gdtf');
		writeFileSync(
			path,
			deflatedZip([
				{ name: 'description.xml', data: Buffer.from(DESCRIPTION(MODELS)) },
				{ name: 'models/3ds/Base.3ds', data: Buffer.alloc(MAX_MODEL_FILE_BYTES + 1) }
			])
		);
		const r = await GDTFBridgeService.loadFixture(path, 'Compact');
		expect(reads).toEqual([]);
		expect(r!.sceneObject.userData.onlyPlaceholderGeometry).toBe(true);
		expect(worldSize(r!.sceneObject)).toEqual([0.4, 0.2, 0.3]);
		expect(raisedError.mock.calls).toEqual([
			[
				'Fixture model models/3ds/Base.3ds of huge-model.gdtf is too large to draw (17 MB, the limit is 16 MB): a placeholder stands in its place'
			]
		]);
		raisedError.mockRestore();
		error.mockRestore();
	});

	it('loads each file and mode once for a restore, and a broken file as nothing', async () => {
		const parses: string[] = [];
		const { parseGdtfFile } = gdtfReader;
		gdtfReader.parseGdtfFile = (p) => (parses.push(p), parseGdtfFile(p));
		const good = writeGdtf(join(dir, 'two.gdtf'), DESCRIPTION(MODELS), { 'models/3ds/Base.3ds': tdsBoxes(1) });
		const broken = join(dir, 'broken.gdtf');
		writeFileSync(broken, 'PK not really');
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const results = await loadUniqueGdtfModels(
			[
				{ filePath: good, modeName: 'Full' },
				{ filePath: good, modeName: 'Full' },
				{ filePath: good, modeName: 'Compact' },
				{ filePath: broken, modeName: undefined }
			],
			(p, m) => GDTFBridgeService.loadFixture(p, m)
		);
		gdtfReader.parseGdtfFile = parseGdtfFile;
		warn.mockRestore();
		expect([...results.keys()]).toEqual([`${good}|Full`, `${good}|Compact`, `${broken}|`]);
		expect(results.get(`${broken}|`)).toBeNull();
		expect(parses.sort()).toEqual([broken, good, good]);
		expect(reads).toEqual(['models/3ds/Base.3ds']);
	});
});

describe.skipIf(toolMissing)('the fixture anchors file', { timeout: 30000 }, () => {
	let root: string;
	let file: string;
	beforeEach(() => {
		root = mkdtempSync(join(tmpdir(), 'quarvine-anchors-'));
		file = join(root, 'QUARVINE_data', 'settings', 'fixture-anchors.json');
		installStorage().local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: root }));
		setBridgeForTests(new ToolNative());
		resetFixtureAnchorsForTests();
	});
	afterEach(() => {
		setBridgeForTests(null);
		rmSync(root, { recursive: true, force: true });
	});

	it('clamps what it reads, keeps the order of the file and appends new types', async () => {
		mkdirSync(join(root, 'QUARVINE_data', 'settings'), { recursive: true });
		writeFileSync(file, JSON.stringify({ 'A.gdtf': { x: 12, y: '0.5', z: null }, 'B.gdtf': { x: -10.5, y: 1, z: 2 } }));
		expect(getFixtureAnchor('A.gdtf')).toEqual({ x: 0, y: 0, z: 0 });
		await Promise.all([loadFixtureAnchors(), loadFixtureAnchors()]);
		expect(getFixtureAnchor('A.gdtf')).toEqual({ x: 10, y: 0.5, z: 0 });
		expect(getFixtureAnchor('B.gdtf')).toEqual({ x: -10, y: 1, z: 2 });
		const [first, second] = await Promise.all([
			saveFixtureAnchor('C.gdtf', { x: 1, y: 2, z: Infinity }),
			saveFixtureAnchor('A.gdtf', { x: 0, y: 0.25, z: 0 })
		]);
		expect([first.success, second.success]).toEqual([true, true]);
		expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual({
			'A.gdtf': { x: 0, y: 0.25, z: 0 },
			'B.gdtf': { x: -10, y: 1, z: 2 },
			'C.gdtf': { x: 1, y: 2, z: 0 }
		});
		expect(Object.keys(JSON.parse(readFileSync(file, 'utf8')))).toEqual(['A.gdtf', 'B.gdtf', 'C.gdtf']);
	});

	it('never writes over a file it could not understand', async () => {
		mkdirSync(join(root, 'QUARVINE_data', 'settings'), { recursive: true });
		writeFileSync(file, '{ "A.gdtf": { "x": 1 ');
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await loadFixtureAnchors();
		expect(getFixtureAnchor('A.gdtf')).toEqual({ x: 0, y: 0, z: 0 });
		const saved = await saveFixtureAnchor('A.gdtf', { x: 1, y: 1, z: 1 });
		expect(saved).toEqual({
			success: false,
			error: 'Fixture anchors file could not be read earlier — refusing to overwrite it. Restart the app and retry.'
		});
		expect(readFileSync(file, 'utf8')).toBe('{ "A.gdtf": { "x": 1 ');
		error.mockRestore();
	});

	it('creates the file with the first anchor saved', async () => {
		expect(await saveFixtureAnchor('A.gdtf', { x: 0.1, y: -0.2, z: 0 })).toEqual({ success: true });
		expect(readFileSync(file, 'utf8')).toBe('{\n  "A.gdtf": {\n    "x": 0.1,\n    "y": -0.2,\n    "z": 0\n  }\n}');
	});
});
