// Frame times of the editor engine in the real window (1200 x 800, Xvfb, Mesa llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/engine-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// For 500, 2,000 and 5,000 stand-in fixtures hung under 200 trusses, prints the median and 95th-percentile
// time of a frame while the camera orbits (each frame waited for with a one-pixel read), the draw calls
// and triangles; the same without the draw batcher; and one merged mesh of the same triangles, the
// renderer's floor on this machine, beside the same triangles in two merged meshes with the plan's looks
// (opaque, and the see-through truss panels drawn on both sides). Prints figures only.
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const counts = (process.env.QUARVINE_BENCH_FIXTURES ?? '500,2000,5000').split(',').map(Number);
const ms = (x) => `${x.toFixed(1)} ms`;
const row = (label, f) =>
	`  ${label.padEnd(26)} median ${ms(f.median).padStart(9)}  p95 ${ms(f.p95).padStart(9)}  ` +
	`${String(f.calls).padStart(5)} draw calls  ${String(f.triangles).padStart(8)} triangles`;

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'engine-bench', '!!window.__quarvineBench');
	// A rig of thousands drawn without batching takes a while.
	await app.request('POST', '/timeouts', { script: 900000 });
	for (const fixtures of counts) {
		const r = await app.executeAsync(
			`const [n, done] = arguments; setTimeout(() => done(window.__quarvineBench.run({ fixtures: n, trusses: 200 })), 0);`,
			fixtures
		);
		console.log(`${fixtures} fixtures, ${r.trusses} trusses (canvas ${r.canvas.join(' x ')}):`);
		console.log(row('plan (batched)', r.plan));
		console.log(row('plan, batcher off', r.unbatched));
		console.log(row('one merged mesh (floor)', r.floor));
		console.log(row("merged, the plan's looks", r.floorLooks));
		console.log(
			`  plan / floor: median ${(r.plan.median / r.floor.median).toFixed(2)}x, p95 ${(r.plan.p95 / r.floor.p95).toFixed(2)}x; ` +
				`${r.batches.batches} instanced draws stand for ${r.batches.batchedMeshes} meshes`
		);
		console.log(
			`  plan / merged with the plan's looks: median ${(r.plan.median / r.floorLooks.median).toFixed(2)}x, ` +
				`p95 ${(r.plan.p95 / r.floorLooks.p95).toFixed(2)}x`
		);
	}
} finally {
	await app.quit();
	await profile.remove();
}
