// Picking and gizmo-drag times of the editor engine in the real window (1200 x 800, Xvfb, Mesa llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/editing-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// With 2,000 stand-in fixtures hung under 200 trusses and 1,000 of them selected, prints the time of one
// pointer move (the event and the frame's ray cast with the hover pick) with nothing and with the
// selection held, the time of one gizmo drag step on the held selection (the move, the change handling,
// the selection box) and of the frame drawn after it, and the times to gather and release the
// selection, with the frame times beside them. The page's clock ticks in whole milliseconds: the means
// are the telling figures. Prints figures only.
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const fixtures = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const selected = Number(process.env.QUARVINE_BENCH_SELECTED ?? 1000);
const ms = (x) => `${x.toFixed(2)} ms`;
const row = (label, f) =>
	`  ${label.padEnd(34)} mean ${ms(f.mean).padStart(9)}  median ${ms(f.median).padStart(9)}  p95 ${ms(f.p95).padStart(9)}  max ${ms(f.max).padStart(9)}`;

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'editing-bench', '!!window.__quarvineBench');
	await app.request('POST', '/timeouts', { script: 900000 });
	const call = (expr, ...args) =>
		app.executeAsync(
			`const done = arguments[arguments.length - 1]; const a = [...arguments].slice(0, -1);
			 setTimeout(() => done((${expr})(...a)), 0);`,
			...args
		);
	const bench = 'window.__quarvineBench';
	const r = await call(`(n, s) => ${bench}.prepare({ fixtures: n, trusses: 200, selected: s })`, fixtures, selected);
	console.log(
		`${r.fixtures} fixtures under ${r.trusses} trusses (${r.meshes} meshes), ${r.selected} selected, canvas ${r.canvas.join(' x ')}:`
	);
	const frameIdle = await call(`(n) => ${bench}.frames(n)`, 6);
	const pickIdle = await call(`(n) => ${bench}.pick(n)`, 400);
	console.log(row(`pick per pointer move (${pickIdle.hits} hits)`, pickIdle.times));
	const gather = await call(`() => ${bench}.select()`);
	const pickHeld = await call(`(n) => ${bench}.pick(n)`, 400);
	console.log(row(`pick, selection held (${pickHeld.hits} hits)`, pickHeld.times));
	const frameHeld = await call(`(n) => ${bench}.frames(n)`, 6);
	const drag = await call(`(n) => ${bench}.drag(n)`, 100);
	console.log(row('gizmo drag step', drag.step));
	console.log(row('frame, nothing selected', frameIdle));
	console.log(row('frame, selection held', frameHeld));
	console.log(row('frame drawn after a drag step', drag.frame));
	const releaseMs = await call(`() => ${bench}.release()`);
	console.log(`  gather ${ms(gather)}, release ${ms(releaseMs)}, dragged ${drag.moved.toFixed(2)} m`);
	await call(`() => ${bench}.teardown()`);
} finally {
	await app.quit();
	await profile.remove();
}
