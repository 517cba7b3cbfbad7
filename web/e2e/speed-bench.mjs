// Drawing on demand, the cheaper frame while the camera moves, and the restore without drawing, on a plan
// of real fixture types and on real shows in the real window (1200 x 800, Xvfb, llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/speed-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) Needs ../shared/testdata/gdtf.
// Each figure is a ratio to a floor measured in the same run, the two sides interleaved (A B A B), the
// median of the per-round ratios:
// - the frame while the camera orbits, and the still frame, against the frame of the empty scene;
// - the restore of the plan as the page leaves the viewport, against the restore with drawing paused;
// - the web process's CPU while the editor with the plan is idle, as a share of one core;
// - each show imported through the shows list (the MVR files of ../shared/testdata/mvr, and a festival
//   stage whose trusses and roof carry dense models, with fixtures of the real types), once its models and
//   their simpler copies have loaded: the orbit frame and the still frame against the same page with every
//   layer hidden; the festival's frames and a real show's are saved as pictures.
// QUARVINE_BENCH_ONLY=plan|shows runs one part. Prints figures only.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, SCREENSHOTS, startApp } from './harness.mjs';
import { CORPUS, REAL_TYPES, SHARED_MVR, sharedShows, writeFestivalMvr } from './realTypes.mjs';
import { openTestPage, pickFiles } from './testPages.mjs';
import {
	button,
	click,
	closeToasts,
	dataFolder,
	open,
	settleScaleCheck,
	until,
	untilToast,
	useSettings
} from './ui.mjs';
import { appWebProcesses, cpuTicks } from './webProcesses.mjs';

if (!existsSync(CORPUS)) {
	console.log(`skipped: no fixture corpus at ${CORPUS}`);
	process.exit(0);
}
const total = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const ROUNDS = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 5);
const per = Math.round(total / REAL_TYPES.length);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

// The scene manager of the page: the test page's, or the editor's.
const SM = '(window.__quarvineGdtf ? window.__quarvineGdtf.sm : window.__quarvineEditor.engine())';

