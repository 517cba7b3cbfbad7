// Crafted show files in the real window with the real file plugin:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/hostile-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) Each file is written here, a few
// KB to a few MB: grid sizes of 1e6 and 1e999, and 10,000 fixtures nested one in the next against the same
// records flat. Prints the open time (read, parse, restore) and the web process's peak resident memory
// while it opens (its high-water mark, reset before each file), and the deep-to-flat ratio. Figures only.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, startApp } from './harness.mjs';
import { callInPage, openTestPage } from './testPages.mjs';
import { webProcesses } from './webProcesses.mjs';

const T = 'window.__quarvineShows';
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

const T0 = { rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1], userData: {} };
const layer = { id: 'L', parentId: null, name: 'Layer', type: 'MVRLayer', position: [0, 0, 0], ...T0 };
const records = (count, nested) =>
	Array.from({ length: count }, (_, i) => ({
		id: `f${i}`,
		parentId: nested && i > 0 ? `f${i - 1}` : 'L',
		name: `Fixture ${i}`,
		type: 'MVRFixture',
		position: [nested ? 0.01 : (i % 100) * 0.5, 0, nested ? 0 : Math.floor(i / 100) * 0.5],
		...T0
	}));
const show = (extra) => JSON.stringify({ version: 1, objects: [layer], ...extra });

const cases = [
	['grid size 1e6', show({ settings: { gridSize: 1e6 } })],
	['grid size 1e999', show({ settings: { gridSize: 1 } }).replace('"gridSize":1', '"gridSize":1e999')],
	['10,000 flat', show({ objects: [layer, ...records(10000, false)] })],
	['10,000 nested deep', show({ objects: [layer, ...records(10000, true)] })]
];

const profile = await makeProfile();
const app = await startApp(profile);
try {
	await openTestPage(app, profile, 'show-files', `!!${T} && !!${T}.sm`);
	await app.request('POST', '/timeouts', { script: 900000 });
	const [web] = webProcesses(Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim()));
	const dir = path.join(profile.home, 'data', 'QUARVINE_data', 'shows', 'json');
	mkdirSync(dir, { recursive: true });
	const times = {};
	for (const [name, text] of cases) {
		const file = path.join(dir, `${name.replace(/[^a-z0-9]+/gi, '-')}.json`);
		writeFileSync(file, text);
		resetPeak(web);
		const open = await callInPage(app, `(p) => ${T}.timedOpen(p)`, file);
		times[name] = open.totalMs;
		console.log(
			`${name.padEnd(20)} ${(text.length / 1024).toFixed(0).padStart(6)} KB: ${open.totalMs.toFixed(0).padStart(6)} ms (restore ${open.restoreMs.toFixed(0)} ms), ${open.objects} objects, ${open.problems} problems; web process peak ${mib(peakKiB(web))}`
		);
	}
	console.log(`nested deep / flat: ${(times['10,000 nested deep'] / times['10,000 flat']).toFixed(2)}`);
} finally {
	await app.quit();
	await profile.remove();
}
