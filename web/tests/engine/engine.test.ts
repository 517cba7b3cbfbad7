import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	Box3,
	BoxGeometry,
	type BufferAttribute,
	BufferGeometry,
	ConeGeometry,
	Group,
	InstancedMesh,
	Mesh,
	MeshStandardMaterial,
	PerspectiveCamera,
	Scene,
	Texture,
	type Material,
	type Object3D
} from 'three';
import { SceneManager } from '$lib/engine';
import { SceneHelpers } from '$lib/engine/scene/SceneHelpers';
import { ShowSettings } from '$lib/engine/settings/ShowSettings';
import { UIState } from '$lib/engine/settings/UIState';
import { MVRFixture, MVRLayer, MVRSupport, MVRTruss } from '$lib/model/objects';
import { fakeRenderer, installFakePage, type FakePage } from '../support/fakeDom';

let page: FakePage;
const engines: SceneManager[] = [];
function engine(): SceneManager {
	const sm = new SceneManager({ canvas: page.htmlCanvas, createRenderer: page.createRenderer });
	engines.push(sm);
	return sm;
}

beforeEach(() => {
	page = installFakePage();
});
afterEach(() => {
	for (const sm of engines.splice(0)) sm.dispose();
	vi.unstubAllGlobals();
});

describe('SceneManager construction', () => {
	it('holds its 27 parts in the order they are built and starts the frame loop last', () => {
		const sm = engine();
		const members = [
			'settings', 'UI', 'history', 'viewport', 'files', 'riggingManager', 'helpers', 'cameraManager', 'selection',
			'events', 'transform', 'gizmo', 'renderModeManager', 'layerManager', 'classManager', 'positionManager',
			'labelManager', 'viewManager', 'groupManager', 'patchManager', 'cloneManager', 'alignManager',
			'tableSetupManager', 'rulerTool', 'rulerService', 'picking', 'marquee'
		]; // prettier-ignore
		const own = Object.keys(sm);
		expect(own.filter((k) => members.includes(k))).toEqual(members);
		for (const m of members) expect((sm as unknown as Record<string, unknown>)[m], m).toBeTruthy();
		expect(sm.getBackgroundColor()).toBe('#1a1a1a');
		// Two lights, three grids and the gizmo's root (hidden while nothing is selected), and a frame pending.
		expect(sm.children.map((c) => c.name)).toEqual([
			'AmbientLight',
			'DirectionalLight',
			'GridHelper',
			'VerticalGridFront',
			'VerticalGridSide',
			''
		]);
		expect(sm.children.at(-1)).toBe(sm.transform.getTransformHelper());
		expect(sm.transform.getTransformHelper().visible).toBe(false);
		expect(page.frames.size).toBe(2);
		page.runFrame();
		expect(page.renderers[0]!.renders.length).toBe(1);
		expect(page.renderers[0]!.renders[0]!.camera).toBe(sm.camera);
		// Drawn on demand: once the camera has settled an idle editor asks for no frame, and a change asks for one.
		for (let i = 0; i < 5 && page.frames.size > 0; i++) page.runFrame();
		expect(page.frames.size).toBe(0);
		const drawn = page.renderers[0]!.renders.length;
		sm.selection.selectObject(sm.children[0]!);
		sm.notifyChanges();
		expect(page.frames.size).toBe(1);
		page.runFrame();
		expect(page.renderers[0]!.renders.length).toBe(drawn + 1);
	});

	it('counts what is not furniture: plan objects named "Grid" or "Helper" count and stay pickable', () => {
		const sm = engine();
		sm.addObject(new MVRLayer('Main Layer'));
		expect(sm.getSceneObjectCount()).toBe(1);
		const grid = new MVRLayer('Mother Grid');
		const truss = new MVRTruss('Grid Helper Truss');
		sm.addObject(grid);
		sm.addObject(truss);
		const plain = new Group();
		plain.name = 'SelectionBoxHelper';
		sm.add(plain);
		expect(sm.getSceneObjectCount()).toBe(3);
		expect([grid, truss, plain].map((o) => sm.helpers.isHelper(o))).toEqual([false, false, true]);
		const roots = sm.events.getSelectables().map((o) => o.name);
		expect(roots).toEqual(expect.arrayContaining(['Main Layer', 'Mother Grid', 'Grid Helper Truss']));
		for (const name of ['GridHelper', 'SelectionBoxHelper', 'VerticalGridFront', 'VerticalGridSide']) {
			expect(roots).not.toContain(name);
		}
		expect(sm.resolveObjects([truss.uuid, 'nothing', grid.uuid])).toEqual([truss, grid]);
	});

	it('marks dirty and notifies listeners in order; showing all grids for a moment does not', () => {
		const sm = engine();
		const calls: string[] = [];
		const off = sm.subscribeToChanges(() => calls.push('a'));
		sm.subscribeToChanges(() => calls.push('b'));
		sm.addObject(new MVRLayer());
		expect([calls, sm.hasUnsavedChanges()]).toEqual([['a', 'b'], true]);
		sm.markClean();
		off();
		sm.toggleGrids();
		expect([calls, sm.hasUnsavedChanges()]).toEqual([['a', 'b'], false]);
	});

	it('every change the show file keeps marks the show changed', () => {
		const sm = engine();
		const camera = sm.saveCamera('Front');
		const view = sm.saveView('Overview');
		const changes: [string, () => void][] = [
			['grid size', () => sm.setGridSize(30)],
			['grid spacing', () => sm.setGridSpacing(2)],
			['grid plane', () => sm.setGridAxisVisibility('x', false)],
			['ambient light', () => sm.setAmbientLightIntensity(0.2)],
			['background', () => sm.setBackgroundColor('#ABCDEF')],
			['colour source', () => sm.setColorSource('class')],
			['camera rename', () => sm.cameraManager.renameCamera(camera.id, 'Stage left')],
			['view rename', () => sm.viewManager.rename(view.id, 'Top')],
			['camera delete', () => sm.cameraManager.deleteCamera(camera.id)],
			['view delete', () => sm.viewManager.delete(view.id)]
		];
		const unmarked: string[] = [];
		for (const [what, change] of changes) {
			sm.markClean();
			change();
			if (!sm.hasUnsavedChanges()) unmarked.push(what);
		}
		expect(unmarked).toEqual([]);
		expect(sm.getBackgroundColor()).toBe('#abcdef');
		expect(sm.settings.toJSON()).toMatchObject({
			gridSize: 30,
			gridSpacing: 2,
			gridXVisible: false,
			ambientLightIntensity: 0.2,
			colorSource: 'class'
		});
		expect([sm.cameraManager.getCameras(), sm.viewManager.getAll()]).toEqual([[], []]);
	});

	it('a manager marks its own edits, so either door gives the same flag; putting a stored state back does not', () => {
		const sm = engine();
		const layer = sm.layerManager.createLayer('L');
		const cls = sm.classManager.createClass('C');
		const position = sm.createPosition('P');
		const fixture = new MVRFixture('F');
		layer.add(fixture, new MVRTruss('Truss A'));
		const group = sm.groupManager.createGroup('G', [fixture], null).group;
		const preset = sm.saveCamera('Front');
		const view = sm.saveView('Overview');
		const marks: [string, () => void][] = [
			['create layer', () => sm.layerManager.createLayer('M')],
			['rename layer', () => sm.layerManager.renameLayer(layer.uuid, 'Stage')],
			['layer colour', () => sm.layerManager.setColor(layer.uuid, '#112233')],
			['create class', () => sm.classManager.createClass('D')],
			['rename class', () => sm.classManager.renameClass(cls.uuid, 'Spots')],
			['rename position', () => sm.positionManager.renamePosition(position.uuid, 'FOH')],
			['positions from trusses', () => sm.positionManager.autoCreateFromTrusses()],
			['rename group', () => sm.groupManager.renameGroup(group.uuid, 'Front')],
			['remove from group', () => sm.groupManager.removeFromGroup(group.uuid, [fixture])],
			['add to group', () => sm.groupManager.addToGroup(group.uuid, [fixture])],
			['save preset', () => sm.cameraManager.saveCamera('Side', 'perspective', 'normal')],
			['overwrite preset', () => sm.cameraManager.overwriteCamera(preset.id, 'perspective', 'xray')],
			['import presets', () => sm.cameraManager.importPresets([preset])],
			['view camera', () => sm.viewManager.applyCamera(view.id, preset)],
			['view layer', () => sm.viewManager.setLayerVisibility(view.id, layer.uuid, false)],
			['view class', () => sm.viewManager.setClassVisibility(view.id, cls.uuid, false)],
			['view labels', () => sm.viewManager.setLabels(view.id, sm.labelManager.getConfig())],
			['capture view', () => sm.viewManager.capture('Wide')],
			['overwrite view', () => sm.viewManager.overwrite(view.id)],
			['ungroup', () => sm.groupManager.ungroup(group.uuid)],
			['delete class', () => sm.classManager.deleteClass(cls.uuid)],
			['delete position', () => sm.positionManager.deletePosition(position.uuid)],
			['delete layer', () => sm.layerManager.deleteLayer(layer.uuid)]
		];
		// Restore, a view recall and a view capture put these back; none of them is an edit of the show.
		const quiet: [string, () => void][] = [
			['active layer id', () => sm.layerManager.setActiveLayer(layer.uuid)],
			['layer visibility', () => sm.layerManager.setVisibility(layer.uuid, false)],
			['layer lock', () => sm.layerManager.setLocked(layer.uuid, true)],
			['class visibility', () => sm.classManager.setVisibility(cls.uuid, false)],
			['restored position', () => sm.positionManager.createPosition('Q', 'q-uuid')],
			['stored presets', () => sm.cameraManager.setCameras([preset])],
			['view recall', () => sm.viewManager.recall(view.id)],
			['last view state', () => sm.recallLastViewState(sm.viewManager.captureSnapshot())]
		];
		const marksShow = (change: () => void) => {
			sm.markClean();
			change();
			return sm.hasUnsavedChanges();
		};
		expect(quiet.filter(([, change]) => marksShow(change)).map(([what]) => what)).toEqual([]);
		expect(marks.filter(([, change]) => !marksShow(change)).map(([what]) => what)).toEqual([]);
	});

	it('dispose leaves no listener, frame, observer or undisposed resource behind, twenty times over', () => {
		const released = new Set<object>();
		const made = new Set<object>();
		for (let round = 0; round < 20; round++) {
			const sm = new SceneManager({ canvas: page.htmlCanvas, createRenderer: page.createRenderer });
			const layer = new MVRLayer('L');
			layer.add(new MVRTruss('T'), new MVRFixture('F'), new MVRSupport('S'));
			sm.addObject(layer);
			page.runFrame();
			sm.setGridSize(12);
			sm.traverse((node) => {
				const m = node as Mesh;
				for (const r of [m.geometry, ...(Array.isArray(m.material) ? m.material : [m.material])]) {
					if (!r || made.has(r)) continue;
					made.add(r);
					(r as BufferGeometry).addEventListener('dispose', () => released.add(r));
				}
			});
			expect(page.canvas.listenerCount + page.document.listenerCount + page.window.listenerCount).toBeGreaterThan(0);
			sm.dispose();
			expect(page.canvas.listenerCount, 'canvas listeners').toBe(0);
			expect(page.document.listenerCount, 'document listeners').toBe(0);
			expect(page.window.listenerCount, 'window listeners').toBe(0);
			expect(page.frames.size, 'frame requests').toBe(0);
			expect(page.observers.size, 'resize observers').toBe(0);
			expect(page.renderers.at(-1)!.disposed).toBe(true);
			expect(sm.children).toEqual([]);
			expect(sm.changeListeners.size).toBe(0);
		}
		expect([...made].filter((r) => !released.has(r))).toEqual([]);
	}, 30000); // twenty engines, each building its gizmo: slow on a loaded machine
});

