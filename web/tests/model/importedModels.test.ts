// Imported model files loaded by the real three.js loaders from a loopback HTTP server standing in for
// the asset protocol: one load per file, failures tried three times and reported once per reason, stale
// loads dropped, companion files kept inside the model's folder, the scale review, and imported trusses
// framed with their rig rails.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Box3, Group, Matrix4, Object3D, Vector3, type BufferGeometry, type InstancedMesh, type Mesh } from 'three';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { MVRTruss } from '$lib/model/objects/MVRTruss';
import { disposeObjectTree } from '$lib/model/tree';
import { tintObject } from '$lib/model/coloring';
import { levelOfDetail, pendingLevelsOfDetail } from '$lib/model/levelOfDetail';
import { clearModelLoadFailures, currentLoadGeneration, nextLoadGeneration } from '$lib/model/imported/loadState';
import {
	attachGeometry,
	attachGeometryParts,
	attachGeometryPartsInSlices,
	setImportScale,
	type ScaleFlag
} from '$lib/model/imported/models';
import { clearImportModelCache, MAX_MODEL_FILE_BYTES } from '$lib/model/imported/modelTemplates';
import { attachSymbolInstance } from '$lib/model/imported/symbolInstances';
import {
	acceptReviewScale,
	addScaleReviewItem,
	applyUnitToAllReviews,
	clearScaleReview,
	scaleReviewItems,
	setReviewScaleOverride,
	setReviewSourceUnit,
	type ScaleReviewItem
} from '$lib/model/imported/scaleReview';
import { attachTrussGeometry } from '$lib/model/imported/trussFraming';
import { effectiveImportScale } from '$lib/model/imported/units';
import { FakeNative } from '../support/fakeNative';
import { worldSize } from '../support/worldSize';
import { installStorage } from '../support/storage';

let root: string;
let server: http.Server;
let base = '';
const requests: string[] = [];

/** The bridge's file URLs point at the loopback server, which serves the temporary data folder. */
class HttpNative extends FakeNative {
	constructor() {
		super();
		this.on('plugin:fs|stat', ({ path }) => ({ isFile: true, size: statSync(String(path)).size }));
	}
	override convertFileSrc(path: string): string {
		return `${base}/${encodeURIComponent(path)}`;
	}
}

function boxObj(x: number, y: number, z: number, at: [number, number, number] = [0, 0, 0]): string {
	const [ox, oy, oz] = at;
	const v = [[0, 0, 0], [x, 0, 0], [x, y, 0], [0, y, 0], [0, 0, z], [x, 0, z], [x, y, z], [0, y, z]]; // prettier-ignore
	const f = [[1, 3, 2], [1, 4, 3], [5, 6, 7], [5, 7, 8], [1, 2, 6], [1, 6, 5], [4, 8, 7], [4, 7, 3], [1, 5, 8], [1, 8, 4], [2, 3, 7], [2, 7, 6]]; // prettier-ignore
	return `${v.map((p) => `v ${p[0]! + ox} ${p[1]! + oy} ${p[2]! + oz}`).join('\n')}\n${f.map((t) => `f ${t.join(' ')}`).join('\n')}\n`;
}

/** A closed tube of `sides` sides and `rings` rings along X, as a venue's export draws a truss chord. */
function tubeObj(sides: number, rings: number, length = 10, radius = 0.05): string {
	const v: string[] = [];
	const f: string[] = [];
	for (let r = 0; r <= rings; r++)
		for (let s = 0; s < sides; s++) {
			const a = (2 * Math.PI * s) / sides;
			v.push(`v ${(length * r) / rings} ${radius * Math.cos(a)} ${radius * Math.sin(a)}`);
		}
	const at = (r: number, s: number) => r * sides + (s % sides) + 1;
	for (let r = 0; r < rings; r++)
		for (let s = 0; s < sides; s++) f.push(`f ${at(r, s)} ${at(r, s + 1)} ${at(r + 1, s + 1)} ${at(r + 1, s)}`);
	return `${v.join('\n')}\n${f.join('\n')}\n`;
}

