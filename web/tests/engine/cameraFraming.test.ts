// The camera on first use: a plan far from the origin is framed whole, the wheel moves a designer's share of
// the distance per notch, and no orbit, however far, takes the camera under the floor.
import { afterEach, describe, expect, it } from 'vitest';
import { Vector3 } from 'three';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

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