describe('viewport', () => {
	it('follows the container, ignores a collapsed one, and re-fits the orthographic width only', () => {
		const sm = engine();
		const renderer = page.renderers[0]!;
		expect(sm.camera).toMatchObject({ fov: 75, near: 0.1, far: 10000, aspect: 1.5 });
		sm.setCameraProjection('orthographic');
		const ortho = sm.cameraManager.orthographicCamera;
		const height = (ortho.top - ortho.bottom) / ortho.zoom;
		page.container.clientWidth = 800;
		page.container.clientHeight = 0;
		for (const o of page.observers) o.callback();
		expect(sm.camera.aspect).toBe(1.5);
		page.container.clientHeight = 400;
		sm.syncViewportSize();
		expect(sm.camera.aspect).toBe(2);
		expect(renderer.sizes.at(-1)).toEqual([800, 400]);
		expect((ortho.top - ortho.bottom) / ortho.zoom).toBeCloseTo(height);
		expect((ortho.right - ortho.left) / (ortho.top - ortho.bottom)).toBeCloseTo(2);
	});

	it("sizes the drawing buffer once, at the container's size, and not at all when it is made at that size", () => {
		// Each size given to a canvas reallocates its drawing buffer, whether or not the size changed.
		for (const [made, given] of [
			[[1200, 800], []],
			[[300, 150], [[1200, 800]]]
		] as const) {
			const renderer = fakeRenderer(page.canvas);
			renderer.sizes.push([...made]);
			const sm = new SceneManager({ canvas: page.htmlCanvas, createRenderer: () => renderer as never });
			engines.push(sm);
			page.runFrame();
			expect(renderer.sizes.slice(1)).toEqual(given);
		}
	});

	it('finds the floor point under the pointer, the origin when the ray misses the floor', () => {
		const sm = engine();
		// Before any pointer move: the ray through the centre from (0, 2, 5) towards the origin.
		expect(sm.getMouseWorldPosition().toArray()).toEqual([0, 0, 0].map((n) => expect.closeTo(n, 6)));
		sm.cameraManager.setView('top');
		sm.viewport.updateMouseNDC({ x: 0.5, y: 0 });
		const p = sm.getMouseWorldPosition();
		expect(p.y).toBeCloseTo(0);
		expect(p.x).toBeGreaterThan(1);
		sm.cameraManager.setTarget({ x: 0, y: 5, z: -20 });
		sm.viewport.updateMouseNDC({ x: 0, y: 0.9 });
		expect(sm.getMouseWorldPosition().toArray()).toEqual([0, 0, 0].map((n) => expect.closeTo(n, 9)));
	});
});

