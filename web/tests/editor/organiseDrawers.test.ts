// The page's handlers of the Layers, Classes, Positions, Groups and View drawers, the camera bar and the
// saved-views controller, driven through the show editor's page state on a real engine and real files.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { addShowEntry, createShowEntry } from '$lib/model/showsIndex';
import { MVRFixture, MVRTruss } from '$lib/model/objects';
import { ShowEditor } from '$lib/editor/showEditor.svelte';
import { LABEL_FIELD_CHOICES, editableLabelConfig } from '$lib/editor/organise/labelFields';
import { cameraTemplateOf, layerTemplateOf, tickedEntries } from '$lib/editor/organise/templates';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { installFakePage, type FakePage } from '../support/fakeDom';
import { installStorage, setDataDirectory } from '../support/storage';

let disk: DiskNative;
let page: FakePage;
const editors: ShowEditor[] = [];
const toasts = () => toastStore.toasts.map((t) => `${t.variant}: ${t.message}`);

async function openNewShow(): Promise<ShowEditor> {
	const entry = await createShowEntry('Organise', '');
	await addShowEntry(entry);
	const editor = new ShowEditor(entry.id, {
		navigate: () => {},
		createRenderer: page.createRenderer,
		pollMs: 60_000
	});
	editors.push(editor);
	await editor.mount(() => page.htmlCanvas);
	return editor;
}

