// The camera on first use and in the standard views: a plan far from the origin is framed whole and
// fills most of the view, a view preset frames the plan or the selection from its own direction wherever
// the orbit point was, "F" without a selection frames the plan, the wheel moves a designer's share of the
// distance per notch, and neither an orbit nor a pan takes the camera or its orbit point under the floor.
import { afterEach, describe, expect, it } from 'vitest';
import { Box3, Vector3, type Camera, type Object3D } from 'three';
import { HEIGHT, WIDTH, fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

describe('first view of a plan', () => {
	it.each([
		[
			'a stage deck far behind the origin',
			[
				[30, 0, -40],
				[42, 1, -44],
				[36, 9, -52]
			]
		],
		['a close-up at one spot', [[0.2, 1.5, 0.1]]],
		[
			'a rig spread wide and high',
			[
				[-60, 12, 5],
				[60, 12, 5],
				[0, 0, -80]
			]
		]
	] as [string, [number, number, number][]][])('%s is framed whole, from above the floor', (_name, spots) => {
		editor = makeEditor();
		const { sm } = editor;
		const layer = layerNamed('Main', sm);
		const fixtures = spots.map(([x, y, z], i) => fixtureAt(`f${i}`, x, y, z));
		layer.add(...fixtures);
		expect(sm.frameWholePlan()).toBe(true);
		const camera = sm.cameraManager.getActiveCamera();
		camera.updateMatrixWorld();
		for (const f of fixtures) {
			const p = f.getWorldPosition(new Vector3()).project(camera);
			expect(Math.max(Math.abs(p.x), Math.abs(p.y), Math.abs(p.z))).toBeLessThanOrEqual(1);
		}
		expect(camera.position.y).toBeGreaterThan(0);
	});

	it('an empty plan keeps the camera where it is', () => {
		editor = makeEditor();
		const before = editor.sm.camera.position.clone();
		expect(editor.sm.frameWholePlan()).toBe(false);
		expect(editor.sm.camera.position.equals(before)).toBe(true);
	});
});

describe('orbit and wheel', () => {
	it('a wheel notch of 100 to 160 moves 10 to 15 % of the distance', () => {
		editor = makeEditor();
		const controls = editor.sm.viewport.controls as unknown as { _getZoomScale(delta: number): number };
		const notches: [number, number, number][] = [
			[100, 0.09, 0.11],
			[160, 0.14, 0.16]
		];
		for (const [delta, low, high] of notches)
			expect(1 - controls._getZoomScale(delta)).toSatisfy((share: number) => share >= low && share <= high);
	});

	it('an orbit far downwards, or a saved view from under the floor, stops at the floor plane', () => {
		editor = makeEditor();
		const { sm } = editor;
		for (let i = 0; i < 40; i++) sm.cameraManager.rotate(0.05, 0.2);
		expect(sm.camera.position.y).toBeGreaterThanOrEqual(-1e-9);
		sm.cameraManager.restoreView({ x: 0, y: -8, z: 6 }, { x: 0, y: 0, z: 0 });
		expect(sm.camera.position.y).toBeGreaterThanOrEqual(-1e-9);
		// The bottom view is the one look from below; the next drag lifts the camera again.
		sm.setCameraView('bottom');
		expect(sm.camera.position.y).toBeLessThan(0);
		sm.viewport.controls.dispatchEvent({ type: 'start' });
		sm.viewport.controls.update();
		expect(sm.camera.position.y).toBeGreaterThanOrEqual(-1e-9);
	});
});

/** The largest |x| and |y| of the box's corners in the camera's view (1 is the view's edge). */
function spanInView(objects: Object3D[], camera: Camera): number {
	camera.updateMatrixWorld();
	const box = new Box3();
	for (const o of objects) box.expandByObject(o);
	let span = 0;
	for (let i = 0; i < 8; i++) {
		const p = new Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
		p.project(camera);
		span = Math.max(span, Math.abs(p.x), Math.abs(p.y));
	}
	return span;
}

function rig(editor: Editor) {
	const layer = layerNamed('Rig', editor.sm);
	const spots: [number, number, number][] = [
		[-8, 6, -3],
		[8, 6, -3],
		[0, 0.25, 4],
		[3, 9, 2]
	];
	const fixtures = spots.map(([x, y, z], i) => fixtureAt(`f${i}`, x, y, z));
	layer.add(...fixtures);
	editor.sm.updateMatrixWorld(true);
	return fixtures;
}

describe('standard views and "F"', () => {
	it.each([
		['front', [0, 0, 1]],
		['top', [0, 1, 0]],
		['side', [1, 0, 0]]
	] as const)('%s frames the whole plan from its direction after the orbit point sank under the floor', (view, dir) => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = rig(editor);
		sm.cameraManager.restoreState({ position: { x: 40, y: 1, z: 60 }, target: { x: 40, y: -3.2, z: 60 } });
		for (const projection of ['perspective', 'orthographic'] as const) {
			sm.setCameraProjection(projection);
			sm.setCameraView(view);
			const camera = sm.cameraManager.getActiveCamera();
			const looking = camera.position.clone().sub(sm.cameraManager.getTarget()).normalize();
			expect(looking.toArray()).toEqual(dir.map((n) => expect.closeTo(n, 3)));
			// Whole, with a small margin, and filling most of the view along its limiting side.
			expect(spanInView(fixtures, camera)).toSatisfy((s: number) => s > 0.8 && s <= 0.91);
			expect(sm.cameraManager.getTarget().y).toBeGreaterThanOrEqual(0);
		}
	});

	it('a view of a selection frames the selection alone; "F" without one frames the plan from where the camera is', () => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = rig(editor);
		sm.selection.selectObject(fixtures[0]!);
		sm.setCameraView('front');
		const camera = sm.cameraManager.getActiveCamera();
		expect(spanInView([fixtures[0]!], camera)).toSatisfy((s: number) => s > 0.8 && s <= 0.91);
		expect(spanInView(fixtures, camera)).toBeGreaterThan(1);

		sm.clearSelection();
		sm.cameraManager.restoreState({ position: { x: 30, y: 10, z: 30 }, target: { x: 29, y: 9, z: 29 } });
		const from = sm.cameraManager.getPosition().sub(sm.cameraManager.getTarget()).normalize();
		expect(editor.key('f').prevented).toBe(false);
		expect(spanInView(fixtures, camera)).toSatisfy((s: number) => s > 0.8 && s <= 0.91);
		const now = sm.cameraManager.getPosition().sub(sm.cameraManager.getTarget()).normalize();
		expect(now.dot(from)).toBeCloseTo(1, 6);
	});

	it('a Ctrl-drag pan that would sink the orbit point lifts it and the camera to the floor', () => {
		editor = makeEditor();
		const { sm } = editor;
		rig(editor);
		sm.setCameraView('front');
		const ctrl = { ctrlKey: true };
		editor.press(WIDTH / 2, HEIGHT / 2, ctrl);
		// Upwards: the view follows the pointer, so the orbit point goes down.
		for (let y = HEIGHT / 2; y >= 0; y -= 40) editor.move(WIDTH / 2, y, 1, ctrl);
		editor.release(WIDTH / 2, 0, ctrl);
		for (let i = 0; i < 30; i++) sm.cameraManager.update();
		expect(sm.cameraManager.getTarget().y).toBeCloseTo(0, 9);
		expect(sm.cameraManager.getPosition().y).toBeGreaterThanOrEqual(0);
		const seen = sm.cameraManager.getPosition().sub(sm.cameraManager.getTarget()).normalize();
		expect(seen.toArray()).toEqual([0, 0, 1].map((n) => expect.closeTo(n, 6)));
	});

	it('a view taken while an orbit still coasts stays where it was put', () => {
		editor = makeEditor();
		const { sm } = editor;
		rig(editor);
		editor.press(WIDTH / 2, HEIGHT / 2);
		for (let x = WIDTH / 2; x <= WIDTH / 2 + 300; x += 50) editor.move(x, HEIGHT / 2, 1);
		editor.release(WIDTH / 2 + 300, HEIGHT / 2);
		sm.setCameraView('top');
		const taken = sm.cameraManager.saveState();
		for (let i = 0; i < 30; i++) sm.cameraManager.update();
		expect(sm.cameraManager.isAt(taken)).toBe(true);
	});
});