describe('cameras', () => {
	it('switches projection keeping the framing, and back to the same pose', () => {
		const sm = engine();
		expect(sm.getCameraProjection()).toBe('perspective');
		sm.setCameraProjection('orthographic');
		const ortho = sm.cameraManager.orthographicCamera;
		expect(ortho.zoom).toBeCloseTo(1.21, 3);
		expect(10 / ortho.zoom).toBeCloseTo(8.264, 3);
		expect(sm.cameraManager.getDistance()).toBeCloseTo(5.385, 3);
		expect(sm.events.camera).toBe(ortho);
		sm.setCameraProjection('orthographic');
		expect(ortho.zoom).toBeCloseTo(1.21, 3);
		sm.setCameraProjection('perspective');
		expect(sm.camera.position.toArray().map((n) => +n.toFixed(6))).toEqual([0, 2, 5]);
		expect(sm.events.camera).toBe(sm.camera);
	});

	it.each([
		['front', [0, 0, 10]],
		['back', [0, 0, -10]],
		['top', [0, 10, 0]],
		['bottom', [0, -10, 0]],
		['side', [10, 0, 0]],
		['perspective', [7, 5, 7]],
		['reset', [0, 2, 5]]
	] as const)('the %s view from a target at (1, 0, 0) puts the camera at T + %j', (view, offset) => {
		const sm = engine();
		sm.cameraManager.setTarget({ x: 1, y: 0, z: 0 });
		sm.setCameraProjection('orthographic');
		sm.cameraManager.setZoom(3);
		sm.setCameraView(view);
		const cam = sm.cameraManager.getActiveCamera();
		const expected = view === 'reset' ? [0, 2, 5] : [1 + offset[0], offset[1], offset[2]];
		// The orbit controls keep the camera a hair off the poles.
		expect(cam.position.toArray()).toEqual(expected.map((n) => expect.closeTo(n, 4)));
		expect(cam.zoom).toBe(view === 'reset' ? 1 : 3);
		expect(sm.cameraManager.getTarget().x).toBe(view === 'reset' ? 0 : 1);
	});

	it('focuses along the line it looks from, 2 from a point, from (0.7, 0.5, 0.7) when at the centre', () => {
		const sm = engine();
		const cm = sm.cameraManager;
		const box = new Mesh(new BoxGeometry(5, 1, 1));
		box.position.set(10, 0, 0);
		sm.add(box);
		cm.setProjection('orthographic');
		cm.setPosition({ x: 10, y: 0, z: 3 });
		cm.focusOn([box]);
		expect(
			cm
				.getPosition()
				.toArray()
				.map((n) => +n.toFixed(6))
		).toEqual([10, 0, 10]);
		expect(cm.getZoom()).toBe(1);
		cm.setProjection('perspective');
		const point = new Mesh(new BufferGeometry().setFromPoints([{ x: 1, y: 1, z: 1 } as never]));
		sm.add(point);
		cm.setPosition({ x: 1, y: 1, z: 1 });
		cm.focusOn([point]);
		const p = cm.getPosition();
		expect(p.distanceTo({ x: 1, y: 1, z: 1 } as never)).toBeCloseTo(2);
		expect((p.x - 1) / (p.y - 1)).toBeCloseTo(1.4);
		const before = cm.getPosition();
		cm.focusOn([new Group()]);
		cm.focusOn([]);
		expect(cm.getPosition()).toEqual(before);
	});

	it('keeps presets: save, overwrite, import under new ids, recall switching projection', () => {
		const sm = engine();
		sm.setCameraProjection('orthographic');
		const preset = sm.saveCamera('Plan');
		expect(preset).toMatchObject({
			name: 'Plan',
			projection: 'orthographic',
			renderMode: 'normal',
			target: { x: 0, y: 0, z: 0 }
		});
		sm.setCameraProjection('perspective');
		sm.cameraManager.setPosition({ x: 3, y: 3, z: 3 });
		expect(sm.recallCamera(preset.id)).toBe(preset);
		expect(sm.getCameraProjection()).toBe('orthographic');
		expect(sm.cameraManager.getZoom()).toBeCloseTo(preset.zoom);
		expect(sm.events.camera).toBe(sm.cameraManager.orthographicCamera);
		expect(sm.recallCamera('unknown')).toBeNull();
		sm.cameraManager.setPosition({ x: 9, y: 9, z: 9 });
		sm.overwriteCamera(preset.id);
		expect([preset.name, preset.position]).toEqual([
			'Plan',
			{ x: expect.closeTo(9), y: expect.closeTo(9), z: expect.closeTo(9) }
		]);
		const list = sm.importCameraPresets([{ ...preset }, { ...preset, zoom: 0, renderMode: undefined }]);
		expect(list).toHaveLength(3);
		expect(new Set(list.map((p) => p.id)).size).toBe(3);
		expect([list[2]!.zoom, list[2]!.renderMode]).toEqual([1, 'normal']);
		list[1]!.position.x = -1;
		expect(preset.position.x).toBeCloseTo(9);
		sm.cameraManager.setCameras([{ ...preset, zoom: Number.NaN, renderMode: undefined }]);
		expect(sm.camerasList.map((p) => [p.zoom, p.renderMode])).toEqual([[1, 'normal']]);
	});
});

