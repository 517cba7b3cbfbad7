// Rulers: ticks and labels of the drawing and their cap, the spec helpers of the ruler card, and both
// ways of making a ruler as one undoable step in the "measurement" layer.
import { afterEach, describe, expect, it } from 'vitest';
import { Group, Vector3, type BufferGeometry, type LineSegments, type Object3D } from 'three';
import {
	MAX_MAJOR_TICKS,
	MAX_MINOR_TICKS,
	buildRulerGeometry,
	formatTickLabel,
	majorTickPositions,
	minorTickPositions
} from '$lib/engine/rulers/rulerGeometry';
import { readRulerSpec, rebuildRuler, rulerSpecToSegment, type RulerSpec } from '$lib/engine/rulers/rulerSpec';
import { MVRSceneObject } from '$lib/model/objects/kinds';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor | undefined;
afterEach(() => {
	editor?.dispose();
	editor = undefined;
});

const labels = (g: Object3D) => g.children.filter((c) => c.name === 'RulerTickLabel').map((c) => c.userData.text);
const tickSegments = (g: Object3D) => {
	const ticks = g.getObjectByName('RulerTicks') as LineSegments;
	return (ticks.geometry as BufferGeometry).getAttribute('position').count / 2;
};

function drawSpec(spec: RulerSpec) {
	const { startVec, endVec, plane, labelOffset } = rulerSpecToSegment(spec, spec.distance);
	return buildRulerGeometry(startVec, endVec, plane, spec.majorTickSpacing, spec.minorTickSpacing, labelOffset);
}

describe('ruler drawing', () => {
	it('a centred 10 m ruler: 11 labels from -5m to 5m, ten minor ticks between, ticks along Z', () => {
		const g = drawSpec({ distance: 10, majorTickSpacing: 1, minorTickSpacing: 0.5, axis: 'x', origin: 'center' });
		expect(g.children.map((c) => c.name)).toEqual(['RulerAxis', ...Array(11).fill('RulerTickLabel'), 'RulerTicks']);
		expect(labels(g)).toEqual(['-5m', '-4m', '-3m', '-2m', '-1m', '0m', '1m', '2m', '3m', '4m', '5m']);
		expect(tickSegments(g)).toBe(21);
		const p = (g.getObjectByName('RulerTicks') as LineSegments).geometry.getAttribute('position');
		// The first tick is a minor one at x = -4.5, crossing the axis along Z.
		expect([p.getX(0), p.getZ(0), p.getX(1), p.getZ(1)].map((v) => Math.round(v * 100) / 100)).toEqual([
			-4.5, -0.07, -4.5, 0.07
		]);
	});

	it('labels by spacing, a length off the spacing, a ruler along the plane normal, a zero-length ruler', () => {
		const spec = (distance: number, major: number, axis = 'x', origin = 'left'): RulerSpec => ({
			distance,
			majorTickSpacing: major,
			minorTickSpacing: 0,
			axis,
			origin
		});
		expect(labels(drawSpec(spec(3, 1)))).toEqual(['0m', '1m', '2m', '3m']);
		expect(labels(drawSpec(spec(3, 0.5)))).toEqual(['0.0m', '0.5m', '1.0m', '1.5m', '2.0m', '2.5m', '3.0m']);
		expect(labels(drawSpec(spec(0.1, 0.05)))).toEqual(['0.00m', '0.05m', '0.10m']);
		expect(majorTickPositions(2.5, 1, 0)).toEqual([
			[0, 0],
			[1, 1],
			[2, 2]
		]);
		// Along Y in the floor plane the direction is the plane's normal: ticks turn to Z.
		const up = buildRulerGeometry(new Vector3(), new Vector3(0, 2, 0), 'xz', 1);
		const p = (up.getObjectByName('RulerTicks') as LineSegments).geometry.getAttribute('position');
		expect([p.getX(0), p.getZ(0)].map((v) => Math.round(v * 100) / 100 + 0)).toEqual([0, -0.18]);
		expect(buildRulerGeometry(new Vector3(1, 1, 1), new Vector3(1, 1, 1)).children).toEqual([]);
		expect([formatTickLabel(-1e-12, 1), formatTickLabel(-2.5, 0.5), formatTickLabel(0.25, 0.05)]).toEqual([
			'0m',
			'-2.5m',
			'0.25m'
		]);
	});

	it('caps ticks: a kilometre with 1 mm ticks is labelled every 5 m with minor ticks every 0.2 m', () => {
		const g = buildRulerGeometry(new Vector3(), new Vector3(1000, 0, 0), 'xz', 0.001, 0.001);
		const texts = labels(g);
		expect(texts.length).toBeLessThanOrEqual(MAX_MAJOR_TICKS);
		expect([texts.length, texts.slice(0, 3), texts.at(-1)]).toEqual([201, ['0m', '5m', '10m'], '1000m']);
		// 5000 minor spacings of 0.2 m, less the 200 that fall on a labelled tick.
		expect(tickSegments(g)).toBe(201 + 4800);
		expect(tickSegments(g)).toBeLessThanOrEqual(MAX_MAJOR_TICKS + MAX_MINOR_TICKS);
		expect(minorTickPositions(1000, 0.2, 5, 0)).toHaveLength(4800);
	});
});

