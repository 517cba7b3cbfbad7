// An MVR scene's symbols on the page: definitions flattened once (nested symbols composed in scene
// terms, loops cut, bounded), and each instance restored as one node drawing its definition's shared
// placements, from an import as from a show file, an older show file's expanded copies included.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Matrix4, Vector3, type Object3D } from 'three';
import type { KeptElement, MvrImportObject, MvrImportResult } from '$lib/bridge/commands/mvr';
import { toastStore } from '$lib/common/toast.svelte';
import { resetRestoreServices, setRestoreServices, type SymbolFilePlacements } from '$lib/model/restoreServices';
import { buildMvrShowDocument } from '$lib/document/mvrConversions';
import { MAX_FLATTENED_SYMBOL_PARTS, MAX_SYMBOL_PARTS, SymbolDefinitions } from '$lib/document/mvrSymbols';
import { MAX_PLAN_PARTS } from '$lib/document/restoreObjects';
import { serializeShow } from '$lib/document/showDocument';
import { restoreShowWithReport } from '$lib/document/showRestore';
import { makeSceneManager } from '../support/scene';

const el = (name: string, attributes: Record<string, string> = {}, children: KeptElement[] = [], text?: string) =>
	({
		name,
		attributes: Object.entries(attributes).map(([n, value]) => ({ name: n, value })),
		children,
		...(text === undefined ? {} : { text })
	}) as KeptElement;
const matrix = (x: number, y: number, z: number) => el('Matrix', {}, [], `{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}`);
const geometry = (file: string, at?: KeptElement) => el('Geometry3D', { fileName: file }, at ? [at] : []);
const symbol = (symdef: string, at?: KeptElement, uuid?: string) =>
	el('Symbol', { ...(uuid ? { uuid } : {}), symdef }, at ? [at] : []);
const symdef = (uuid: string, parts: KeptElement[], name?: string) =>
	el('Symdef', { uuid, ...(name ? { name } : {}) }, [el('ChildList', {}, parts)]);

/** Each placement's offset in scene terms (metres, Y up), per file. */
function offsets(defs: SymbolDefinitions, uuid: string): Record<string, number[][]> {
	const out: Record<string, number[][]> = {};
	for (const [file, list] of defs.flat(uuid)?.files ?? [])
		for (let i = 0; i < list.length; i += 16)
			(out[file] ??= []).push(
				new Vector3()
					.setFromMatrixPosition(new Matrix4().fromArray(list, i))
					.toArray()
					.map((v) => +v.toFixed(6))
			);
	return out;
}

describe('symbol definitions', () => {
	it('flatten nested symbols with composed placements, in scene terms', () => {
		const defs = new SymbolDefinitions([
			symdef('OUTER', [geometry('a.3ds', matrix(1000, 0, 0)), symbol('INNER', matrix(0, 0, 2000))], 'Truss'),
			symdef('INNER', [geometry('b.3ds'), geometry('c.3ds', matrix(0, 500, 0))]),
			symdef('OUTER', [geometry('x.3ds')], 'A second one of that uuid')
		]);
		// MVR's Z up is the scene's Y, its Y the scene's −Z; millimetres become metres.
		expect(offsets(defs, 'OUTER')).toEqual({
			'a.3ds': [[1, 0, 0]],
			'b.3ds': [[0, 2, 0]],
			'c.3ds': [[0, 2, -0.5]]
		});
		expect(defs.name('OUTER')).toBe('Truss');
		expect(defs.flat('NONE')).toBeUndefined();
	});

	it.each([
		[
			'a loop of definitions is cut where it closes, each side keeping its own parts',
			[symdef('A', [geometry('a.3ds'), symbol('B')]), symdef('B', [geometry('b.3ds'), symbol('A'), symbol('B')])],
			'A',
			{ count: 2, cut: false }
		],
		[
			'ten levels of ten symbols stop at the parts one definition keeps',
			[
				...Array.from({ length: 10 }, (_, l) =>
					symdef(
						`L${l}`,
						Array.from({ length: 10 }, () => symbol(`L${l + 1}`))
					)
				),
				symdef('L10', [geometry('leaf.obj')])
			],
			'L0',
			{ count: MAX_SYMBOL_PARTS, cut: true }
		]
	])('%s', (_, list, root, expected) => {
		const flat = new SymbolDefinitions(list).flat(root)!;
		expect({ count: flat.count, cut: flat.cut }).toEqual(expected);
	});

	it('keeps all definitions together within their bound, and a chain deeper than the call stack ends', () => {
		const n = 25_000;
		const list = Array.from({ length: n }, (_, i) =>
			symdef(`D${i}`, [geometry('g.3ds'), ...(i + 1 < n ? [symbol(`D${i + 1}`)] : [])])
		);
		const defs = new SymbolDefinitions(list);
		const top = defs.flat('D0')!;
		expect(top.cut).toBe(true);
		expect(top.count).toBeLessThanOrEqual(MAX_SYMBOL_PARTS);
		let total = 0;
		for (let i = 0; i < n; i++) total += defs.flat(`D${i}`)!.count;
		expect(total).toBe(MAX_FLATTENED_SYMBOL_PARTS);
		expect(defs.flat(`D${n - 1}`)!.count).toBe(1);
	});
});