const files3d = () => join(root, 'QUARVINE_data', '3d files');
const resolve = (relative: string) => `${files3d()}/${relative}`;

/** Attaches and waits for the shape: the model, or the red box. */
function attach(target: Object3D, descriptor: Record<string, unknown>, onScaleFlag?: (f: ScaleFlag) => void) {
	return new Promise<void>((done) => {
		attachGeometry(target, descriptor, {
			resolvePath: resolve,
			generation: currentLoadGeneration(),
			onGeometryError: () => done(),
			onLoaded: () => done(),
			onScaleFlag
		});
	});
}

beforeAll(async () => {
	// three's file loader reports progress with the web view's ProgressEvent, which Node lacks.
	(globalThis as { ProgressEvent?: unknown }).ProgressEvent ??= class extends Event {
		lengthComputable: boolean;
		loaded: number;
		total: number;
		constructor(type: string, init: { lengthComputable?: boolean; loaded?: number; total?: number } = {}) {
			super(type);
			this.lengthComputable = init.lengthComputable ?? false;
			this.loaded = init.loaded ?? 0;
			this.total = init.total ?? 0;
		}
	};
	root = mkdtempSync(join(tmpdir(), 'quarvine-models-'));
	mkdirSync(files3d(), { recursive: true });
	installStorage().local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: root }));
	server = http.createServer((req, res) => {
		const path = decodeURIComponent((req.url ?? '/').slice(1));
		requests.push(path);
		try {
			const data = readFileSync(path);
			res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(data);
		} catch {
			res.writeHead(404).end('not found');
		}
	});
	await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
	base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
	setBridgeForTests(new HttpNative());
});

afterAll(async () => {
	setBridgeForTests(null);
	await new Promise((r) => server.close(r));
	rmSync(root, { recursive: true, force: true });
});

beforeEach(() => {
	requests.length = 0;
	clearImportModelCache();
	clearModelLoadFailures();
	clearScaleReview();
});

