// Loading and drawing a plan of real fixture types in the real window (1200 x 800, Xvfb, llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/gdtf-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) Needs ../shared/testdata/gdtf.
// Load: 2,000 fixtures of 10 types restored from a show document; prints the time from the restore to
// the last model placed, the parse_gdtf_file and read_gdtf_file calls, and the peak memory of the web
// process. Draw: orbit frame times of that plan against one merged mesh of the same triangles, drawn on both
// sides as the fixture materials are (the goal's floor) and on one side.
// Prints figures only.
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, startApp } from './harness.mjs';
import { CORPUS, REAL_TYPES } from './realTypes.mjs';
import { openTestPage, pickFiles } from './testPages.mjs';
import { appWebProcesses, memoryKb } from './webProcesses.mjs';

if (!existsSync(CORPUS)) {
	console.log(`skipped: no fixture corpus at ${CORPUS}`);
	process.exit(0);
}
const total = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 2000);
const per = Math.round(total / REAL_TYPES.length);

const ms = (x) => `${x.toFixed(1)} ms`;
const row = (label, f) =>
	`  ${label.padEnd(26)} median ${ms(f.median).padStart(9)}  p95 ${ms(f.p95).padStart(9)}  ` +
	`${String(f.calls).padStart(5)} draw calls  ${String(f.triangles).padStart(9)} triangles`;

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'gdtf-fixtures', '!!window.__quarvineGdtf');
	await app.request('POST', '/timeouts', { script: 900000 });
	// Only this application's web process counts; its high-water mark is reset so the peak is the load's.
	const web = appWebProcesses(profile);
	for (const pid of web) writeFileSync(`/proc/${pid}/clear_refs`, '5');
	const before = memoryKb(web, 'VmRSS');
	const types = REAL_TYPES.map((f) => ({ path: path.join(CORPUS, f), count: per }));
	await pickFiles(
		app,
		profile,
		types.map((t) => t.path)
	);
	const r = await app.executeAsync(
		`const [types, done] = arguments; window.__quarvineGdtf.restorePlan(types, 1, 50).then((r) => done({ ms: r.ms, calls: r.calls, problems: r.problems, fixtures: r.fixtures.length, withModel: r.fixtures.filter((f) => !f.placeholder).length }), (e) => done({ error: String(e) }));`,
		types
	);
	if (r.error) throw new Error(r.error);
	const peak = memoryKb(web, 'VmHWM');
	console.log(`load: ${r.fixtures} fixtures of ${REAL_TYPES.length} types (${r.withModel} with their model)`);
	console.log(`  restore to last model placed: ${ms(r.ms)}`);
	console.log(
		`  native calls: parse_gdtf_file ${r.calls.parse}, read_gdtf_file ${r.calls.read}, ` +
			`extract_gdtf_resources ${r.calls.list}, read_primitive_model ${r.calls.primitive}`
	);
	console.log(
		`  peak memory of the web process: ${(peak / 1024).toFixed(0)} MB (before the load ${(before / 1024).toFixed(0)} MB)`
	);
	if (r.problems.length) console.log(`  problems: ${r.problems.slice(0, 3).join('; ')}`);

	const d = await app.executeAsync(
		`const done = arguments[0]; setTimeout(() => done(window.__quarvineGdtf.drawBench(40)), 0);`
	);
	console.log(`draw (canvas ${d.canvas.join(' x ')}):`);
	console.log(row('plan', d.plan));
	console.log(row('merged mesh, both sides', d.floorDoubleSided));
	console.log(row('merged mesh, one side', d.floor));
	// Fixture materials are drawn on both sides (the lighting set-up of every GDTF model), so the goal is
	// against the floor that draws both sides too; the one-sided floor shows what that choice costs.
	console.log(
		`  plan / floor (both sides): median ${(d.plan.median / d.floorDoubleSided.median).toFixed(2)}x, ` +
			`p95 ${(d.plan.p95 / d.floorDoubleSided.p95).toFixed(2)}x; ` +
			`${d.batches.batches} instanced draws stand for ${d.batches.batchedMeshes} meshes`
	);
	console.log(
		`  plan / one-sided floor: median ${(d.plan.median / d.floor.median).toFixed(2)}x, p95 ${(d.plan.p95 / d.floor.p95).toFixed(2)}x`
	);
	const s = await app.executeAsync(
		`const done = arguments[0]; setTimeout(() => done(window.__quarvineGdtf.drawBench(40, true)), 0);`
	);
	console.log(row('plan, back faces culled', s.plan));
	console.log(`  culled / one-sided floor: median ${(s.plan.median / s.floor.median).toFixed(2)}x`);
} finally {
	await app.quit();
	await profile.remove();
}