describe('helpers', () => {
	it.each([
		[10, 0.05, 0.1, 100],
		[20, 30, 20, 1],
		[1, 0.3, 0.3, 3],
		[0.4, 1, 1, 1]
	])('size %f with spacing %f keeps spacing %f and draws %i cells a side', (size, spacing, stored, cells) => {
		const sm = engine();
		// The size is not re-clamped against the spacing: 0.4 m after 1 m spacing keeps the spacing.
		if (size === 0.4) sm.helpers.setGridSpacing(spacing);
		sm.helpers.setGridSize(size);
		if (size !== 0.4) sm.helpers.setGridSpacing(spacing);
		expect(sm.helpers.getGridSpacing()).toBe(stored);
		const floor = sm.helpers.getGrids().horizontal;
		// A grid of n cells has 2 * (n + 1) lines of two points each.
		expect(floor.geometry.getAttribute('position').count).toBe(4 * (cells + 1));
		expect(sm.children.filter((c) => c.name.includes('Grid'))).toHaveLength(3);
		// Every grid plane stands at and above the floor, up to the grid's size.
		for (const grid of sm.children.filter((c) => c.name.includes('Grid'))) {
			const box = new Box3().setFromObject(grid);
			expect([box.min.y, box.max.y], grid.name).toEqual([
				expect.closeTo(0, 6),
				expect.closeTo(grid.name === 'GridHelper' ? 0 : size, 6)
			]);
		}
	});

	it('toggles all grids together and hides one by axis', () => {
		const sm = engine();
		const grids = sm.helpers.getGrids();
		sm.helpers.setGridAxisVisibility('x', false);
		expect([grids.horizontal.visible, grids.verticalFront.visible, grids.verticalSide.visible]).toEqual([
			true,
			true,
			false
		]);
		sm.helpers.setGridAxisVisibility('w', false);
		sm.toggleGrids();
		expect(sm.helpers.getGridAxisVisibility()).toEqual({ x: true, y: true, z: true });
		sm.toggleGrids();
		expect(sm.helpers.areGridsVisible()).toBe(false);
	});

	it("starts a new plan's grids and light from the show settings; bare helpers keep their own start", () => {
		const sm = engine();
		const grids = sm.helpers.getGrids();
		// 10 m at 0.5 m: 20 cells a side, the upright grids at the floor grid's back and left edges.
		expect([sm.helpers.getGridSize(), sm.helpers.getGridSpacing(), sm.helpers.getAmbientLightIntensity()]).toEqual([
			sm.settings.getGridSize(),
			sm.settings.getGridSpacing(),
			sm.settings.getAmbientLightIntensity()
		]);
		expect(grids.horizontal.geometry.getAttribute('position').count).toBe(4 * 21);
		expect([grids.verticalFront.position.z, grids.verticalSide.position.x]).toEqual([-5, -5]);
		expect(sm.helpers.getAmbientLight()!.intensity).toBe(1);
		const bare = new SceneHelpers({ scene: new Scene() });
		expect([bare.getGridSize(), bare.getGridSpacing(), bare.getAmbientLightIntensity()]).toEqual([20, 1, 0.5]);
	});
});

