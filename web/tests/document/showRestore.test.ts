import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { Box3, BoxGeometry, Group, Mesh, MeshStandardMaterial, Vector3, type Object3D } from 'three';
import { compactFixtureModel } from '$lib/model/gdtf/compactModel';
import { toastStore } from '$lib/common/toast.svelte';
import { defaultLabelConfig, isRulerGeometry, MAX_LABEL_LINES, MAX_LABEL_SLOTS, type SceneManager } from '$lib/engine';
import type { MVRFixture } from '$lib/model/objects';
import { resetRestoreServices, setRestoreServices } from '$lib/model/restoreServices';
import { serializeShow, UnknownRecordObject, type ShowDocument } from '$lib/document/showDocument';
import { prepareShowRestore, restoreShow, restoreShowWithReport } from '$lib/document/showRestore';
import { MAX_NESTING_DEPTH } from '$lib/document/restoreTree';
import { installRestoreServices } from '$lib/document/installServices';
import { currentTechnicalFile, resetTechnicalFile } from '$lib/model/technicalFileStore';
import { makeSceneManager } from '../support/scene';
import { holdSelection } from '../support/heldSelection';

const ENTRY = { name: 'Restored', created: '2026-03-01T09:00:00.000Z' };
const T = { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1], userData: {} };
const layer = (id: string, name = 'Layer') => ({ id, parentId: null, name, type: 'MVRLayer', ...T });
const fixture = (id: string, parentId: string | null, extra: Record<string, unknown> = {}) => ({
	id,
	parentId,
	name: `Fixture ${id}`,
	type: 'MVRFixture',
	...T,
	...extra
});

let warn: MockInstance<typeof console.warn>;
let log: MockInstance<typeof console.log>;

beforeEach(() => {
	warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
	log = vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	resetTechnicalFile();
	resetRestoreServices();
});

afterEach(() => {
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
	resetRestoreServices();
	for (const t of toastStore.toasts) toastStore.dismiss(t.id);
});

const names = (objects: readonly Object3D[]) => objects.map((o) => o.name);