describe('ruler card helpers', () => {
	it('reads a stored record back into a spec', () => {
		const cases: [Record<string, unknown> | undefined, Partial<RulerSpec>][] = [
			[undefined, { distance: 5, majorTickSpacing: 1, minorTickSpacing: 0, axis: 'y', origin: 'down' }],
			[
				{ startPoint: [0, 0, 0], endPoint: [0, 2, 2] },
				{ distance: Math.hypot(2, 2), axis: 'y', origin: 'down' }
			],
			[
				{ startPoint: [0, 0, 0], endPoint: [0, 0, 3], tickSpacing: 0.5 },
				{ axis: 'z', origin: 'front', majorTickSpacing: 0.5 }
			],
			[
				{ length: 4, labelOffset: -2, axis: 'x', tickSpacing: -1, minorTickSpacing: -3 },
				{ distance: 4, origin: 'center', majorTickSpacing: 1, minorTickSpacing: 0 }
			],
			[{ length: 0, startPoint: [1, 0, 0], endPoint: [1, 0, 0] }, { distance: 5 }]
		];
		for (const [record, expected] of cases) expect(readRulerSpec(record as never)).toMatchObject(expected);
	});

	it('places spec segments and rebuilds a ruler, keeping its other record keys', () => {
		const cases: [Pick<RulerSpec, 'axis' | 'origin'>, number[], number[], string, number][] = [
			[{ axis: 'x', origin: 'left' }, [0, 0, 0], [4, 0, 0], 'xz', 0],
			[{ axis: 'x', origin: 'right' }, [0, 0, 0], [-4, 0, 0], 'xz', 0],
			[{ axis: 'y', origin: 'down' }, [0, 0, 0], [0, 4, 0], 'xy', 0],
			[{ axis: 'z', origin: 'center' }, [0, 0, -2], [0, 0, 2], 'xz', -2],
			[{ axis: 'w', origin: 'left' }, [0, 0, 0], [0, 0, 0], 'xz', 0]
		];
		for (const [spec, start, end, plane, offset] of cases) {
			const s = rulerSpecToSegment(spec, 4);
			expect([s.startVec.toArray(), s.endVec.toArray(), s.plane, s.labelOffset]).toEqual([start, end, plane, offset]);
		}
		const ruler = new MVRSceneObject('Ruler_1');
		const old = new Group();
		old.add(Object.assign(new Group(), { name: 'RulerAxis' }));
		const other = Object.assign(new Group(), { name: 'keep me' });
		ruler.add(old, other);
		ruler.userData.quarvine = { isRuler: true, note: 'mine', length: 9 };
		rebuildRuler(ruler, { distance: 0, majorTickSpacing: 1, minorTickSpacing: 0, axis: 'z', origin: 'front' });
		expect(ruler.children.includes(old)).toBe(false);
		expect(ruler.children.includes(other)).toBe(true);
		expect(ruler.userData.quarvine).toMatchObject({ note: 'mine', length: 0.01, endPoint: [0, 0, 0.01], axis: 'z' });
	});
});