beforeEach(() => {
	const { local } = installStorage();
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	page = installFakePage();
	for (const spy of ['error', 'log', 'warn', 'info'] as const) vi.spyOn(console, spy).mockImplementation(() => {});
});
afterEach(() => {
	for (const e of editors.splice(0)) e.destroy();
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('layers, classes, positions and groups', () => {
	it('imports template layers in order with their locks; deleting the active layer passes it to the first', async () => {
		const editor = await openNewShow();
		const h = editor.organise;
		h.importLayers([
			{ name: 'Truss', color: '#f74f4f', locked: true },
			{ name: 'Floor', color: '#888', locked: false }
		]);
		expect(editor.layers.map((l) => [l.name, l.userData.layerColor, l.userData.locked === true])).toEqual([
			['Main Layer', '#3b82f6', false],
			['Truss', '#f74f4f', true],
			['Floor', '#888', false]
		]);
		h.setActiveLayer(editor.layers[2]!.uuid);
		expect(editor.activeLayer?.name).toBe('Floor');
		h.deleteLayer(editor.layers[2]!.uuid);
		expect([editor.layers.length, editor.activeLayer?.name]).toEqual([2, 'Main Layer']);
		const version = editor.sceneVersion;
		h.changeLayerColor(editor.layers[0]!.uuid, '#4ff77a');
		expect([editor.layers[0]!.userData.layerColor, editor.sceneVersion, editor.hasUnsavedChanges]).toEqual([
			'#4ff77a',
			version + 1,
			true
		]);
	});

	it('deleting a hidden class shows its objects again and the class list is re-read', async () => {
		const editor = await openNewShow();
		const sm = editor.sceneManager!;
		editor.organise.createClass('Specials', '#c44ff7');
		const cls = editor.classes[0]!;
		const fixture = new MVRFixture('Spot 1');
		fixture.classing = cls.uuid;
		editor.layers[0]!.add(fixture);
		editor.organise.toggleClassVisibility(cls.uuid, false);
		expect([fixture.visible, editor.classes[0]!.userData.classVisible]).toEqual([false, false]);
		editor.organise.deleteClass(cls.uuid);
		expect([fixture.visible, fixture.classing, editor.classes.length]).toEqual([true, undefined, 0]);
		expect(sm.hasUnsavedChanges()).toBe(true);
	});

	it('auto-creates positions from truss names and reports what it did', async () => {
		const editor = await openNewShow();
		const layer = editor.layers[0]!;
		const trusses = ['FOH', ' FOH ', 'LX1'].map((name) => new MVRTruss(name));
		for (const t of trusses) layer.add(t);
		editor.organise.autoCreatePositions();
		expect(editor.positions.map((p) => p.name)).toEqual(['FOH', 'LX1']);
		expect(trusses.map((t) => editor.positions.find((p) => p.uuid === t.mvrPosition)?.name)).toEqual([
			'FOH',
			'FOH',
			'LX1'
		]);
		editor.organise.autoCreatePositions();
		expect(toasts()).toEqual([
			'success: Created 2 positions, assigned 3 trusses',
			'success: Created 0 positions, assigned 3 trusses'
		]);

		for (const t of trusses) t.name = '  ';
		editor.organise.autoCreatePositions();
		expect(toasts().at(-1)).toBe('info: No named trusses to process');
	});

	it('groups the selection as "Group <k+1>", counts members and ungroups keeping the objects', async () => {
		const editor = await openNewShow();
		const sm = editor.sceneManager!;
		const layer = editor.layers[0]!;
		const a = new MVRFixture('A');
		const b = new MVRFixture('B');
		layer.add(a, b);
		editor.organise.createGroupFromSelection();
		expect(editor.groups).toEqual([]);
		sm.selection.selectMultiple([a, b]);
		editor.organise.createGroupFromSelection();
		expect(editor.organise.groupSummaries.map((g) => [g.name, g.memberCount])).toEqual([['Group 1', 2]]);
		editor.organise.ungroup(editor.groups[0]!.uuid);
		const parents = [a, b].map((o) => sm.transform.getTrueParent(o));
		expect([editor.groups.length, parents[0] === layer, parents[1] === layer]).toEqual([0, true, true]);
		expect(editor.selectedObjects.length).toBe(2);
	});
});

describe('camera presets and saved views', () => {
	it('renames and deletes of presets and views mark the show changed in the engine, so autosave writes them', async () => {
		const editor = await openNewShow();
		const sm = editor.sceneManager!;
		const h = editor.organise;
		h.saveCamera();
		h.cam.confirmSaveCamera();
		h.openSaveView();
		h.confirmSaveView();
		const file = join(disk.root, 'QUARVINE_data', 'shows', 'organise.json');
		disk.saveAnswers.push(file);
		await editor.saving.handleSave();
		const camera = () => sm.cameraManager.getCameras()[0]?.id ?? '';
		const view = () => sm.viewManager.getAll()[0]?.id ?? '';
		const saved = () => {
			const doc = JSON.parse(readFileSync(file, 'utf8'));
			return [
				(doc.cameraPresets ?? []).map((c: { name: string }) => c.name),
				(doc.views ?? []).map((v: { name: string }) => v.name)
			];
		};
		const cases: [string, () => void, string[][]][] = [
			['rename preset', () => h.renameCamera(camera(), 'Wide'), [['Wide'], ['View 1']]],
			['rename view', () => h.renameView(view(), 'Stage'), [['Wide'], ['Stage']]],
			['delete preset', () => h.deleteCamera(camera()), [[], ['Stage']]],
			['delete view', () => h.deleteView(view()), [[], []]]
		];
		for (const [what, run, written] of cases) {
			sm.markClean();
			run();
			expect(sm.hasUnsavedChanges(), what).toBe(true);
			await editor.saving.autoSaveTick();
			expect(saved(), what).toEqual(written);
		}
	});

	it('proposes names, refuses blanks, trims, and recalling follows the preset projection and render mode', async () => {
		const editor = await openNewShow();
		const sm = editor.sceneManager!;
		const h = editor.organise;
		for (const _ of [1, 2]) {
			h.saveCamera();
			h.cam.confirmSaveCamera();
		}
		h.saveCamera();
		expect(h.cam.saveCameraName).toBe('Camera 3');
		h.cam.saveCameraName = '   ';
		h.cam.confirmSaveCamera();
		expect([h.cam.saveCameraModalOpen, sm.cameraManager.getCameras().length]).toEqual([true, 2]);
		h.cam.saveCameraName = '  Ortho top ';
		h.toggleProjection();
		h.cam.confirmSaveCamera();
		const ortho = sm.cameraManager.getCameras()[2]!;
		expect([ortho.name, ortho.projection, h.cam.saveCameraModalOpen]).toEqual(['Ortho top', 'orthographic', false]);

		h.toggleProjection();
		expect(h.projectionLabel).toBe('PERSP');
		h.recallCamera(ortho.id);
		expect([h.projectionLabel, sm.getCameraProjection(), h.selectedCameraId]).toEqual([
			'ORTHO',
			'orthographic',
			ortho.id
		]);

		// A preset saved before render modes were kept comes back in the normal mode.
		const labels: string[] = [];
		for (const _ of [1, 2, 3, 4]) {
			h.cycleRenderMode();
			labels.push(h.renderModeLabel);
		}
		expect(labels).toEqual(['WIRE', 'XRAY', 'SKETCH', 'SOLID']);
		h.cycleRenderMode();
		delete (sm.cameraManager.getCameras()[0] as { renderMode?: string }).renderMode;
		h.recallCamera(sm.cameraManager.getCameras()[0]!.id);
		expect([h.renderMode, sm.getRenderMode()]).toEqual(['normal', 'normal']);

		const selected = h.selectedCameraId;
		h.deleteCamera(ortho.id);
		expect(h.selectedCameraId).toBe(selected);
		h.deleteCamera(selected!);
		expect(h.selectedCameraId).toBe(null);
	});

	it('saved views: default names, blank names refused, active view cleared on delete, a vanished preset changes nothing', async () => {
		const editor = await openNewShow();
		const h = editor.organise;
		const v = h.views;
		for (const _ of [1, 2, 3]) {
			h.openSaveView();
			h.confirmSaveView();
		}
		h.openSaveView();
		expect(v.saveName).toBe('View 4');
		v.saveName = '  ';
		h.confirmSaveView();
		expect([v.saveModalOpen, v.snapshots.length]).toEqual([true, 3]);
		v.saveModalOpen = false;
		const [first, , third] = v.snapshots.map((s) => s.id);
		h.renameView(first!, '   ');
		expect(v.snapshots[0]!.name).toBe('View 1');
		expect(v.activeViewId).toBe(third);
		h.deleteView(third!);
		expect(v.activeViewId).toBe(null);
		h.openSaveView();
		expect(v.saveName).toBe('View 3');

		const before = JSON.stringify(v.snapshots[0]!.camera);
		h.setViewCamera(first!, 'gone');
		expect(JSON.stringify(v.snapshots[0]!.camera)).toBe(before);
	});

	it("a view's layer toggle hides the layer live and stores the flag; its labels apply when it is active", async () => {
		const editor = await openNewShow();
		const sm = editor.sceneManager!;
		const h = editor.organise;
		h.openSaveView();
		h.confirmSaveView();
		const view = h.views.snapshots[0]!;
		const layer = editor.layers[0]!;
		h.toggleViewLayer(view.id, layer.uuid, false);
		expect([layer.visible, h.views.snapshots[0]!.layers[0]!.visible]).toEqual([false, false]);
		const fixture = new MVRFixture('Spot 7');
		fixture.fixtureID = '7';
		layer.add(fixture);
		h.setViewLabels(view.id, {
			enabled: true,
			slots: [{ position: 'top', columns: [{ id: 'fixtureID', color: '#ffffff' }] }]
		});
		expect([sm.labelManager.getConfig().enabled, sm.labelManager.activeLabelCount]).toEqual([true, 1]);
	});
});

describe('templates and label fields', () => {
	it('builds templates without ids, with "#888" for a layer without colour, and imports ticked entries in order', () => {
		const camera = {
			id: 'c1',
			name: 'Wide',
			position: { x: 1, y: 2, z: 3 },
			target: { x: 0, y: 0, z: 0 },
			zoom: 1,
			projection: 'perspective' as const,
			renderMode: 'normal' as const
		};
		expect(cameraTemplateOf('T', [camera]).cameras[0]).not.toHaveProperty('id');
		expect(
			layerTemplateOf('L', [
				{ name: 'A', userData: {} },
				{ name: 'B', userData: { layerColor: '#f74f4f', locked: true } }
			]).layers
		).toEqual([
			{ name: 'A', color: '#888', locked: false },
			{ name: 'B', color: '#f74f4f', locked: true }
		]);
		expect(tickedEntries(['a', 'b', 'c'], ['2', '0'])).toEqual(['a', 'c']);
	});

	it.each([
		['no set-up', undefined, { enabled: false, columns: [[], [], [], []] }],
		['a set-up that is no record', 7, { enabled: false, columns: [[], [], [], []] }],
		['slots that are no list', { enabled: true, slots: 'top' }, { enabled: false, columns: [[], [], [], []] }],
		[
			'an older slot of a colour and column ids',
			{ enabled: true, slots: [{ position: 'top', color: '#ff0000', columnIds: ['mvrName', 'fixtureID'] }] },
			{
				enabled: true,
				columns: [
					[
						['mvrName', '#ff0000'],
						['fixtureID', '#ff0000']
					]
				]
			}
		],
		[
			'fields that are no records, and a column twice in a slot',
			{
				enabled: true,
				slots: [
					{
						position: 'top',
						columns: [null, { id: 'mvrName', color: '#ff0000' }, { id: 3 }, { id: 'mvrName', color: '#00ff00' }]
					},
					{ position: 'left', columns: [{ id: 'nope', color: '#ffffff' }] }
				]
			},
			{ enabled: true, columns: [[['mvrName', '#ff0000']], [['nope', '#ffffff']]] }
		]
	])('the label editor opens %s as a set-up it can edit', (_, config, expected) => {
		const read = editableLabelConfig(config);
		expect({
			enabled: read.enabled,
			columns: read.slots.map((s) => s.columns.map((c) => (expected.enabled ? [c.id, c.color] : c)))
		}).toEqual(expected);
	});

	it('offers the 21 text, number, patch and read-only columns in registry order', () => {
		expect(LABEL_FIELD_CHOICES.map((c) => c.label)).toEqual([
			'Name',
			'UUID',
			'Type',
			'Function',
			'ID#',
			'Unit #',
			'GDTF Spec',
			'Short Name',
			'Weight (kg)',
			'Power (W)',
			'Power Factor',
			'Connectors',
			'Patch',
			'Length',
			'Chain Length',
			'Pos X',
			'Pos Y',
			'Pos Z',
			'Rot X (°)',
			'Rot Y (°)',
			'Rot Z (°)'
		]);
	});
});
