// Auto-patch and renumbering times of the DMX patch in the real window (Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/patch-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// 2,000 fixtures of 20 channels auto-patched over 80 universes and then renumbered, median of five runs,
// against the floor: one walk of the plan writing every address and ID directly. Prints figures only.
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const count = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'patch-rigging', '!!window.__quarvinePatch');
	await app.request('POST', '/timeouts', { script: 300000 });
	const r = await app.executeAsync(
		`const [n, done] = arguments; setTimeout(() => done(window.__quarvinePatch.bench(n, 20, 5)), 0);`,
		count
	);
	console.log(`${r.count} fixtures of ${r.channels} channels, ${r.universes} universes (median of 5 runs):`);
	console.log(
		`  auto-patch   ${r.autoPatch.toFixed(1).padStart(8)} ms  (${(r.autoPatch / r.floor).toFixed(1)}x the floor)`
	);
	console.log(
		`  renumbering  ${r.renumber.toFixed(1).padStart(8)} ms  (${(r.renumber / r.floor).toFixed(1)}x the floor)`
	);
	console.log(`  floor        ${r.floor.toFixed(2).padStart(8)} ms  (one direct write pass)`);
} finally {
	await app.quit();
	await profile.remove();
}