describe('imported models', () => {
	it('loads a file once for every object that shows it; releasing one keeps the other’s', async () => {
		writeFileSync(join(files3d(), 'crate.obj'), boxObj(2, 1, 0.5));
		const a = new Group();
		const b = new Group();
		await Promise.all([
			attach(a, { kind: 'import', relativePath: 'crate.obj', format: 'obj' }),
			attach(b, { kind: 'import', relativePath: 'crate.obj', format: 'obj' })
		]);
		expect(requests.filter((r) => r.endsWith('crate.obj'))).toHaveLength(1);
		expect([worldSize(a), worldSize(b)]).toEqual([
			[2, 1, 0.5],
			[2, 1, 0.5]
		]);
		let meshB: Mesh | undefined;
		b.traverse((n) => ((n as Mesh).isMesh ? (meshB = n as Mesh) : undefined));
		const disposed = vi.fn();
		meshB!.geometry.addEventListener('dispose', disposed);
		disposeObjectTree(a);
		expect(disposed).not.toHaveBeenCalled();
	});

	it('tries a failing file once a restore with one notice, then shows the red box at once for every object', async () => {
		const error = vi.spyOn(toastStore, 'error');
		const log = vi.spyOn(console, 'error').mockImplementation(() => {});
		// Some ask one after another, once the load before failed; the others all at once.
		const targets = Array.from({ length: 2000 }, () => new Group());
		for (const t of targets.slice(0, 5)) await attach(t, { kind: 'import', relativePath: 'gone.stl', format: 'stl' });
		await Promise.all(
			targets.slice(5).map((t) => attach(t, { kind: 'import', relativePath: 'gone.stl', format: 'stl' }))
		);
		expect(requests.filter((r) => r.endsWith('gone.stl'))).toHaveLength(1);
		expect(targets.every((t) => t.children.some((c) => c.userData.isPlaceholder === true))).toBe(true);
		expect(error.mock.calls).toEqual([['Object model failed to load: gone.stl']]);
		// A new restore tries the file again.
		clearModelLoadFailures();
		clearImportModelCache();
		await attach(new Group(), { kind: 'import', relativePath: 'gone.stl', format: 'stl' });
		expect(requests.filter((r) => r.endsWith('gone.stl'))).toHaveLength(2);
		error.mockRestore();
		log.mockRestore();
	});

	it('shows a model placed at many parts as one mesh per part, all of one shape and, once painted, one look', async () => {
		writeFileSync(join(files3d(), 'leaf.obj'), boxObj(1, 1, 1));
		const target = new Group();
		const parts = [0, 5, 10].map((x) => ({
			kind: 'import',
			relativePath: 'leaf.obj',
			format: 'obj',
			matrix: new Matrix4().makeTranslation(x, 0, 0).toArray()
		}));
		await new Promise<void>((done) => {
			let loaded = 0;
			attachGeometryParts(target, parts, {
				resolvePath: resolve,
				generation: currentLoadGeneration(),
				onLoaded: () => void (++loaded === parts.length && done())
			});
		});
		expect(requests.filter((r) => r.endsWith('leaf.obj'))).toHaveLength(1);
		expect(target.children.map((p) => p.children.map((c) => (c as Mesh).isMesh))).toEqual([[true], [true], [true]]);
		const meshes = target.children.map((p) => p.children[0] as Mesh);
		expect(new Set(meshes.map((m) => m.geometry)).size).toBe(1);
		tintObject(target, '#ff0000');
		expect(new Set(meshes.map((m) => m.material)).size).toBe(1);
		target.updateMatrixWorld(true);
		const min = (o: Object3D) =>
			new Box3()
				.setFromObject(o)
				.min.toArray()
				.map((v) => +v.toFixed(4));
		expect(target.children.map(min)).toEqual([
			[0, 0, 0],
			[5, 0, 0],
			[10, 0, 0]
		]);
		setImportScale(target.children[1]!, 2);
		expect(worldSize(target.children[1]!)).toEqual([2, 2, 2]);
		expect(worldSize(target.children[0]!)).toEqual([1, 1, 1]);
	});

	it.each([
		['at once', undefined],
		['in slices', () => Promise.resolve()]
	] as const)(
		'draws primitive parts %s, equal ones sharing one shape and one at each place, and every other part when one path is refused',
		async (_, slice) => {
			writeFileSync(join(files3d(), 'leaf.obj'), boxObj(1, 1, 1));
			const box = { kind: 'primitive', primitive: 'box', params: { width: 2 } };
			const parts: Record<string, unknown>[] = [box, { ...box, position: [3, 0, 0] }, box];
			parts.push({ kind: 'primitive', primitive: 'sphere' }, { kind: 'import', relativePath: '../x.obj' });
			parts.push({ kind: 'import', relativePath: 'leaf.obj' });
			const target = new Group();
			let n = 0;
			let slices = 0;
			let sliced: Promise<void> | undefined;
			const refused = 'Model path outside the 3d files folder: ../x.obj';
			const loaded = new Promise<void>((done) => {
				const options = {
					resolvePath: (r: string) => {
						if (r.startsWith('..')) throw new Error(`Model path outside the 3d files folder: ${r}`);
						return resolve(r);
					},
					generation: currentLoadGeneration(),
					// Once for the solids together, once for the model file.
					onLoaded: () => void (++n === 2 && done())
				};
				if (slice) sliced = attachGeometryPartsInSlices(target, parts, options, () => (slices++, slice()));
				else expect(() => attachGeometryParts(target, parts, options)).toThrow(refused);
			});
			if (sliced) await expect(sliced).rejects.toThrow(refused);
			await loaded;
			expect([n, slices]).toEqual([2, slice ? parts.length : 0]);
			const shapes = target.children.map((p) => (p.children[0] as Mesh | undefined)?.geometry);
			// The third box stands where the first does: its node keeps its descriptor and draws nothing.
			expect(shapes.map((g) => g?.type)).toEqual([
				'BoxGeometry',
				'BoxGeometry',
				undefined,
				'SphereGeometry',
				undefined,
				'BufferGeometry'
			]);
			expect(shapes[0]).toBe(shapes[1]);
			expect(worldSize(target.children[0]!)).toEqual([2, 1, 1]);
			expect(target.children[1]!.position.x).toBe(3);
			// The part that draws nothing of its own and the refused one keep their descriptors for the next save.
			expect([target.children[2]!.userData.geometry, target.children[4]!.userData.geometry]).toEqual([
				parts[2],
				parts[4]
			]);
		}
	);

	it('draws every instance of a symbol from one buffer of placements, and a failed file as one red box an instance', async () => {
		writeFileSync(join(files3d(), 'leaf.obj'), boxObj(1, 1, 1));
		const log = vi.spyOn(console, 'error').mockImplementation(() => {});
		const placements = [0, 5].flatMap((x) => new Matrix4().makeTranslation(x, 0, 0).toArray());
		const file = (relativePath: string) => ({
			descriptor: { kind: 'import', relativePath, format: 'obj' },
			placements
		});
		const draw = (target: Object3D, y: number, files: ReturnType<typeof file>[]) =>
			new Promise<void>((done) =>
				attachSymbolInstance(target, new Matrix4().makeTranslation(0, y, 0), files, {
					resolvePath: resolve,
					generation: currentLoadGeneration(),
					onLoaded: () => done()
				})
			);
		const objects = [new Group(), new Group()];
		await Promise.all(objects.map((o, i) => draw(o, 10 * i, [file('leaf.obj')])));
		expect(requests.filter((r) => r.endsWith('leaf.obj'))).toHaveLength(1);
		const meshes = objects.map((o) => o.children[0]!.children[0] as InstancedMesh);
		expect(meshes.map((m) => [m.isInstancedMesh, m.count])).toEqual([
			[true, 2],
			[true, 2]
		]);
		expect(meshes[0]!.instanceMatrix).toBe(meshes[1]!.instanceMatrix);
		expect(meshes[0]!.geometry).toBe(meshes[1]!.geometry);
		objects[1]!.updateMatrixWorld(true);
		const box = new Box3().setFromObject(objects[1]!);
		expect([box.min.toArray(), box.max.toArray()].map((v) => v.map((n) => +n.toFixed(4)))).toEqual([
			[0, 10, 0],
			[6, 11, 1]
		]);
		const failed = new Group();
		await draw(failed, 0, [file('gone.obj'), file('lost.obj')]);
		expect(failed.children[0]!.children.map((c) => c.userData.isPlaceholder)).toEqual([true]);
		expect(failed.children[0]!.userData.symbolDrawn).toBe(true);
		log.mockRestore();
	});

	it('never reads a model file too large to draw: the red box stands in, and the notice says why', async () => {
		const error = vi.spyOn(toastStore, 'error');
		const log = vi.spyOn(console, 'error').mockImplementation(() => {});
		writeFileSync(join(files3d(), 'venue.obj'), boxObj(1, 1, 1));
		truncateSync(join(files3d(), 'venue.obj'), MAX_MODEL_FILE_BYTES + 1);
		writeFileSync(join(files3d(), 'edge.obj'), boxObj(1, 1, 1));
		const [big, small] = [new Group(), new Group()];
		await attach(big, { kind: 'import', relativePath: 'venue.obj', format: 'obj' });
		await attach(small, { kind: 'import', relativePath: 'edge.obj', format: 'obj' });
		expect(requests.filter((r) => r.endsWith('venue.obj'))).toEqual([]);
		expect(big.children.map((c) => c.userData.isPlaceholder === true)).toEqual([true]);
		expect(worldSize(small)).toEqual([1, 1, 1]);
		expect(error.mock.calls).toEqual([
			['Object model venue.obj is too large to draw (17 MB, the limit is 16 MB): a placeholder stands in its place']
		]);
		error.mockRestore();
		log.mockRestore();
	});

	it('gives a dense model one simpler copy, shared by every object that shows it and freed with its template', async () => {
		writeFileSync(join(files3d(), 'chord.obj'), tubeObj(48, 40));
		const [a, b] = [new Group(), new Group()];
		await Promise.all([a, b].map((t) => attach(t, { kind: 'import', relativePath: 'chord.obj', format: 'obj' })));
		await vi.waitFor(() => expect(pendingLevelsOfDetail()).toBe(0));
		const [meshA, meshB] = [a, b].map((t) => {
			let found: Mesh | undefined;
			t.traverse((n) => ((n as Mesh).isMesh ? (found = n as Mesh) : undefined));
			return found!;
		});
		const copy = levelOfDetail(meshA!.geometry);
		expect(copy).toBeDefined();
		const triangles = (g: BufferGeometry) => (g.index ? g.index.count : g.getAttribute('position').count) / 3;
		expect(triangles(copy!)).toBeLessThanOrEqual(triangles(meshA!.geometry) * 0.2);
		expect(levelOfDetail(meshB!.geometry)).toBe(copy);
		// The next restore releases the template, and its copy with it.
		const disposed = vi.fn();
		copy!.addEventListener('dispose', disposed);
		clearImportModelCache();
		await vi.waitFor(() => expect(disposed).toHaveBeenCalled());
		expect(levelOfDetail(meshA!.geometry)).toBeUndefined();
	});

	it('drops a load that finishes after a newer restore', async () => {
		writeFileSync(join(files3d(), 'late.stl'), 'solid x\nendsolid x\n');
		const target = new Group();
		const loaded = vi.fn();
		attachGeometry(
			target,
			{ kind: 'import', relativePath: 'late.stl', format: 'stl' },
			{ resolvePath: resolve, generation: currentLoadGeneration(), onLoaded: loaded }
		);
		nextLoadGeneration();
		await vi.waitFor(() => expect(requests.some((r) => r.endsWith('late.stl'))).toBe(true));
		await new Promise((r) => setTimeout(r, 200));
		expect([target.children.length, loaded.mock.calls.length]).toEqual([0, 0]);
	});

	it('loads a glTF with its buffer beside it, and never a reference that leaves the model’s folder', async () => {
		const positions = new Float32Array([0, 0, 0, 3, 0, 0, 0, 1, 0]);
		const gltf = (uri: string) =>
			JSON.stringify({
				asset: { version: '2.0' },
				scenes: [{ nodes: [0] }],
				nodes: [{ mesh: 0 }],
				meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
				buffers: [{ uri, byteLength: 36 }],
				bufferViews: [{ buffer: 0, byteLength: 36 }],
				accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [3, 1, 0] }]
			});
		mkdirSync(join(files3d(), 'tri_1'), { recursive: true });
		writeFileSync(join(files3d(), 'tri_1', 'tri data.bin'), Buffer.from(positions.buffer));
		writeFileSync(join(files3d(), 'tri_1', 'tri.gltf'), gltf('tri%20data.bin'));
		writeFileSync(join(root, 'secret.bin'), Buffer.from(positions.buffer));
		writeFileSync(join(files3d(), 'tri_1', 'sneaky.gltf'), gltf('../../../secret.bin'));
		const good = new Group();
		await attach(good, { kind: 'import', relativePath: 'tri_1/tri.gltf', format: 'gltf' });
		expect(worldSize(good)).toEqual([3, 1, 0]);
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const log = vi.spyOn(console, 'error').mockImplementation(() => {});
		const bad = new Group();
		await attach(bad, { kind: 'import', relativePath: 'tri_1/sneaky.gltf', format: 'gltf' });
		expect(bad.children.some((c) => c.userData.isPlaceholder === true)).toBe(true);
		expect(requests.some((r) => r.endsWith('secret.bin'))).toBe(false);
		warn.mockRestore();
		log.mockRestore();
	});

	it('scales by the unit the descriptor names, else the format’s', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const cases: [Record<string, unknown>, number][] = [
			[{ format: '3ds' }, 0.001],
			[{ format: 'glb' }, 1],
			[{ format: 'obj', sourceUnit: 'cm' }, 0.01],
			[{ format: 'obj', sourceUnit: 'inch' }, 1],
			[{ format: '3ds', scaleOverride: -1 }, 0.001],
			[{ format: 'obj', scaleOverride: 0.5, sourceUnit: 'mm' }, 0.5]
		];
		for (const [d, want] of cases) expect(effectiveImportScale(d), JSON.stringify(d)).toBe(want);
		expect(warn).toHaveBeenCalledTimes(2);
		warn.mockRestore();
	});

	it('lists a model of implausible size once per file and rescales every object that uses it', async () => {
		writeFileSync(join(files3d(), 'hall.obj'), boxObj(5000, 1000, 2000));
		const descriptors = [0, 1].map(() => ({ kind: 'import', relativePath: 'hall.obj', format: 'obj' }));
		const objects = descriptors.map((d, i) => {
			const o = new Group();
			o.name = `Hall ${i + 1}`;
			o.userData.geometry = d;
			return o;
		});
		await Promise.all(objects.map((o, i) => attach(o, descriptors[i]!, addScaleReviewItem)));
		const items = scaleReviewItems.get();
		expect(items.map((i) => [i.relativePath, i.objects.length, i.suggestedUnit, i.detectedMaxDim])).toEqual([
			['hall.obj', 2, 'mm', 5000]
		]);
		const onChange = vi.fn();
		expect(setReviewSourceUnit(items[0]!, 'mm', onChange)).toBe(true);
		expect(onChange).toHaveBeenCalledTimes(1);
		expect(objects.map(worldSize)).toEqual([
			[5, 1, 2],
			[5, 1, 2]
		]);
		expect(descriptors.map((d) => (d as Record<string, unknown>).sourceUnit)).toEqual(['mm', 'mm']);
		expect(scaleReviewItems.get()).toEqual([]);
		// With a unit of its own the model is not listed again.
		await attach(new Group(), descriptors[0]!, addScaleReviewItem);
		expect(scaleReviewItems.get()).toEqual([]);
	});
	it('leaves a venue drawn in metres as it is, and lists the same venue drawn in millimetres', async () => {
		// A theatre's 100 ft stage floor (30.48 m) and an arena's shell, each in the unit its file is read in.
		const cases: [string, [number, number, number]][] = [
			['stage floor.obj', [30.48, 0.914, 18.288]],
			['arena.obj', [160, 40, 120]],
			['stage floor in mm.obj', [30480, 914, 18288]]
		];
		const objects = cases.map(([file, [x, y, z]]) => {
			writeFileSync(join(files3d(), file), boxObj(x, y, z));
			const o = new Group();
			o.userData.geometry = { kind: 'import', relativePath: file, format: 'obj' };
			return o;
		});
		await Promise.all(objects.map((o) => attach(o, o.userData.geometry, addScaleReviewItem)));
		expect(objects.map((o) => Math.max(...worldSize(o)))).toEqual([30.48, 160, 30480]);
		expect(scaleReviewItems.get().map((i) => [i.relativePath, i.renderedMaxDim, i.suggestedUnit])).toEqual([
			['stage floor in mm.obj', 30480, 'mm']
		]);
	});

	it('each decision of the scale check rescales its file’s objects and ends its review; one unit for all ends every review', async () => {
		writeFileSync(join(files3d(), 'deck.obj'), boxObj(6000, 1000, 2000));
		writeFileSync(join(files3d(), 'wall.obj'), boxObj(1200, 300, 20));
		/** A fresh review of one object per file. */
		const review = async (...files: string[]) => {
			clearImportModelCache();
			clearScaleReview();
			const loaded = files.map((relativePath) => {
				const descriptor: Record<string, unknown> = { kind: 'import', relativePath, format: 'obj' };
				const object = new Group();
				object.userData.geometry = descriptor;
				return { object, descriptor };
			});
			await Promise.all(loaded.map(({ object, descriptor }) => attach(object, descriptor, addScaleReviewItem)));
			expect(scaleReviewItems.get().map((i) => i.relativePath)).toEqual(files);
			return loaded;
		};
		const units = (d: Record<string, unknown>) => ({ sourceUnit: d.sourceUnit, scaleOverride: d.scaleOverride });
		// The decision, the unit fields it leaves and the deck's longest side after it.
		const cases: [string, (item: ScaleReviewItem, onChange: () => void) => unknown, object, number][] = [
			['keep original pins the scale in use as its unit', acceptReviewScale, { sourceUnit: 'm' }, 6000],
			[
				'an exact size is a factor',
				(item, onChange) => setReviewScaleOverride(item, 0.0005, onChange),
				{ scaleOverride: 0.0005 },
				3
			],
			['a unit', (item, onChange) => setReviewSourceUnit(item, 'cm', onChange), { sourceUnit: 'cm' }, 60]
		];
		for (const [what, decide, fields, longest] of cases) {
			const [deck] = await review('deck.obj');
			const onChange = vi.fn();
			decide(scaleReviewItems.get()[0]!, onChange);
			expect([units(deck!.descriptor), Math.max(...worldSize(deck!.object)), onChange.mock.calls.length], what).toEqual(
				[{ scaleOverride: undefined, ...fields }, longest, 1]
			);
			expect(scaleReviewItems.get(), what).toEqual([]);
		}

		const both = await review('deck.obj', 'wall.obj');
		const onChange = vi.fn();
		applyUnitToAllReviews('mm', onChange);
		expect([
			both.map(({ descriptor }) => descriptor.sourceUnit),
			both.map(({ object }) => Math.max(...worldSize(object))),
			onChange.mock.calls.length,
			scaleReviewItems.get()
		]).toEqual([['mm', 'mm'], [6, 1.2], 1, []]);
	});
});

