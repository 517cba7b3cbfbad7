// The editor engine in the real window: a plan of trusses, stand-in fixtures and a hoist drawn with
// WebGL, both projections and the standard views (screenshots), and engines made and disposed twenty
// times on one canvas without leaving anything behind.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { afterFrames, openTestPage, until } from './testPages.mjs';

const T = 'window.__quarvineTest';

/** Share of canvas pixels that differ clearly from the background. */
const DRAWN_SHARE = `
	const sm = ${T}.sm;
	const gl = sm.renderer.getContext();
	const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
	const px = new Uint8Array(w * h * 4);
	gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
	let drawn = 0, blue = 0;
	for (let i = 0; i < px.length; i += 16) {
		const r = px[i], g = px[i + 1], b = px[i + 2];
		if (Math.abs(r - 26) + Math.abs(g - 26) + Math.abs(b - 26) > 60) drawn++;
		if (b > r + 40 && b > g + 20) blue++;
	}
	return { drawn: drawn / (px.length / 16), blue: blue / (px.length / 16), size: [w, h] };`;

describe('editor engine in the window', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		await openTestPage(app, profile, 'engine', `!!${T} && !!${T}.sm`);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('draws a layer of trusses, stand-in fixtures and a hoist, with few draw calls', async () => {
		const empty = await afterFrames(app, DRAWN_SHARE);
		assert.deepEqual(empty.size, [1200, 800]);
		await app.execute(`
			const t = ${T};
			t.buildDemoRig();
			t.sm.cameraManager.setTarget({ x: 0, y: 4, z: 0 });
			t.sm.setCameraView('perspective');`);
		const status = await until(
			app,
			'the status line',
			`document.querySelector('[data-testid=engine-status]').textContent.trim()`
		);
		assert.equal(status, '1 plan object · perspective · unsaved changes');
		const drawn = await afterFrames(app, DRAWN_SHARE);
		assert.ok(drawn.drawn > empty.drawn + 0.01, JSON.stringify({ empty, drawn }));
		assert.ok(drawn.blue > 0.002, `the layer's blue is on screen: ${JSON.stringify(drawn)}`);
		const info = await afterFrames(
			app,
			`const sm = ${T}.sm;
			 const on = { ...sm.renderer.info.render, batches: { ...sm.viewport.batcher.stats } };
			 sm.viewport.batcher.enabled = false;
			 sm.viewport.renderFrame();
			 const off = { ...sm.renderer.info.render };
			 sm.viewport.batcher.enabled = true;
			 sm.viewport.renderFrame();
			 return { on, off };`
		);
		// The six stand-in cones are one instanced draw; the four trusses differ in section, so each draws alone.
		assert.deepEqual(info.on.batches, { batches: 1, batchedMeshes: 6, skippedMeshes: 0 }, JSON.stringify(info));
		assert.equal(info.off.calls - info.on.calls, 5, JSON.stringify(info));
		assert.equal(info.off.triangles, info.on.triangles, JSON.stringify(info));
		await app.screenshot('engine-rig-perspective');
	});

	test('switches to orthographic keeping the framing, and shows each standard view', async () => {
		const switched = await app.execute(`
			const sm = ${T}.sm;
			const before = sm.cameraManager.getDistance();
			sm.setCameraProjection('orthographic');
			${T}.snapshot();
			const cam = sm.cameraManager.getActiveCamera();
			return { before, zoom: cam.zoom, ortho: cam.isOrthographicCamera, height: (cam.top - cam.bottom) / cam.zoom,
			         fov: sm.camera.fov };`);
		assert.equal(switched.ortho, true);
		const expectedHeight = 2 * Math.tan(((switched.fov / 2) * Math.PI) / 180) * switched.before;
		assert.ok(Math.abs(switched.height - expectedHeight) < 1e-6, JSON.stringify(switched));
		await until(
			app,
			'the projection in the status',
			`document.querySelector('[data-testid=engine-status]').textContent.includes('orthographic')`
		);
		assert.ok((await afterFrames(app, DRAWN_SHARE)).blue > 0.002);
		await app.screenshot('engine-rig-orthographic');

		// Each view frames the whole rig from its own direction, wherever the orbit point was; "reset" goes back
		// to the default camera.
		for (const view of ['front', 'top', 'side', 'back', 'bottom', 'perspective', 'reset']) {
			const pose = await app.execute(
				`const sm = ${T}.sm; sm.setCameraView(arguments[0]); const p = sm.getCameraPosition(); const t = sm.cameraManager.getTarget();
				 return { position: [p.x, p.y, p.z], direction: p.clone().sub(t).normalize().toArray() };`,
				view
			);
			const along = {
				front: [0, 0, 1],
				top: [0, 1, 0],
				side: [1, 0, 0],
				back: [0, 0, -1],
				bottom: [0, -1, 0],
				perspective: [0.7, 0.5, 0.7].map((n) => n / Math.hypot(0.7, 0.5, 0.7))
			}[view];
			const [got, expected] = view === 'reset' ? [pose.position, [0, 2, 5]] : [pose.direction, along];
			got.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 1e-3, `${view}: ${got} vs ${expected}`));
			// End-on, from the side, the trusses and their fixtures cover only a few pixels.
			if (view !== 'reset') assert.ok((await afterFrames(app, DRAWN_SHARE)).blue > 0.0005, view);
			await app.screenshot(`engine-view-${view}`);
			// Put the rig back in frame after the reset, which moves the target to the origin.
			if (view === 'reset') await app.execute(`${T}.sm.cameraManager.setTarget({ x: 0, y: 4, z: 0 });`);
		}

		const back = await app.execute(`
			const sm = ${T}.sm;
			sm.setCameraView('perspective');
			const d = sm.cameraManager.getDistance();
			sm.setCameraProjection('perspective');
			${T}.snapshot();
			return { before: d, after: sm.cameraManager.getDistance(), perspective: sm.getCameraProjection() };`);
		assert.equal(back.perspective, 'perspective');
		assert.ok(back.after > 0);
		await afterFrames(app, 'return true;');
		await app.screenshot('engine-rig-perspective-again');
	});

	test('disposing and recreating the engine twenty times leaves nothing behind', async () => {
		// After the first dispose the canvas keeps only its renderer's fixed state; no round may add to it.
		const first = await afterFrames(
			app,
			`const r = ${T}.sm.renderer; ${T}.close(); return { probe: ${T}.probe(), memory: { ...r.info.memory }, held: ${T}.heldTextures() };`
		);
		// three.js keeps one 32 x 32 lookup table of its lit materials for every renderer; nothing else stays.
		assert.equal(first.memory.geometries, 0);
		assert.ok(first.memory.textures <= 1 && first.held.every((t) => t.endsWith(' 32x32')), JSON.stringify(first));
		const baseline = first.probe;
		for (let round = 0; round < 20; round++) {
			// The engine draws on demand: the new rig asks for its frame, and the probe follows it.
			await app.execute(`${T}.open(); ${T}.buildDemoRig(); ${T}.sm.viewport.requestRender();`);
			const during = await afterFrames(app, `return ${T}.probe();`);
			assert.ok(during['gl.buffers'] > baseline['gl.buffers'], JSON.stringify(during));
			const left = await afterFrames(
				app,
				`const r = ${T}.sm.renderer; const drawn = r.info.memory.geometries; ${T}.close();
				 return { probe: ${T}.probe(), drawn, memory: { ...r.info.memory } };`
			);
			assert.ok(left.drawn > 0, JSON.stringify(left));
			assert.deepEqual(left.memory, first.memory, `round ${round + 1}`);
			assert.deepEqual(left.probe, baseline, `round ${round + 1}`);
		}
		await app.execute(
			`${T}.open(); ${T}.buildDemoRig(); ${T}.sm.cameraManager.setTarget({ x: 0, y: 4, z: 0 }); ${T}.sm.setCameraView('perspective');`
		);
		// Twenty layers on, the palette has moved past blue: any drawing counts.
		assert.ok((await afterFrames(app, DRAWN_SHARE)).drawn > 0.01, 'a recreated engine draws again');
		console.log(`after twenty engines the canvas holds ${JSON.stringify(baseline)}`);
	});
});