describe('show restore', () => {
	it.each([
		[
			60,
			[
				[1, 60],
				[25, 60],
				[50, 60],
				[60, 60]
			]
		],
		[1, [[1, 1]]],
		[0, []]
	])('reports progress for %i records as %j', async (count, calls) => {
		const { sm } = makeSceneManager();
		const progress: [number, number][] = [];
		const objects = Array.from({ length: count }, (_, i) => fixture(`f-${i}`, null));
		await restoreShow(sm, { objects }, (done, total) => progress.push([done, total]));
		expect(progress).toEqual(calls);
	});

	it('restores the legacy forms: groups, camera, unknown kinds and IDs in user data', async () => {
		const { sm } = makeSceneManager();
		const doc = {
			objects: [
				layer('L'),
				fixture('a', 'L', { userData: { fixtureID: '12', unitNumber: 3 } }),
				fixture('b', 'L'),
				{ id: 'u', parentId: 'L', name: 'Future thing', type: 'MVRHologram', ...T, castShadow: true, glow: 0.5 },
				fixture('c', 'u')
			],
			groups: [
				{ uuid: 'g1', name: 'Front', memberUuids: ['a', 'b'] },
				{ uuid: 'g2', name: 'Back', memberUuids: ['b'] }
			],
			camera: { position: { x: 1, y: 2, z: 3 }, target: { x: 0, y: 0, z: 0 } }
		};
		const view = await restoreShow(sm, doc);

		expect(view).toEqual({
			id: 'legacy-camera',
			name: '__legacy_camera__',
			createdAt: 0,
			camera: {
				id: 'legacy-camera',
				name: '__legacy_camera__',
				position: { x: 1, y: 2, z: 3 },
				target: { x: 0, y: 0, z: 0 },
				zoom: 1,
				projection: 'perspective',
				renderMode: 'normal'
			},
			layers: [],
			classes: []
		});
		expect(warn).toHaveBeenCalledWith('Unknown object type: MVRHologram, creating generic Object3D');
		expect(toastStore.toasts.map((t) => t.message)).toContain(
			'1 object was in more than one group — each kept its first group'
		);
		const groups = sm.groupManager.getGroups();
		expect(names(groups)).toEqual(['Front']);
		expect(names(groups[0]!.children)).toEqual(['Fixture a', 'Fixture b']);

		// The fixture ID number comes from the ID, the unit number stays the unit number.
		const a = sm.getObjectByProperty('uuid', 'a') as MVRFixture;
		expect([a.fixtureID, a.fixtureIDNumeric, a.unitNumber]).toEqual(['12', 12, 3]);

		// The unknown record and what hangs below it survive a save, and a second restore.
		const saved = serializeShow(sm, ENTRY);
		const unknown = saved.objects.find((o) => o.id === 'u')!;
		expect(unknown).toMatchObject({ type: 'MVRHologram', parentId: 'L', castShadow: true, glow: 0.5 });
		expect(unknown).not.toHaveProperty('mvrType');
		expect(saved.objects.find((o) => o.id === 'c')!.parentId).toBe('u');
		const { sm: again } = makeSceneManager();
		await restoreShow(again, JSON.parse(JSON.stringify(saved)));
		expect(again.getObjectByProperty('uuid', 'u')).toBeInstanceOf(UnknownRecordObject);
		expect(again.getObjectByProperty('uuid', 'c')!.parent!.uuid).toBe('u');
	});

	it('releases the gizmo, the selection, the clipboard and the history before the old objects go', async () => {
		const { sm } = makeSceneManager();
		await restoreShow(sm, { objects: [layer('L'), fixture('a', 'L'), fixture('b', 'L'), fixture('c', 'L')] });
		const held = ['a', 'b', 'c'].map((id) => sm.getObjectByProperty('uuid', id)!);
		sm.selection.selectMultiple(held);
		sm.selection.copySelection();
		holdSelection(sm, held);
		(sm.history as unknown as { undoStack: unknown[] }).undoStack.push({ label: 'Move' });
		const detach = vi.spyOn(sm.transform, 'detach');
		const seen: number[] = [];
		sm.config.onSelectionChange = (objects) => seen.push(objects.length);

		await restoreShow(sm, { objects: [layer('M')] });

		expect(detach).toHaveBeenCalled();
		expect(sm.getSelectedObjects()).toEqual([]);
		expect(sm.selection.getClipboard()).toEqual([]);
		expect((sm.history as unknown as { undoStack: unknown[] }).undoStack).toEqual([]);
		expect(seen).toEqual([0]);
		expect(sm.children.filter((c) => c.name === 'TransformGroup')).toEqual([]);
		expect(names(sm.layersList)).toEqual(['Layer']);
	});

	const base = () => ({
		objects: [layer('L'), fixture('a', 'L'), fixture('b', 'L')],
		views: [
			{
				id: 'v1',
				name: 'Front',
				createdAt: 1,
				camera: { position: { x: 0, y: 1, z: 5 }, target: { x: 0, y: 0, z: 0 } },
				layers: [],
				classes: []
			}
		],
		activeViewId: 'v1',
		technicalFile: {
			pages: [
				{ id: 'p1', blocks: [] },
				{ id: 'p2', blocks: [] }
			]
		}
	});

	it.each<[string, (doc: ReturnType<typeof base> & Record<string, unknown>) => void, RegExp, string[]]>([
		[
			'a label configuration without slots',
			(d) => (d.labelConfig = { enabled: true, slots: 'top' }),
			/label configuration \(the default one is used\)/,
			['Fixture a', 'Fixture b']
		],
		[
			'matrices holding NaN, null and text',
			(d) => {
				d.objects[1] = fixture('a', 'L', { position: [null, 'x', 2], rotation: [NaN, 0, 0, 'QQQ'], scale: [1, null] });
			},
			/transform of "Fixture a" \(identity values used\)/,
			['Fixture a', 'Fixture b']
		],
		[
			'a record that is no record and one whose id repeats',
			(d) => {
				d.objects.push(42 as never, fixture('a', 'L', { name: 'Copy of a' }));
			},
			/entry 4 \(not a record\); object "Copy of a" \(repeats the id a\)/,
			['Fixture a', 'Fixture b']
		],
		[
			'parents that form a loop',
			(d) => {
				d.objects[1] = fixture('a', 'b');
				d.objects[2] = fixture('b', 'a');
			},
			/parent of "Fixture b" \(a loop of parents\)/,
			['Fixture a', 'Fixture b']
		],
		[
			'a property of the wrong type',
			(d) => (d.objects[2] = fixture('b', 'L', { addresses: 'U1.5' })),
			/addresses of "Fixture b" \(not a valid value\)/,
			['Fixture a', 'Fixture b']
		]
	])('restores what it can from %s and names the rest in one warning', async (_case, damage, problem, fixtures) => {
		const { sm } = makeSceneManager();
		const doc = base() as ReturnType<typeof base> & Record<string, unknown>;
		damage(doc);
		const report = await restoreShowWithReport(sm, doc);

		const found: string[] = [];
		sm.traverse((o) => o.type === 'MVRFixture' && found.push(o.name));
		expect(found.sort()).toEqual(fixtures);
		expect(sm.viewManager.getAll().map((v) => v.id)).toEqual(['v1']);
		expect(sm.activeViewId).toBe('v1');
		expect(currentTechnicalFile().pages.map((p) => p.id)).toEqual(['p1', 'p2']);
		expect(sm.hasUnsavedChanges()).toBe(false);
		const warnings = warn.mock.calls.map((c) => String(c[0])).filter((t) => t.startsWith('Show restored with'));
		expect(warnings).toHaveLength(1);
		expect(warnings[0]).toMatch(problem);
		expect(report.problems.join('; ')).toMatch(problem);
		// Every transform of the next save is numbers, none NaN (which would be written as null).
		for (const o of serializeShow(sm, ENTRY).objects) {
			expect([...o.position, ...o.rotation.slice(0, 3), ...o.scale].every(Number.isFinite)).toBe(true);
		}
		expect(sm.labelManager.getConfig().slots.length).toBeGreaterThan(0);
	});

	it('falls back to the default label configuration', async () => {
		const { sm } = makeSceneManager();
		await restoreShow(sm, { objects: [], labelConfig: null });
		expect(sm.labelManager.getConfig()).toEqual(defaultLabelConfig());
	});

	it('gives one object and one GDTF model for a repeated id', async () => {
		const loads: string[] = [];
		setRestoreServices({
			loadUniqueGdtfModels: async (requests) => {
				loads.push(...requests.map((r) => r.filePath));
				return new Map(requests.map((r) => [`${r.filePath}::${r.modeName ?? ''}`, { sceneObject: new Group() }]));
			},
			instantiateGdtfModel: (result, entry) => {
				const instance = result.sceneObject.clone();
				instance.userData = { isGDTFFixture: true, id: entry.id, gdtfFilePath: entry.filePath };
				return instance;
			}
		});
		const { sm } = makeSceneManager();
		const entry = (id: string) => ({
			id,
			filePath: '/gdtf/a.gdtf',
			fixtureData: {},
			modeIndex: 0,
			mvrParentId: 'a',
			transform: T,
			attachment: { type: 'ground' }
		});
		await restoreShow(sm, {
			objects: [layer('L'), fixture('a', 'L'), fixture('a', 'L', { name: 'Again' })],
			gdtfFixtures: [entry('m1'), entry('m2')]
		});
		const fixtures: Object3D[] = [];
		sm.traverse((o) => o.type === 'MVRFixture' && fixtures.push(o));
		expect(names(fixtures)).toEqual(['Fixture a']);
		expect(fixtures[0]!.children.filter((c) => c.userData.isGDTFFixture)).toHaveLength(1);
		expect(fixtures[0]!.children.some((c) => (c as Mesh).userData.missingModelPlaceholder)).toBe(false);
		expect(serializeShow(sm, ENTRY).gdtfFixtures!.map((e) => e.id)).toEqual(['m1']);
	});

	it.each([
		[
			'60,000 nodes',
			() => {
				const model = new Group();
				for (let i = 1; i < 60_000; i++) model.add(new Group());
				return model;
			}
		],
		[
			'one mesh drawing the 60,000 geometries of its tree',
			() => {
				const model = new Group();
				model.add(new Mesh(new BoxGeometry(), new MeshStandardMaterial()));
				compactFixtureModel(model, 60_000);
				return model;
			}
		]
	])(
		'charges the fixture models it clones to the plan’s bound (a type of %s): past it a fixture keeps its entry and gets the placeholder',
		async (_, makeModel) => {
			// Three copies fit in the bound beside the plan's objects, the fourth does not.
			const model = makeModel();
			setRestoreServices({
				loadUniqueGdtfModels: async (requests) =>
					new Map(requests.map((r) => [`${r.filePath}::${r.modeName ?? ''}`, { sceneObject: model }])),
				instantiateGdtfModel: (_result, entry) => {
					const instance = new Group();
					instance.userData = { isGDTFFixture: true, id: entry.id, gdtfFilePath: entry.filePath };
					return instance;
				}
			});
			const { sm } = makeSceneManager();
			const ids = ['a', 'b', 'c', 'd'];
			const report = await restoreShowWithReport(sm, {
				objects: [layer('L'), ...ids.map((id) => fixture(id, 'L'))],
				gdtfFixtures: ids.map((id) => ({
					id: `m-${id}`,
					filePath: '/gdtf/dense.gdtf',
					fixtureData: {},
					modeIndex: 0,
					mvrParentId: id,
					transform: T,
					attachment: { type: 'ground' }
				}))
			});
			const fixtures: Object3D[] = [];
			sm.traverse((o) => o.type === 'MVRFixture' && fixtures.push(o));
			const drawn = (f: Object3D) =>
				f.children.some((c) => c.userData.isGDTFFixture)
					? 'model'
					: f.children.some((c) => c.userData.missingModelPlaceholder)
						? 'placeholder'
						: 'none';
			expect(fixtures.map(drawn)).toEqual(['model', 'model', 'model', 'placeholder']);
			expect(report.problems).toContain('1 fixture model past the bound of 200,000 a plan (left out)');
			// The next save keeps every entry.
			expect(
				serializeShow(sm, ENTRY)
					.gdtfFixtures!.map((e) => e.id)
					.sort()
			).toEqual(['m-a', 'm-b', 'm-c', 'm-d']);
		}
	);

	it('keeps a GDTF entry whose model is missing, and places the placeholder', async () => {
		const { sm } = makeSceneManager();
		const entries: ShowDocument['gdtfFixtures'] = [
			{
				id: 'm1',
				filePath: '/gdtf/missing.gdtf',
				fixtureData: { manufacturer: 'Acme', name: 'Wash' },
				modeIndex: 0,
				mvrParentId: 'a',
				transform: { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] },
				attachment: { type: 'ground' }
			}
		];
		await restoreShow(sm, { objects: [layer('L'), fixture('a', 'L')], gdtfFixtures: entries });
		expect(log).toHaveBeenCalledWith('Failed to load GDTF fixture: /gdtf/missing.gdtf');
		const a = sm.getObjectByProperty('uuid', 'a')!;
		expect(a.children.filter((c) => c.userData.missingModelPlaceholder)).toHaveLength(1);
		expect(serializeShow(sm, ENTRY).gdtfFixtures).toEqual(entries);
	});

	it('keeps the mode of fixtures whose file no longer holds it, draws them as placeholders and says so', async () => {
		// The file on disk was replaced: it holds "Wide" (and a mode without a name) but no longer "Narrow".
		setRestoreServices({
			loadUniqueGdtfModels: async (requests) =>
				new Map(
					requests.map((r) => [
						`${r.filePath}::${r.modeName ?? ''}`,
						{ sceneObject: new Group(), fixture: { dmxModes: [{ name: 'Wide' }, { name: '' }] } }
					])
				),
			instantiateGdtfModel: (result, entry) => {
				const instance = result.sceneObject.clone();
				instance.userData = { isGDTFFixture: true, id: entry.id, gdtfFilePath: entry.filePath };
				return instance;
			}
		});
		const modes = [{ name: 'Wide', channels: 4 }, { name: 'Narrow', channels: 9 }, { name: 'Mode 2' }];
		const entry = (id: string, modeIndex: number) => ({
			id: `m${id}`,
			filePath: '/gdtf/Acme@Wash.gdtf',
			fixtureData: { manufacturer: 'Acme', name: 'Wash', modes },
			modeIndex,
			mvrParentId: id,
			transform: T,
			attachment: { type: 'ground' }
		});
		const { sm } = makeSceneManager();
		const gdtfFixtures = [entry('a', 0), entry('b', 1), entry('c', 1), entry('d', 2)];
		const report = await restoreShowWithReport(sm, {
			objects: [layer('L'), ...['a', 'b', 'c', 'd'].map((id) => fixture(id, 'L'))],
			gdtfFixtures
		});
		const drawn = (id: string) =>
			sm.getObjectByProperty('uuid', id)!.children.map((c) => (c.userData.isGDTFFixture ? 'model' : 'placeholder'));
		expect(['a', 'b', 'c', 'd'].map(drawn)).toEqual([['model'], ['placeholder'], ['placeholder'], ['model']]);
		expect(report.problems).toEqual([
			'GDTF mode "Narrow" is no longer in Acme@Wash.gdtf (2 fixtures keep it, drawn as placeholders)'
		]);
		// Saved again as they came: the mode stays the fixture's.
		const saved = serializeShow(sm, ENTRY).gdtfFixtures!;
		expect(saved.filter((e) => e.modeIndex === 1)).toEqual([entry('b', 1), entry('c', 1)]);
	});

	it('counts as placeholders only fixtures with no real model, in one notice or none when the caller reports it', async () => {
		// Type "partly" has one placeholder part among real ones; "none" has placeholders only; "gone" does not load.
		const kinds: Record<string, Record<string, boolean>> = {
			'/gdtf/partly.gdtf': { usedPlaceholderGeometry: true, onlyPlaceholderGeometry: false },
			'/gdtf/none.gdtf': { usedPlaceholderGeometry: true, onlyPlaceholderGeometry: true }
		};
		setRestoreServices({
			loadUniqueGdtfModels: async (requests) =>
				new Map(
					requests
						.filter((r) => kinds[r.filePath])
						.map((r) => [`${r.filePath}::${r.modeName ?? ''}`, { sceneObject: new Group() }])
				),
			instantiateGdtfModel: (_result, entry) => {
				const instance = new Group();
				instance.userData = { ...kinds[entry.filePath] };
				return instance;
			}
		});
		const entry = (id: string, filePath: string) => ({
			id: `m${id}`,
			filePath,
			fixtureData: {},
			modeIndex: 0,
			mvrParentId: id,
			transform: T,
			attachment: { type: 'ground' }
		});
		const doc = {
			objects: [layer('L'), ...['a', 'b', 'c', 'd'].map((id) => fixture(id, 'L'))],
			gdtfFixtures: [
				entry('a', '/gdtf/partly.gdtf'),
				entry('b', '/gdtf/partly.gdtf'),
				entry('c', '/gdtf/none.gdtf'),
				entry('d', '/gdtf/gone.gdtf')
			]
		};
		const notices = () => toastStore.toasts.filter((t) => /placeholder geometry/.test(t.message)).map((t) => t.message);
		const report = await restoreShowWithReport(makeSceneManager().sm, doc);
		expect(report.placeholderCount).toBe(2);
		expect(notices()).toEqual(['2 fixtures loaded with placeholder geometry — GDTF model not found']);
		for (const t of toastStore.toasts) toastStore.dismiss(t.id);
		const quiet = await restoreShowWithReport(makeSceneManager().sm, doc, { placeholderNotice: false });
		expect(quiet.placeholderCount).toBe(2);
		expect(notices()).toEqual([]);
	});

	it('waits for fixture models a reopen started before its plan was there, loading and clearing nothing again', async () => {
		const calls: string[] = [];
		let arrive: (m: Map<string, { sceneObject: Object3D }>) => void = () => {};
		setRestoreServices({
			clearModelState: () => void calls.push('clear'),
			loadUniqueGdtfModels: (requests) => {
				calls.push(`load ${requests.map((r) => r.filePath).join(' ')}`);
				return new Promise((resolve) => (arrive = resolve));
			},
			instantiateGdtfModel: () => {
				const model = new Group();
				model.name = 'model';
				return model;
			}
		});
		const doc = {
			objects: [layer('L'), fixture('a', 'L')],
			gdtfFixtures: [
				{
					id: 'ma',
					filePath: '/gdtf/spot.gdtf',
					modeIndex: 0,
					mvrParentId: 'a',
					transform: T,
					attachment: { type: 'ground' }
				}
			]
		};
		const prepared = prepareShowRestore(doc);
		expect(calls).toEqual(['clear', 'load /gdtf/spot.gdtf']);
		const { sm } = makeSceneManager();
		const restoring = restoreShowWithReport(sm, doc, { prepared });
		await new Promise((r) => setTimeout(r, 10));
		arrive(new Map([['/gdtf/spot.gdtf::', { sceneObject: new Group() }]]));
		await restoring;
		expect(calls).toEqual(['clear', 'load /gdtf/spot.gdtf']);
		expect(sm.getObjectByName('Fixture a')!.children.map((c) => c.name)).toEqual(['model']);
	});

	it('keeps an object whose model path leaves the 3d files folder, with its descriptor', async () => {
		const asked: string[] = [];
		setRestoreServices({
			attachGeometry: (_t, d, resolve) => asked.push(resolve((d as { relativePath: string }).relativePath))
		});
		vi.stubGlobal('localStorage', { getItem: () => JSON.stringify({ dataDirectory: '/data' }) });
		const { sm } = makeSceneManager();
		const scenery = (id: string, relativePath: string) => ({
			id,
			parentId: 'L',
			name: id,
			type: 'MVRSceneObject',
			...T,
			userData: { geometry: { kind: 'import', relativePath } }
		});
		const report = await restoreShowWithReport(sm, {
			objects: [layer('L'), scenery('ok', 'riser.glb'), scenery('out', '../../etc/passwd')]
		});
		expect(asked).toEqual(['/data/QUARVINE_data/3d files/riser.glb']);
		expect(report.problems).toEqual(['model of "out": Model path outside the 3d files folder: ../../etc/passwd']);
		const saved = serializeShow(sm, ENTRY).objects.find((o) => o.id === 'out')!;
		expect(saved.userData.geometry).toEqual({ kind: 'import', relativePath: '../../etc/passwd' });
	});

	it.each<[string, (sm: SceneManager) => void]>([
		[
			'from the Add Ruler dialog',
			(sm) =>
				sm.createRulerFromSpec({
					distance: 7,
					majorTickSpacing: 1,
					minorTickSpacing: 0.25,
					axis: 'z',
					origin: 'center'
				})
		],
		[
			'by two clicks',
			(sm) => sm.rulerService.buildInteractiveRuler(new Vector3(1, 0, 2), new Vector3(4, 0, -2), 'xz', 0.5)
		]
	])("draws a saved ruler made %s again as it was, with the editor's services", async (_how, make) => {
		const drawing = (sm: SceneManager) => {
			const ruler = sm.getObjectByProperty('type', 'MVRSceneObject')!;
			const parts = ruler.children.filter(isRulerGeometry);
			return { parts: parts.length, box: new Box3().setFromObject(ruler) };
		};
		const { sm } = makeSceneManager();
		make(sm);
		const made = drawing(sm);
		const saved = serializeShow(sm, ENTRY);
		installRestoreServices();
		const { sm: reopened } = makeSceneManager();
		await restoreShow(reopened, JSON.parse(JSON.stringify(saved)));
		const restored = drawing(reopened);
		expect(made.parts).toBe(1);
		expect(restored.parts).toBe(1);
		expect(restored.box.min.distanceTo(made.box.min) + restored.box.max.distanceTo(made.box.max)).toBeLessThan(1e-9);
	});

	it('reads a document that is no record as an empty plan and says so', async () => {
		const { sm } = makeSceneManager();
		const report = await restoreShowWithReport(sm, [1, 2]);
		expect(report.problems).toEqual(['the file holds no show document']);
		expect(sm.getSceneObjectCount()).toBe(0);
	});
});

