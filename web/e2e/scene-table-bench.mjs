// Script time of the Scene Hierarchy table on a plan of 5,000 fixtures in 10 layers, in the real window:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/scene-table-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// For a change (markDirty) up to the table's drawn update, a sort by name and by patch, a search
// keystroke and a bulk entry over 500 rows, rounds alternate the work without the table (the floor: the
// engine's own work) and with it, each on a settled page with the table already shown; printed are the
// medians of the script time of both, of the per-round difference (the table's share, to stay under one
// 60 Hz frame of 16 ms) and of the per-round ratio, and apart the style and layout the table adds to that
// frame. Then the table's row count in the page at 5,000 and at 500 objects, which stays bounded.
// Prints figures only.
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const objects = Number(process.env.QUARVINE_BENCH_OBJECTS ?? 5000);
const rounds = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 15);
const ms = (x) => `${x.toFixed(2)} ms`.padStart(10);

async function run(count) {
	const profile = await makeProfile();
	const app = await startApp(profile);
	try {
		await openTestPage(app, profile, 'scene-table-bench', '!!window.__quarvineBench');
		await app.request('POST', '/timeouts', { script: 900000 });
		const call = (expr, ...args) =>
			app.executeAsync(
				`const done = arguments[arguments.length - 1]; const a = [...arguments].slice(0, -1);
				 setTimeout(() => Promise.resolve((${expr})(...a)).then(done, (e) => done({ error: String(e && e.stack || e) })), 0);`,
				...args
			);
		await call(`(n) => window.__quarvineBench.prepare(n, 10)`, count);
		const rows = await call(`() => window.__quarvineBench.domRows()`);
		const clock = await call(`() => window.__quarvineBench.clockStep()`);
		const figures = {};
		if (count === objects)
			for (const name of ['change', 'sort-name', 'sort-patch', 'search', 'bulk', 'change-sorted'])
				figures[name] = await call(`(n, r) => window.__quarvineBench.measure(n, r)`, name, rounds);
		for (const f of Object.values(figures)) if (f.error) throw new Error(f.error);
		return { rows, clock, figures };
	} finally {
		await app.quit();
		await profile.remove();
	}
}

const big = await run(objects);
console.log(`${objects} fixtures in 10 layers, ${rounds} rounds (median), clock step ${big.clock} ms:`);
console.log(
	`  ${'operation'.padEnd(28)} ${'floor'.padStart(10)} ${'with table'.padStart(10)} ${'table share'.padStart(11)}  ratio  ${'layout added'.padStart(12)}`
);
const labels = {
	change: 'change to drawn update',
	'sort-name': 'sort by name',
	'sort-patch': 'sort by patch',
	search: 'search keystroke',
	bulk: 'bulk entry over 500 rows',
	'change-sorted': 'change, sorted by name'
};
for (const [name, f] of Object.entries(big.figures))
	console.log(
		`  ${labels[name].padEnd(28)} ${ms(f.floor)} ${ms(f.table)} ${ms(f.added).padStart(11)}  ${f.ratio.toFixed(2)}x ${ms(f.layout).padStart(12)}`
	);
const small = await run(500);
console.log(`  table rows in the page: ${big.rows} at ${objects} objects, ${small.rows} at 500 objects`);