describe('show settings and UI state', () => {
	it('answers defaults, keeps unknown keys and replaces the record on load', () => {
		const s = new ShowSettings({});
		expect([
			s.getGridSize(), s.getGridSpacing(), s.isGridAxisVisible('x'), s.isGridAxisVisible('y'), s.isGridAxisVisible('z'),
			s.getAmbientLightIntensity(), s.getBackgroundColor(), s.getColorSource(), s.isAutoPatchOnAdd(),
			s.getDefaultUniverseCount(), s.getRulerTickSpacing()
		]).toEqual([10, 0.5, true, true, true, 1, '#1a1a1a', 'layer', true, 8, 1]); // prettier-ignore
		s.setFixtureTypeColor('A@B.gdtf', '#ff0000');
		s.fromJSON({ gridSize: 20, gridYVisible: null as never, patchTypeHundreds: { 'A@B.gdtf': 300 } });
		expect([s.getGridSize(), s.getGridSpacing(), s.isGridAxisVisible('y'), s.getFixtureTypeColors()]).toEqual([
			20,
			0.5,
			true,
			{}
		]);
		expect(s.toJSON()).toMatchObject({ gridSize: 20, patchTypeHundreds: { 'A@B.gdtf': 300 } });
		const numbering = s.getPatchNumbering();
		expect(numbering).toEqual({ scheme: 'X0Y', types: { 'A@B.gdtf': { typeNumber: 3 } } });
		expect(s.getPatchNumbering()).toBe(numbering);
	});

	it('reads a single stored thumbnail as a list and drops the entry when the last goes', () => {
		const s = new ShowSettings({ fixtureTypeThumbnails: { t: 'data:one' } });
		expect(s.getFixtureTypeThumbnails('t')).toEqual(['data:one']);
		s.addFixtureTypeThumbnail('t', 'data:two');
		expect(s.getFixtureTypeThumbnails('t')).toEqual(['data:one', 'data:two']);
		s.removeFixtureTypeThumbnail('t', 5);
		expect(s.getFixtureTypeThumbnails('t')).toHaveLength(2);
		s.removeFixtureTypeThumbnail('t', 0);
		s.removeFixtureTypeThumbnail('t', 0);
		expect(s.toJSON().fixtureTypeThumbnails).toEqual({});
		new ShowSettings().removeFixtureTypeThumbnail('t', 0);
	});

	it('opens one drawer at a time and restores missing maps as empty', () => {
		const ui = new UIState();
		ui.setDrawer('layers', false);
		ui.openExclusive('patch');
		expect(ui.getOpenDrawerId()).toBe('patch');
		ui.toggleDrawer('view');
		expect(ui.toJSON().drawers).toEqual({ layers: false, patch: true, view: true });
		ui.setDrawer('patch', false);
		expect(ui.getOpenDrawerId()).toBe('view');
		ui.fromJSON({ drawers: { info: true } });
		expect(ui.toJSON()).toEqual({ drawers: { info: true }, modals: {} });
	});
});