describe('making rulers', () => {
	it('from a spec: one undoable step into a measurement layer made once and kept', () => {
		editor = makeEditor();
		const { sm } = editor;
		const spec = { distance: 3, majorTickSpacing: 0.5, minorTickSpacing: 0.1, axis: 'x', origin: 'left' };
		sm.createRulerFromSpec(spec);
		sm.createRulerFromSpec({ ...spec, majorTickSpacing: 2 });
		const layers = sm.layersList.filter((l) => l.name === 'measurement');
		expect(layers).toHaveLength(1);
		expect(layers[0]!.userData.layerColor).toBe('#FFD700');
		const [first, second] = layers[0]!.children as MVRSceneObject[];
		expect(first!.name).toMatch(/^Ruler_\d+$/);
		expect(Object.keys(first!.userData.quarvine)).toEqual([
			'isRuler',
			'plane',
			'startPoint',
			'endPoint',
			'length',
			'tickSpacing',
			'minorTickSpacing',
			'axis',
			'origin',
			'labelOffset'
		]);
		expect(sm.settings.getRulerTickSpacing()).toBe(2);
		expect(sm.history.undoStack.map((c) => c.label)).toEqual(['Create ruler', 'Create ruler']);
		sm.history.undo();
		expect(second!.parent).toBeNull();
		expect(sm.layersList.some((l) => l.name === 'measurement')).toBe(true);
		expect(sm.hasUnsavedChanges()).toBe(true);
	});

	it('by two clicks on the floor; right click cancels; a ray along the plane is ignored', () => {
		editor = makeEditor();
		const { sm, page } = editor;
		sm.startRulerMode('xz');
		expect([sm.toolMode, sm.events.suspended, sm.viewport.controls.enabled]).toEqual(['ruler', true, false]);
		// The top view looks down on the floor; the clicks land on y = 0.
		const camera = sm.cameraManager.getActiveCamera();
		camera.updateMatrixWorld();
		const client = (p: Vector3) => {
			const n = p.clone().project(camera);
			return { clientX: ((n.x + 1) / 2) * 1200, clientY: ((1 - n.y) / 2) * 800, button: 0 };
		};
		const press = (e: object) =>
			page.canvas.dispatch('pointerdown', { ...e, preventDefault() {}, stopPropagation() {} });
		press(client(new Vector3(1, 0, 1)));
		expect(sm.rulerTool.pointA?.toArray().map((v) => Math.round(v * 1e6) / 1e6)).toEqual([1, 0, 1]);
		press(client(new Vector3(4, 0, 5)));
		expect([sm.toolMode, sm.events.suspended, sm.viewport.controls.enabled]).toEqual(['normal', false, true]);
		const ruler = sm.layersList.find((l) => l.name === 'measurement')!.children[0]!;
		expect(ruler.userData.quarvine).toMatchObject({ isRuler: true, plane: 'xz', length: 5, tickSpacing: 1 });
		expect(labels(ruler.children[0]!)).toEqual(['0m', '1m', '2m', '3m', '4m', '5m']);
		// The click that follows the second press selects nothing.
		page.canvas.dispatch('click', { clientX: 600, clientY: 400 });
		expect(sm.events.suppressNextClick).toBe(false);

		sm.startRulerMode('yz');
		sm.rulerTool.handlePoint({ clientX: 600, clientY: 400 });
		const steps = sm.history.undoStack.length;
		page.canvas.dispatch('contextmenu', { preventDefault() {} });
		expect([sm.toolMode, sm.events.suspended, sm.rulerTool.isActive(), sm.history.undoStack.length]).toEqual([
			'normal',
			false,
			false,
			steps
		]);

		// Seen from the side, a ray through the horizon runs along the floor plane and is ignored.
		sm.startRulerMode('xz');
		const side = sm.cameraManager.getActiveCamera();
		side.position.set(0, 1, 10);
		side.lookAt(0, 1, 0);
		side.updateMatrixWorld();
		sm.rulerTool.handlePoint({ clientX: 600, clientY: 400 });
		expect([sm.rulerTool.isActive(), sm.rulerTool.pointA]).toEqual([true, null]);
		page.window.dispatch('keydown', { key: 'Escape', preventDefault() {} });
		expect(sm.toolMode).toBe('normal');
	});
});