describe('imported trusses', () => {
	it('re-frame along the model’s longest side without moving anything, and find the four chords', async () => {
		// Four 5 cm tubes 10 m long along Z, a 0.3 m box section, centred at (2, 1, 0).
		const tubes = [
			[1.85, 0.85],
			[2.1, 0.85],
			[1.85, 1.1],
			[2.1, 1.1]
		]
			.map(([x, y]) => boxObj(0.05, 0.05, 10, [x!, y!, -5]))
			.map((text, i) =>
				text.replace(/f (\d+) (\d+) (\d+)/g, (_, a, b, c) => `f ${+a + i * 8} ${+b + i * 8} ${+c + i * 8}`)
			)
			.join('');
		writeFileSync(join(files3d(), 'box-truss.obj'), tubes);
		const truss = MVRTruss.build({ name: 'Imported', trussSource: 'mvr-geometry' });
		truss.position.set(0, 5, 0);
		const hung = new Object3D();
		hung.position.set(2, 1, 3);
		truss.add(hung);
		const stage = new Group();
		stage.add(truss);
		stage.updateMatrixWorld(true);
		const hungBefore = hung.getWorldPosition(new Vector3());
		const loaded = new Promise<void>((done) => {
			const timer = setInterval(() => {
				if (truss.chordSpan !== undefined) {
					clearInterval(timer);
					done();
				}
			}, 20);
		});
		const root = attachTrussGeometry(
			truss,
			{ kind: 'import', relativePath: 'box-truss.obj', format: 'obj' },
			currentLoadGeneration(),
			'fresh',
			false
		);
		await loaded;
		stage.updateMatrixWorld(true);
		expect(truss.length).toBeCloseTo(10, 5);
		expect(truss.frameCorrection).toHaveLength(16);
		expect(hung.getWorldPosition(new Vector3()).distanceTo(hungBefore)).toBeLessThan(1e-6);
		// The geometry stays where it was: its world box is the same 10 m along the world's Z.
		const world = new Box3().setFromObject(root).getSize(new Vector3());
		expect([+world.x.toFixed(3), +world.y.toFixed(3), +world.z.toFixed(3)]).toEqual([0.3, 0.3, 10]);
		expect(truss.rigable).toBe(true);
		expect(truss.chords).toHaveLength(4);
		expect(truss.chordRadius).toBeGreaterThanOrEqual(0.01);
		expect(truss.chordSpan![1] - truss.chordSpan![0]).toBeCloseTo(10, 3);
	});
});