// ---- restore ----

const record = (id: string, parentId: string | null, type: string, extra: Partial<MvrImportObject> = {}) =>
	({
		id,
		parentId,
		name: id,
		type,
		matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,0}',
		geometries: [],
		...extra
	}) as MvrImportObject;
const imported = (objects: MvrImportObject[], auxElements: KeptElement[]) =>
	({ success: true, objects, auxElements, warnings: [], skippedTypes: [] }) as unknown as MvrImportResult;

const T = { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] };

interface Drawn {
	target: Object3D;
	offset: number[];
	files: readonly SymbolFilePlacements[];
}

/** Restores with the imported-model services recording what they are asked to draw. */
async function restoreRecording(document: unknown) {
	const drawn: Drawn[] = [];
	const parts: unknown[][] = [];
	setRestoreServices({
		attachSymbolInstance: (target, m, files) =>
			void drawn.push({
				target,
				offset: new Vector3()
					.setFromMatrixPosition(m)
					.toArray()
					.map((v) => +v.toFixed(6)),
				files
			}),
		attachGeometryParts: (_target, descriptors) => void parts.push([...descriptors])
	});
	const { sm } = makeSceneManager();
	const report = await restoreShowWithReport(sm, document, { placeholderNotice: false });
	return { sm, drawn, parts, report };
}