describe('draw batcher', () => {
	/** An engine whose renderer shows each scene it is asked to draw to `see` before drawing it. */
	function engineSeeingDraws(see: (scene: Object3D) => void): SceneManager {
		page = installFakePage();
		const sm = new SceneManager({
			canvas: page.htmlCanvas,
			createRenderer: (c) => {
				const r = page.createRenderer(c);
				const render = r.render.bind(r);
				r.render = (scene, camera) => {
					see(scene);
					render(scene, camera);
				};
				return r;
			}
		});
		engines.push(sm);
		return sm;
	}

	function rig(sm: SceneManager, count: number) {
		const layer = new MVRLayer('Rig');
		sm.addObject(layer);
		const fixtures: MVRFixture[] = [];
		for (let i = 0; i < count; i++) {
			const f = new MVRFixture(`F${i}`);
			// A new geometry and material each, as the placeholders make them.
			const cone = new Mesh(new ConeGeometry(0.3, 0.8, 8), new MeshStandardMaterial({ color: 0x3366ff }));
			cone.rotation.x = Math.PI;
			f.add(cone);
			f.position.set(i, 5, 0);
			layer.add(f);
			fixtures.push(f);
		}
		return { layer, fixtures };
	}

	it('draws same-shaped meshes as one instanced draw and leaves the scene as it was', () => {
		let seen: { instanced: InstancedMesh[]; hiddenCones: number } = { instanced: [], hiddenCones: 0 };
		const sm = engineSeeingDraws((scene) => {
			const instanced: InstancedMesh[] = [];
			let hiddenCones = 0;
			scene.traverse((n) => {
				if ((n as InstancedMesh).isInstancedMesh) instanced.push(n as InstancedMesh);
				if ((n as Mesh).geometry?.type === 'ConeGeometry' && !n.visible) hiddenCones++;
			});
			seen = { instanced, hiddenCones };
		});
		const { fixtures } = rig(sm, 5);
		(fixtures[3]!.children[0] as Mesh<BufferGeometry, MeshStandardMaterial>).material.color.set('#ff0000');
		fixtures[4]!.visible = false;
		const childCount = sm.children.length;
		sm.viewport.renderFrame();
		const cones = seen.instanced.find((m) => m.geometry.type === 'ConeGeometry')!;
		expect(cones.count).toBe(4);
		expect(seen.hiddenCones).toBe(4);
		// The world matrix of the third fixture's cone and the red of the fourth travel as instance data.
		const m = cones.instanceMatrix.array;
		expect([m[2 * 16 + 12], m[2 * 16 + 13]]).toEqual([2, 5]);
		const reds = Array.from(cones.instanceColor!.array).filter((_, i) => i % 3 === 0);
		expect(reds.filter((r) => r === 1)).toHaveLength(1);
		expect((cones.material as MeshStandardMaterial).color.getHex()).toBe(0xffffff);
		// The truss-free rig: the cones are the only batch; the grids stay ordinary lines.
		expect(seen.instanced).toHaveLength(1);
		expect(sm.children).toHaveLength(childCount);
		expect(fixtures.map((f) => f.children[0]!.visible)).toEqual([true, true, true, true, true]);
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 1, batchedMeshes: 4 });
	});

	it('warms up one program per kind of mesh the next frame draws, the instanced batch included', async () => {
		const sm = engineSeeingDraws(() => {});
		const { fixtures } = rig(sm, 6);
		// One cone of another look draws alone, outside the batch.
		const odd = fixtures[5]!.children[0] as Mesh<BufferGeometry, MeshStandardMaterial>;
		odd.material = new MeshStandardMaterial({ color: 0xff0000, wireframe: true });
		const compiled: Object3D[] = [];
		(sm.renderer as unknown as { compileAsync: (o: Object3D) => Promise<void> }).compileAsync = async (o) => {
			compiled.push(o);
		};
		await sm.viewport.warmUp(async () => {});
		const instanced = compiled.filter((o) => (o as InstancedMesh).isInstancedMesh) as InstancedMesh[];
		expect(instanced).toHaveLength(1);
		expect(instanced[0]!.geometry.type).toBe('ConeGeometry');
		expect(compiled.filter((o) => (o as Mesh).geometry?.type === 'ConeGeometry')).toHaveLength(2);
		expect(compiled).toContain(odd);
		// Nothing of the frame stays behind: the batched cones are drawn as themselves again.
		expect(fixtures.map((f) => f.children[0]!.visible)).toEqual([true, true, true, true, true, true]);
	});

	// After a first frame, each change must show in the next frame exactly as three.js's own full update
	// would draw it: the cones' instance matrices and colours are compared, as sets, with the world matrices
	// and colours that three.js computes afresh for the visible cones.
	const cone = (f: Object3D) => f.children[0] as Mesh<BufferGeometry, MeshStandardMaterial>;
	it.each<[string, (fixtures: MVRFixture[], layer: MVRLayer, sm: SceneManager) => void]>([
		['move', (f) => f[1]!.position.set(3, 7, -2)],
		['rotate', (f) => f[2]!.rotation.set(0.3, 1.1, 0)],
		['rotate through the quaternion', (f) => cone(f[2]!).quaternion.set(0, 0.6, 0, 0.8)],
		['scale', (f) => f[3]!.scale.set(2, 0.5, 1.5)],
		['move an ancestor', (_, layer) => layer.position.set(0, 1, 4)],
		[
			'set the matrix by hand',
			(f) => {
				f[0]!.matrixAutoUpdate = false;
				f[0]!.matrix.makeTranslation(-4, 2, 9);
			}
		],
		['reparent', (f) => f[4]!.add(f[5]!)],
		[
			'take out, move the parent, put back',
			(f, layer) => {
				layer.remove(f[2]!);
				layer.position.x = 6;
				layer.add(f[2]!);
			}
		],
		[
			'move under a node with its own world update',
			(f, layer, sm) => {
				const camera = new PerspectiveCamera();
				camera.position.set(0, 3, 0);
				layer.add(camera);
				camera.add(f[1]!);
				sm.viewport.renderFrame();
				f[1]!.position.z = 5;
			}
		],
		['hide', (f) => (f[2]!.visible = false)],
		['change a material colour', (f) => cone(f[3]!).material.color.set('#00ff00')]
	])('shows %s in the next frame', (_, change) => {
		let seen = { matrices: [] as string[], colors: [] as string[] };
		const sm = engineSeeingDraws((scene) => {
			seen = { matrices: [], colors: [] };
			scene.traverse((n) => {
				const batch = n as InstancedMesh;
				if (!batch.isInstancedMesh || batch.geometry.type !== 'ConeGeometry') return;
				const m = batch.instanceMatrix.array;
				const c = batch.instanceColor!.array;
				for (let i = 0; i < batch.count; i++) {
					seen.matrices.push(Array.from(m.slice(i * 16, i * 16 + 16), (x) => x.toFixed(4)).join());
					seen.colors.push(Array.from(c.slice(i * 3, i * 3 + 3), (x) => x.toFixed(4)).join());
				}
			});
		});
		const { layer, fixtures } = rig(sm, 6);
		sm.viewport.renderFrame();
		change(fixtures, layer, sm);
		sm.viewport.renderFrame();
		const drawn = { matrices: [...seen.matrices].sort(), colors: [...seen.colors].sort() };
		const expected = { matrices: [] as string[], colors: [] as string[] };
		sm.updateMatrixWorld(true);
		sm.traverseVisible((n) => {
			const mesh = n as Mesh<BufferGeometry, MeshStandardMaterial>;
			if (!mesh.isMesh || mesh.geometry.type !== 'ConeGeometry') return;
			const own = Array.from(mesh.matrixWorld.elements, (x) => x.toFixed(4)).join();
			expected.matrices.push(own);
			expected.colors.push(
				[mesh.material.color.r, mesh.material.color.g, mesh.material.color.b].map((x) => x.toFixed(4)).join()
			);
		});
		expect(drawn).toEqual({ matrices: expected.matrices.sort(), colors: expected.colors.sort() });
	});

	it('keeps apart what looks different and leaves out what cannot be instanced', () => {
		const sm = engine();
		const { fixtures } = rig(sm, 4);
		const cone = (i: number) => fixtures[i]!.children[0] as Mesh<BufferGeometry, Material & { opacity: number }>;
		cone(0).material.transparent = true;
		cone(0).material.opacity = 0.5;
		cone(1).scale.set(-1, 1, 1);
		cone(2).geometry = new ConeGeometry(0.3, 0.9, 8);
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 0, batchedMeshes: 0 });
		cone(0).material.opacity = 1;
		cone(0).material.transparent = false;
		cone(1).scale.set(1, 1, 1);
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 1, batchedMeshes: 3 });
		// Twenty trusses: each chord tube and each panel of the lattice is one batch, whatever the number of
		// trusses; rails of opacity 0 are skipped.
		for (let i = 0; i < 20; i++) {
			const t = new MVRTruss();
			t.applyRigRails({ chords: [{ y: 0, z: 0 }], radius: 0.02, span: [-5, 5], rigable: true });
			sm.add(t);
		}
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 1 + 8, batchedMeshes: 3 + 160, skippedMeshes: 20 });
		// A swapped-in attribute starts at version 0 like the one it replaces; it is still a new shape.
		const original = cone(3).geometry.getAttribute('position') as BufferAttribute;
		const position = original.clone();
		for (let i = 0; i < position.count; i++) position.setY(i, position.getY(i) * 2);
		position.version = original.version;
		cone(3).geometry.setAttribute('position', position);
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 1 + 8, batchedMeshes: 2 + 160 });
		// A texture or a hidden material takes a mesh out of its batch in the next frame, and back.
		const look = (i: number) => cone(i).material as MeshStandardMaterial;
		look(1).map = new Texture();
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 8, batchedMeshes: 160 });
		look(1).map = null;
		look(0).visible = false;
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 8, batchedMeshes: 160 });
		look(0).visible = true;
		sm.viewport.renderFrame();
		expect(sm.viewport.batcher.stats).toMatchObject({ batches: 1 + 8, batchedMeshes: 2 + 160 });
	});
});