describe('numbers a show file hands the engine', () => {
	const gridLines = (sm: ReturnType<typeof makeSceneManager>['sm']) =>
		sm.helpers.gridHelper.geometry.getAttribute('position').count;

	it.each([
		[
			'a grid of 1e6 m',
			{ gridSize: 1e6 },
			{ gridSize: 200 },
			/setting gridSize 1000000 \(outside 10 to 200: 200 used\)/
		],
		['an infinite grid (1e999)', { gridSize: Infinity }, { gridSize: 10 }, /setting gridSize \(not a finite number/],
		['a grid size as text', { gridSize: '50' }, { gridSize: 10 }, /setting gridSize/],
		['a spacing of 1e-9', { gridSpacing: 1e-9 }, { gridSpacing: 0.1 }, /setting gridSpacing/],
		['a huge ambient light', { ambientLightIntensity: 1e300 }, { ambientLightIntensity: 2 }, /ambientLightIntensity/],
		[
			'universes by the billion',
			{ defaultUniverseCount: 1e9 },
			{ defaultUniverseCount: 63999 },
			/defaultUniverseCount/
		],
		['ruler ticks of a nanometre', { rulerTickSpacing: 1e-9 }, { rulerTickSpacing: 0.01 }, /rulerTickSpacing/],
		['a plane flag that is a number', { gridXVisible: 7 }, { gridXVisible: true }, /setting gridXVisible/]
	])('%s gets a default or a clamp and a note', async (_, settings, expected, note) => {
		const { sm } = makeSceneManager();
		const report = await restoreShowWithReport(sm, { settings, objects: [] });
		expect(sm.settings.toJSON()).toMatchObject(expected);
		expect(report.problems.join('; ')).toMatch(note);
		// 200 m at 0.1 m is the largest grid the editor draws: 2,002 lines of two points.
		expect(gridLines(sm)).toBeLessThanOrEqual(4 * 2002);
	});

	it('keeps a label configuration of 50 slots of 100 lines to what a label holds, and cuts a mode name of 5,000 characters', async () => {
		const { sm } = makeSceneManager();
		const columns = Array.from({ length: 100 }, () => ({ id: 'gdtfMode', color: '#ffffff' }));
		const labelConfig = { enabled: true, slots: Array.from({ length: 50 }, () => ({ position: 'top', columns })) };
		const report = await restoreShowWithReport(sm, {
			objects: [fixture('a', null, { gdtfMode: 'x'.repeat(5000) })],
			labelConfig
		});
		const kept = sm.labelManager.getConfig();
		expect([kept.slots.length, Math.max(...kept.slots.map((s) => s.columns.length))]).toEqual([
			MAX_LABEL_SLOTS,
			MAX_LABEL_LINES
		]);
		expect(labelConfig.slots[0]!.columns).toHaveLength(100);
		expect(report.problems).toContain('label configuration (more than 8 slots or 16 lines a label: the first kept)');
		sm.refreshLabels();
		const sprite = sm.getObjectByName('__quarv_label__') as Mesh | undefined;
		expect(sprite).toBeDefined();
		// A line of 120 characters at most: its label is under 120 characters' width plus its margins.
		expect(sprite!.scale.x / sprite!.scale.y).toBeLessThan(((121 * 0.6 + 1) * 44) / (16 * 62 + 44));
	});

	it('clamps transforms and camera points far out of range, drops impossible addresses, and names them', async () => {
		const { sm } = makeSceneManager();
		const addresses = [
			{ break: 0, universe: 2, address: 17 },
			{ break: 0, universe: 1e12, address: 1 },
			{ break: 1, universe: 1, address: 513 },
			{ break: 0, universe: 1, address: 1.5 }
		];
		const report = await restoreShowWithReport(sm, {
			objects: [fixture('a', null, { position: [1e300, 0, -1e300], scale: [0, 1e200, 1], addresses })],
			cameraPresets: [{ id: 'c', name: 'Far', position: { x: 1e308, y: 0, z: 0 }, target: { x: 0, y: 0 }, zoom: 1e9 }],
			lastViewState: { id: 'v', name: 'v', camera: { position: { x: NaN, y: 1, z: 1 }, target: { x: 0, y: 0, z: 0 } } }
		});
		const a = sm.getObjectByName('Fixture a')!;
		expect(a.position.toArray()).toEqual([1e5, 0, -1e5]);
		expect(a.scale.toArray()).toEqual([1e-4, 1e4, 1]);
		expect((a as MVRFixture).addresses).toEqual([{ break: 0, universe: 2, address: 17 }]);
		const preset = sm.cameraManager.savedCameras[0]!;
		expect(preset.position).toEqual({ x: 1e5, y: 0, z: 0 });
		expect(preset.target).toEqual({ x: 0, y: 0, z: 0 });
		expect(preset.zoom).toBe(1e3);
		expect(report.view?.camera.position).toEqual({ x: 10, y: 1, z: 1 });
		expect(report.problems).toEqual(
			expect.arrayContaining([
				'transform of "Fixture a" (out of range: clamped)',
				'DMX addresses U1000000000000.1, U1.513, U1.1.5 of "Fixture a" (universes are whole numbers from 1 to 63999, channels 1 to 512: left out)',
				'camera preset 1 (a position, target or zoom out of range: defaults used)',
				'last view (a position, target or zoom out of range: defaults used)'
			])
		);
	});

	it('gives a preset, view or position without an id, or repeating one, an id of its own, and names it', async () => {
		const { sm } = makeSceneManager();
		const camera = { position: { x: 1, y: 2, z: 3 }, target: { x: 0, y: 0, z: 0 } };
		const report = await restoreShowWithReport(sm, {
			objects: [],
			cameraPresets: [
				{ id: 'a', name: 'A', ...camera },
				{ name: 'B', ...camera },
				{ id: 'a', name: 'C', ...camera }
			],
			views: [
				{ id: 'v', name: 'V1', camera },
				{ id: 'v', name: 'V2', camera }
			],
			activeViewId: 'v',
			positions: [
				{ uuid: 'p', name: 'FOH' },
				{ uuid: 'p', name: 'LX1' }
			]
		});
		const presets = sm.cameraManager.getCameras();
		const views = sm.viewManager.getAll();
		expect(presets.map((p) => p.name)).toEqual(['A', 'B', 'C']);
		expect([new Set(presets.map((p) => p.id)).size, presets[0]!.id]).toEqual([3, 'a']);
		expect([new Set(views.map((v) => v.id)).size, views[0]!.id, sm.viewManager.getActiveViewId()]).toEqual([
			2,
			'v',
			'v'
		]);
		const positions = sm.positionManager.getPositions();
		expect([positions.map((p) => p.name), new Set(positions.map((p) => p.uuid)).size, positions[0]!.uuid]).toEqual([
			['FOH', 'LX1'],
			2,
			'p'
		]);
		expect(report.problems).toEqual([
			'position 2 (repeats the id p: a new one is given)',
			'camera preset 2 (has no id: a new one is given)',
			'camera preset 3 (repeats the id a: a new one is given)',
			'saved view 2 (repeats the id v: a new one is given)'
		]);
	});

	it('holds a chain nested 2,000 deep at 256 levels, each object where it was, and breaks a loop at the link attached last', async () => {
		const { sm } = makeSceneManager();
		const depth = 2000;
		const objects = Array.from({ length: depth }, (_, i) =>
			fixture(`n${i}`, i === 0 ? null : `n${i - 1}`, { position: [1, 0, 0], rotation: [0, 0.001, 0, 'XYZ'] })
		);
		objects.push(fixture('x', 'z'), fixture('y', 'x'), fixture('z', 'y'));
		const report = await restoreShowWithReport(sm, { objects });
		let deepest: Object3D = sm.getObjectByName('Fixture n0')!;
		let levels = 1;
		while (deepest.children.some((c) => c.name.startsWith('Fixture n'))) {
			deepest = deepest.children.find((c) => c.name.startsWith('Fixture n'))!;
			levels += 1;
		}
		expect(levels).toBe(MAX_NESTING_DEPTH);
		const held = sm.getObjectByName(`Fixture n${MAX_NESTING_DEPTH - 2}`)!;
		expect(held.children.filter((c) => c.name.startsWith('Fixture n'))).toHaveLength(depth - MAX_NESTING_DEPTH + 1);
		// Where the chain put the last one: each link one metre on, turned a milliradian further.
		let expected = new Vector3();
		for (let i = depth - 1; i >= 0; i--)
			expected = expected.applyAxisAngle(new Vector3(0, 1, 0), 0.001).add(new Vector3(1, 0, 0));
		sm.updateMatrixWorld(true);
		const last = sm.getObjectByName(`Fixture n${depth - 1}`)!.getWorldPosition(new Vector3());
		expect(last.distanceTo(expected)).toBeLessThan(1e-6);
		expect(sm.getObjectByName('Fixture z')!.parent).toBe(sm);
		expect(report.problems).toEqual([
			'parent of "Fixture z" (a loop of parents)',
			`${depth - MAX_NESTING_DEPTH} objects nested deeper than ${MAX_NESTING_DEPTH} levels (held at that depth, in place)`
		]);
	});
});