// One block of frames in the page: `kind` is "empty", "moving" or "still"; answers the median frame time.
const FRAMES = `
	const [kind, frames, done] = arguments;
	const sm = ${SM};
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
async function idleShare(app, web) {
	const frames = () => app.execute(`const f = ${SM}.viewport.frames; return f.full + f.moving;`);
	const before = await frames();
	const ticks0 = cpuTicks(web);
	const t0 = Date.now();
	await new Promise((r) => setTimeout(r, 10000));
	const ticks1 = cpuTicks(web);
	const seconds = (Date.now() - t0) / 1000;
	const hz = 100; // the kernel's clock ticks per second (USER_HZ)
	return { share: ((ticks1 - ticks0) / hz / seconds) * 100, seconds, frames: (await frames()) - before };
}

/**
 * The frames of the page's plan against the same page with every layer hidden (the floor), interleaved:
 * the orbit frame and the still frame each round; prints them under `title` and saves the still and the
 * orbit frame of the same view as `pictures`-still.png and -moving.png when it is given.
 */
async function frameRounds(app, title, pictures) {
	const block = (kind) => app.executeAsync(FRAMES, kind, 20);
	const hide = (hidden) =>
		app.execute(`for (const c of ${SM}.children) if (c.type === 'MVRLayer') c.visible = ${!hidden};`);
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
	const shape = await app.execute(
		`const sm = ${SM}; sm.viewport.renderFrame(false); const c = sm.renderer.domElement;
		 return { canvas: [c.width, c.height], triangles: sm.renderer.info.render.triangles };`
	);
	const cheap = await app.execute(
		`const sm = ${SM}; sm.viewport.renderFrame(true); const t = sm.renderer.info.render.triangles; sm.viewport.settle(); return t;`
	);
	console.log(
		`${title} (canvas ${shape.canvas.join(' x ')} when still; ${shape.triangles} triangles still, ${cheap} moving), ${ROUNDS} interleaved rounds:`
	);
	console.log(
		`  orbit frame / every layer hidden: median ${median(moving).toFixed(2)}x (last round ${ms(figures.m)} against ${ms(figures.empty)}; goal at most 3x)`
	);
	console.log(`  still frame / every layer hidden: median ${median(still).toFixed(2)}x (last round ${ms(figures.s)})`);
	if (!pictures) return;
	// Pictured nearer than the whole plan's frame, where the rig's parts can be judged: the trusses (else
	// the fixtures) framed, from half that distance.
	await app.execute(`const sm = ${SM};
		const pick = (type) => { const out = []; sm.traverse((o) => { if (o.type === type) out.push(o); }); return out; };
		const trusses = pick('MVRTruss');
		sm.cameraManager.focusOn(trusses.length > 0 ? trusses : pick('MVRFixture'));
		const camera = sm.cameraManager.getActiveCamera();
		camera.position.lerp(sm.cameraManager.getTarget(), 0.5);
		sm.cameraManager.controls.update();`);
	mkdirSync(SCREENSHOTS, { recursive: true });
	for (const kind of ['still', 'moving']) {
		const url = await app.execute(
			`const sm = ${SM}; sm.viewport.renderFrame(${kind === 'moving'});
			 const url = sm.renderer.domElement.toDataURL('image/png'); sm.viewport.settle(); return url;`
		);
		writeFileSync(path.join(SCREENSHOTS, `${pictures}-${kind}.png`), Buffer.from(url.split(',')[1], 'base64'));
	}
	console.log(`  pictures: build/screenshots/${pictures}-still.png and ${pictures}-moving.png`);
}

// ---- 2,000 fixtures of real types on the test page ----

async function realTypesPlan() {
	const profile = await makeProfile();
	const app = await startApp(profile);
	try {
		await openTestPage(app, profile, 'gdtf-fixtures', '!!window.__quarvineGdtf');
		await app.request('POST', '/timeouts', { script: 900000 });
		const web = appWebProcesses(profile);
		const types = REAL_TYPES.map((f) => ({ path: path.join(CORPUS, f), count: per }));
		await pickFiles(
			app,
			profile,
			types.map((t) => t.path)
		);
		const empty = await idleShare(app, web);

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

		// Idle: nothing changes for ten seconds (after ten more for the restores' garbage to be collected); the
		// frames drawn and the web process's CPU.
		await app.execute(`window.__quarvineGdtf.frameAll({ x: 0, y: 0.6, z: 1 }, 0.9);`);
		await new Promise((r) => setTimeout(r, 10000));
		const idle = await idleShare(app, web);
		console.log(
			`idle with the plan: ${idle.share.toFixed(1)} % of a core over ${idle.seconds.toFixed(1)} s ` +
				`(${idle.frames} frames drawn; goal under 2 %; the empty page before the plan: ${empty.share.toFixed(1)} %)`
		);

		await until(app, 'the simpler copies', `(window.__quarvineGdtf.sm.viewport.detailPending ?? 0) === 0`, 300000);
		await frameRounds(app, `${last.fixtures} fixtures of real types`, 'speed-frame');
	} finally {
		await app.quit();
		await profile.remove();
	}
}

// ---- real shows imported through the shows list ----

async function realShows() {
	const profile = await makeProfile();
	const shows = sharedShows();
	if (shows.length === 0) console.log(`real shows: skipped, no MVR files in ${SHARED_MVR}`);
	const festival = await writeFestivalMvr(profile.home);
	const app = await startApp(profile);
	try {
		const root = await dataFolder(app, profile, 'data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		await app.request('POST', '/timeouts', { script: 900000 });
		for (const file of [festival.file, ...shows]) {
			await open(app, '/shows');
			await profile.setDialogAnswers({ open: [file] });
			await click(app, await button(app, 'Import MVR'));
			await untilToast(app, /^MVR imported — /, 600000);
			await settleScaleCheck(app, 300000);
			await until(app, 'the simpler copies', `(${SM}.viewport.detailPending ?? 0) === 0`, 300000);
			await closeToasts(app);
			const fixtures = await app.execute(
				`let n = 0; ${SM}.traverse((o) => { if (o.type === 'MVRFixture') n++; }); return n;`
			);
			const name = path.basename(file, '.mvr');
			const dense = file === festival.file ? `, trusses and roof of ${festival.triangles} triangles` : '';
			const pictures = `speed-${file === festival.file ? 'festival' : name.replace(/[^a-z0-9]+/gi, '-')}`;
			await frameRounds(app, `${name} (${fixtures} fixtures${dense})`, pictures);
		}
	} finally {
		await app.quit();
		await profile.remove();
	}
}

const only = process.env.QUARVINE_BENCH_ONLY;
if (!only || only === 'plan') await realTypesPlan();
if (!only || only === 'shows') await realShows();
