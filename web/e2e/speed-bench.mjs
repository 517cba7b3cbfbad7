// Drawing on demand, the cheaper frame while the camera moves, and the restore without drawing, on a plan
// of real fixture types in the real window (1200 x 800, Xvfb, llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/speed-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) Needs ../shared/testdata/gdtf.
// Each figure is a ratio to a floor measured in the same run, the two sides interleaved (A B A B), the
// median of the per-round ratios:
// - the frame while the camera orbits, and the still frame, against the frame of the empty scene;
// - the restore of the plan as the page leaves the viewport, against the restore with drawing paused;
// - the web process's CPU while the editor with the plan is idle, as a share of one core.
// Prints figures only.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, SCREENSHOTS, startApp } from './harness.mjs';
import { CORPUS, REAL_TYPES } from './realTypes.mjs';
import { openTestPage } from './testPages.mjs';
import { cpuTicks, webProcesses } from './webProcesses.mjs';

if (!existsSync(CORPUS)) {
	console.log(`skipped: no fixture corpus at ${CORPUS}`);
	process.exit(0);
}
const total = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const ROUNDS = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 5);
const per = Math.round(total / REAL_TYPES.length);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

// One block of frames in the page: `kind` is "empty", "moving" or "still"; answers the median frame time.
const FRAMES = `
	const [kind, frames, done] = arguments;
	const sm = window.__quarvineGdtf.sm;
	const gl = sm.renderer.getContext();
	const pixel = new Uint8Array(4);
	const times = [];
	for (let i = 0; i < frames + 3; i++) {
		sm.cameraManager.rotate((2 * Math.PI) / 240, 0);
		const t0 = performance.now();
		sm.viewport.renderFrame(kind === 'moving');
		gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
		if (i >= 3) times.push(performance.now() - t0);
	}
	times.sort((a, b) => a - b);
	done(times[Math.floor(times.length / 2)]);`;

/** The web process's CPU over ten idle seconds, as a percentage of one core, and the frames drawn meanwhile. */
async function idleShare(web) {
	const frames = () => app.execute('const f = window.__quarvineGdtf.sm.viewport.frames; return f.full + f.moving;');
	const before = await frames();
	const ticks0 = cpuTicks(web);
	const t0 = Date.now();
	await new Promise((r) => setTimeout(r, 10000));
	const ticks1 = cpuTicks(web);
	const seconds = (Date.now() - t0) / 1000;
	const hz = 100; // the kernel's clock ticks per second (USER_HZ)
	return { share: ((ticks1 - ticks0) / hz / seconds) * 100, seconds, frames: (await frames()) - before };
}

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'gdtf-fixtures', '!!window.__quarvineGdtf');
	await app.request('POST', '/timeouts', { script: 900000 });
	const web = webProcesses(Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim()));
	const types = REAL_TYPES.map((f) => ({ path: path.join(CORPUS, f), count: per }));
	const empty = await idleShare(web);

	// The restore: as the page leaves the viewport (drawing on demand) against drawing paused.
	const restore = async (paused) =>
		app.executeAsync(
			`const [types, paused, done] = arguments;
			 const sm = window.__quarvineGdtf.sm;
			 sm.viewport.drawingPaused = paused;
			 const t0 = performance.now();
			 window.__quarvineGdtf.restorePlan(types, 1, 50).then((r) => {
				 sm.viewport.drawingPaused = false;
				 done({ ms: performance.now() - t0, fixtures: r.fixtures.length, withModel: r.fixtures.filter((f) => !f.placeholder).length });
			 }, (e) => done({ error: String(e) }));`,
			types,
			paused
		);
	await restore(true); // the models' first load, not counted
	const restoreRatios = [];
	let last;
	for (let r = 0; r < Math.min(ROUNDS, 3); r++) {
		const off = await restore(true);
		const on = await restore(false);
		if (off.error || on.error) throw new Error(off.error ?? on.error);
		restoreRatios.push(on.ms / off.ms);
		last = { on: on.ms, off: off.ms, fixtures: on.fixtures, withModel: on.withModel };
	}
	console.log(`plan: ${last.fixtures} fixtures of ${REAL_TYPES.length} types (${last.withModel} with their model)`);
	console.log(
		`restore as the page leaves the viewport / drawing paused: median ${median(restoreRatios).toFixed(2)}x ` +
			`(last round ${ms(last.on)} against ${ms(last.off)}; goal at most 1.2x)`
	);

	// Idle: nothing changes for ten seconds (after ten more for the restores' garbage to be collected); the frames drawn and
	// the web process's CPU.
	await app.execute(`window.__quarvineGdtf.frameAll({ x: 0, y: 0.6, z: 1 }, 0.9);`);
	await new Promise((r) => setTimeout(r, 10000));
	const idle = await idleShare(web);
	console.log(
		`idle with the plan: ${idle.share.toFixed(1)} % of a core over ${idle.seconds.toFixed(1)} s ` +
			`(${idle.frames} frames drawn; goal under 2 %; the empty page before the plan: ${empty.share.toFixed(1)} %)`
	);

	// Frames: the empty scene (the plan's layers hidden), the orbit frame and the still frame, interleaved.
	const block = (kind) => app.executeAsync(FRAMES, kind, 20);
	const hide = (hidden) =>
		app.execute(
			`for (const c of window.__quarvineGdtf.sm.children) if (c.type === 'MVRLayer') c.visible = ${!hidden};`
		);
	const moving = [];
	const still = [];
	let figures;
	for (let r = 0; r < ROUNDS; r++) {
		await hide(true);
		const empty = await block('empty');
		await hide(false);
		const m = await block('moving');
		const s = await block('still');
		moving.push(m / empty);
		still.push(s / empty);
		figures = { empty, m, s };
	}
	const canvas = await app.execute(
		'const sm = window.__quarvineGdtf.sm; sm.viewport.renderFrame(false); const c = sm.renderer.domElement; return [c.width, c.height];'
	);
	console.log(`frames (canvas ${canvas.join(' x ')} when still), ${ROUNDS} interleaved rounds:`);
	console.log(
		`  orbit frame / empty scene: median ${median(moving).toFixed(2)}x (last round ${ms(figures.m)} against ${ms(figures.empty)}; goal at most 3x)`
	);
	console.log(`  still frame / empty scene: median ${median(still).toFixed(2)}x (last round ${ms(figures.s)})`);

	// The still frame and the orbit frame of the same view, side by side, to judge the still one's legibility.
	mkdirSync(SCREENSHOTS, { recursive: true });
	for (const kind of ['still', 'moving']) {
		const url = await app.execute(
			`const sm = window.__quarvineGdtf.sm; sm.viewport.renderFrame(${kind === 'moving'});
			 const url = sm.renderer.domElement.toDataURL('image/png'); sm.viewport.settle(); return url;`
		);
		writeFileSync(path.join(SCREENSHOTS, `speed-frame-${kind}.png`), Buffer.from(url.split(',')[1], 'base64'));
	}
	console.log(`  pictures: build/screenshots/speed-frame-still.png and speed-frame-moving.png`);
} finally {
	await app.quit();
	await profile.remove();
}
