// Picking and gizmo-drag times of the editor engine in the real window (1200 x 800, Xvfb, Mesa llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/editing-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// With 2,000 stand-in fixtures hung under 200 trusses and 1,000 of them selected, prints the time of one
// pointer move (the event and the frame's ray cast with the hover pick) with nothing and with the
// selection held, the time of one gizmo drag step on the held selection (the move, the change handling,
// the selection box) and of the frame drawn after it, and the times to gather and release the
// selection. Prints figures only.
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const fixtures = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const selected = Number(process.env.QUARVINE_BENCH_SELECTED ?? 1000);
const ms = (x) => `${x.toFixed(2)} ms`;
const row = (label, f) =>
	`  ${label.padEnd(34)} median ${ms(f.median).padStart(9)}  p95 ${ms(f.p95).padStart(9)}  max ${ms(f.max).padStart(9)}`;

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'editing-bench', '!!window.__quarvineBench');
	await app.request('POST', '/timeouts', { script: 900000 });
	const r = await app.executeAsync(
		`const [n, s, done] = arguments; setTimeout(() => done(window.__quarvineBench.run({ fixtures: n, trusses: 200, selected: s })), 0);`,
		fixtures,
		selected
	);
	console.log(
		`${r.fixtures} fixtures under ${r.trusses} trusses (${r.meshes} meshes), ${r.selected} selected, canvas ${r.canvas.join(' x ')}:`
	);
	console.log(row(`pick per pointer move (${r.pickIdle.hits} hits)`, r.pickIdle.times));
	console.log(row(`pick, selection held (${r.pickHeld.hits} hits)`, r.pickHeld.times));
	console.log(row('gizmo drag step', r.drag.step));
	console.log(row('frame drawn after a drag step', r.drag.frame));
	console.log(`  gather ${ms(r.gather)}, release ${ms(r.release)}, dragged ${r.drag.moved.toFixed(2)} m`);
} finally {
	await app.quit();
	await profile.remove();
}