describe('symbols in a restore', () => {
	beforeEach(() => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});
	afterEach(() => {
		vi.restoreAllMocks();
		resetRestoreServices();
		for (const t of toastStore.toasts) toastStore.dismiss(t.id);
	});

	it('draws every instance from its one definition, in the import and again from the saved show', async () => {
		const defs = [
			symdef('BAR', [geometry('bar.3ds', matrix(0, 0, 100))], 'Bar'),
			symdef('RIG', [symbol('BAR'), symbol('BAR', matrix(1000, 0, 0))])
		];
		const objects = [
			record('L', null, 'MVRLayer'),
			record('S1', 'L', 'MVRSceneObject', { symbols: [symbol('RIG', matrix(0, 0, 5000), 'I1')] }),
			record('S2', 'L', 'MVRSceneObject', {
				symbols: [symbol('RIG', undefined, 'I2'), symbol('BAR', undefined, 'I3'), symbol('NONE', undefined, 'I4')]
			})
		];
		const doc = await buildMvrShowDocument(imported(objects, defs), 'Rig', '', 'Rig_1', new Map());
		const first = await restoreRecording(doc);
		expect(first.drawn.map((d) => [d.target.name, d.offset])).toEqual([
			['S1', [0, 5, 0]],
			['S2', [0, 0, 0]],
			['S2', [0, 0, 0]]
		]);
		// One list of placements a definition, whatever the number of its instances.
		expect(first.drawn[0]!.files).toBe(first.drawn[1]!.files);
		expect(first.drawn[0]!.files.map((f) => [f.descriptor.relativePath, f.placements.length / 16])).toEqual([
			['Rig_1/bar.3ds', 2]
		]);
		expect(first.report.problems).toEqual([]);

		const saved = JSON.parse(JSON.stringify(serializeShow(first.sm, { name: 'Rig', created: '' })));
		const again = await restoreRecording(saved);
		expect(again.drawn.map((d) => [d.target.name, d.offset, d.files[0]!.descriptor.relativePath])).toEqual(
			first.drawn.map((d) => [d.target.name, d.offset, d.files[0]!.descriptor.relativePath])
		);
	});

	it.each<[string, () => never | Promise<never>]>([
		[
			'throws',
			() => {
				throw new Error('Model path outside the 3d files folder: ../x.3ds');
			}
		],
		['rejects', () => Promise.reject(new Error('Model path outside the 3d files folder: ../x.3ds'))]
	])('draws an object’s symbols when attaching its own parts %s, and reports the part', async (_how, refuse) => {
		const doc = {
			objects: [
				{ id: 'L', parentId: null, name: 'L', type: 'MVRLayer', ...T },
				{
					id: 'S',
					parentId: 'L',
					name: 'S',
					type: 'MVRSceneObject',
					...T,
					userData: {
						geometries: [{ kind: 'import', relativePath: 'Rig_1/own.3ds', format: '3ds' }],
						mvrSymbols: [symbol('BAR', matrix(0, 0, 1000), 'I1')]
					}
				}
			],
			mvrScene: { auxElements: [symdef('BAR', [geometry('bar.3ds')], 'Bar')], userData: [], modelsFolder: 'Rig_1' }
		};
		const drawn: string[] = [];
		setRestoreServices({
			attachSymbolInstance: (target) => void drawn.push(target.name),
			attachGeometryParts: refuse
		});
		const report = await restoreShowWithReport(makeSceneManager().sm, doc, { placeholderNotice: false });
		expect(drawn).toEqual(['S']);
		expect(report.problems).toEqual(['model of "S": Model path outside the 3d files folder: ../x.3ds']);
	});

	it('draws an older show file’s symbols from their definitions, not from the copies it saved of them', async () => {
		const part = (file: string, symbolUuid?: string) => ({
			kind: 'import',
			relativePath: `Old_1/${file}`,
			format: '3ds',
			...(symbolUuid ? { sourceSymbolUuid: symbolUuid, sourceSymdefUuid: 'BAR' } : {})
		});
		const doc = {
			version: '1.0',
			objects: [
				{
					id: 'L',
					parentId: null,
					name: 'L',
					type: 'MVRLayer',
					position: [0, 0, 0],
					rotation: [0, 0, 0],
					scale: [1, 1, 1]
				},
				{
					id: 'S',
					parentId: 'L',
					name: 'S',
					type: 'MVRSceneObject',
					position: [0, 0, 0],
					rotation: [0, 0, 0],
					scale: [1, 1, 1],
					userData: {
						geometries: [part('own.3ds'), part('bar.3ds', 'I1'), part('bar.3ds', 'I1')],
						mvrSymbols: [symbol('BAR', undefined, 'I1')]
					}
				}
			],
			mvrScene: {
				auxElements: [symdef('BAR', [geometry('bar.3ds'), geometry('bar.3ds', matrix(10, 0, 0))])],
				userData: []
			}
		};
		const { drawn, parts } = await restoreRecording(doc);
		expect(parts.map((list) => list.map((p) => (p as { relativePath: string }).relativePath))).toEqual([
			['Old_1/own.3ds']
		]);
		expect(drawn.map((d) => d.files.map((f) => [f.descriptor.relativePath, f.placements.length / 16]))).toEqual([
			[['Old_1/bar.3ds', 2]]
		]);
	});

	it('builds a few KB of nested symbols within the plan’s bound and names what it left out', async () => {
		// Five levels of ten: 100,000 parts an instance unbounded, on five objects.
		const defs = [symdef('A0', [geometry('leaf.obj')], 'Leaf')];
		for (let l = 1; l <= 5; l++)
			defs.push(
				symdef(
					`A${l}`,
					Array.from({ length: 10 }, (_, i) => symbol(`A${l - 1}`, matrix(i * 10 ** l, 0, 0))),
					`Level ${l}`
				)
			);
		const objects = [
			record('L', null, 'MVRLayer'),
			...Array.from({ length: 25 }, (_, o) =>
				record(`S${o}`, 'L', 'MVRSceneObject', { symbols: [symbol('A5', matrix(0, o * 2000, 0))] })
			)
		];
		const doc = await buildMvrShowDocument(imported(objects, defs), 'Nested', '', 'Nested_1', new Map());
		const { drawn, report } = await restoreRecording(doc);
		// Each instance is one draw of the definition's 10,000 placements; the plan stops at its bound.
		expect(drawn).toHaveLength(Math.floor((MAX_PLAN_PARTS - objects.length) / MAX_SYMBOL_PARTS));
		expect(new Set(drawn.map((d) => d.files)).size).toBe(1);
		expect(report.problems).toEqual([
			`${(objects.length - 1 - drawn.length) * MAX_SYMBOL_PARTS} symbol parts past the bound of 200,000 a plan (left out)`,
			'symbols placing more than 10,000 parts (the first drawn): "Level 5"'
		]);
	});

	it('builds no more objects and parts than the plan’s bound, and says how many it left out', async () => {
		const box = { kind: 'primitive', primitive: 'box' };
		const group = (id: string) => ({ id, parentId: null, name: id, type: 'MVRGroupObject', ...T });
		const { sm, parts, report } = await restoreRecording({
			version: '1.0',
			objects: [
				{ ...group('S'), type: 'MVRSceneObject', userData: { geometries: Array(MAX_PLAN_PARTS).fill(box) } },
				group('G1'),
				group('G2')
			]
		});
		expect(parts.map((p) => p.length)).toEqual([MAX_PLAN_PARTS - 1]);
		expect(sm.children.filter((c) => c.type === 'MVRGroupObject')).toHaveLength(0);
		// Every descriptor stays with its object, so the next save keeps them all.
		expect((sm.getObjectByName('S')!.userData.geometries as unknown[]).length).toBe(MAX_PLAN_PARTS);
		expect(report.problems).toEqual(['2 objects, 1 model part past the bound of 200,000 a plan (left out)']);
	});
});
