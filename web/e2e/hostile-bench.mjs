// Crafted show files and MVR archives through the real page, as a designer opens them:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/hostile-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine; QUARVINE_BENCH_ROUNDS the
// rounds of the fixture ratio, default 3.) The files come from hostileFiles.mjs. For each case: the time
// from the action (opening the show's address, or the "Import MVR" click) to the editor standing ready
// with the plan drawn, and the web process's peak resident memory meanwhile (its high-water mark, reset
// before each case). Then the ratios the goals name, each side measured in the same run and the rounds
// interleaved: 10,000 records nested deep against the same records flat, and 49,999 fixtures through the
// page against the native import of the same file. Last, the web process's resident memory on the shows
// list before and after each of four imports. Figures only.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { loadavg } from 'node:os';
import path from 'node:path';

import { makeProfile, startApp } from './harness.mjs';
import {
	fixturesShow,
	gridSizeShow,
	largeModelMvr,
	manyFixturesMvr,
	nestedGroupsMvr,
	nestedSymbolsMvr
} from './hostileFiles.mjs';
import { button, click, closeToasts, dataFolder, open, sleep, until, useSettings } from './ui.mjs';
import { webProcesses } from './webProcesses.mjs';

const ROUNDS = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 3);
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const status = (pid, key) =>
	Number(new RegExp(`${key}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;

const profile = await makeProfile();
const app = await startApp(profile);
const appPid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
const web = () => webProcesses(appPid);
const resetPeaks = () => web().forEach((pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5'));
const peak = () => Math.max(...web().map((pid) => status(pid, 'VmHWM')));
const resident = () => web().reduce((sum, pid) => sum + status(pid, 'VmRSS'), 0);

try {
	await app.request('POST', '/timeouts', { script: 900000 });
	const root = await dataFolder(app, profile, 'data');
	const data = path.join(root, 'QUARVINE_data');
	await open(app, '/shows');
	await useSettings(app, { dataDirectory: root });
	const files = path.join(profile.root, 'crafted');
	mkdirSync(files, { recursive: true });
	const indexFile = path.join(data, 'shows', 'shows-index.json');
	const entries = [];

	/** Opens a show file through its index entry, as the shows list does; the time to the drawn plan. */
	async function openShow(name, text) {
		const id = `crafted-${entries.length + 1}`;
		const jsonUrl = path.join(data, 'shows', 'json', `${id}.json`);
		writeFileSync(jsonUrl, text);
		const at = '2026-01-01T00:00:00.000Z';
		entries.push({ id, name, description: '', created: at, modified: at, jsonUrl, provider: 'QUARVINE' });
		writeFileSync(indexFile, JSON.stringify({ shows: entries, lastUpdate: 0 }));
		await open(app, '/shows');
		resetPeaks();
		const t0 = Date.now();
		await app.navigate(`quarvine://localhost/shows/${id}`);
		await until(app, `the editor on ${name}`, editorReady, 600000);
		return { ms: Date.now() - t0, peakKiB: peak(), bytes: text.length };
	}

	/** Imports through the shows list's button; the time from the click to the drawn rig. */
	async function importThroughPage(file) {
		await open(app, '/shows');
		await closeToasts(app).catch(() => {});
		await profile.setDialogAnswers({ open: [file] });
		resetPeaks();
		const t0 = Date.now();
		await click(app, await button(app, 'Import MVR'));
		await until(app, 'the editor page', `location.pathname.startsWith('/shows/')`, 60000);
		await until(app, 'the imported rig', editorReady, 600000);
		const ms = Date.now() - t0;
		const peakKiB = peak();
		const notices = await app.execute(
			`return [...document.querySelectorAll('[data-testid=toast-message]')].map((t) => t.textContent.trim());`
		);
		await closeToasts(app).catch(() => {});
		return { ms, peakKiB, notices };
	}

	/** The native import alone, called from the page with its own output folders. */
	async function importNatively(file) {
		const out = path.join(profile.root, `native-${Date.now()}`);
		const r = await app.executeAsync(
			`const [args, done] = arguments;
			const I = window.__QUARVINE_INTERNALS__;
			const id = I.transformCallback(() => {});
			const t0 = performance.now();
			I.invoke('import_mvr', { ...args, onProgress: '__CHANNEL__:' + id })
			  .then((v) => done({ ms: performance.now() - t0, ok: v.success }), (e) => done({ error: String(e) }));`,
			{ filePath: file, gdtfOutputDir: `${out}/gdtf`, mvrOutputDir: `${out}/mvr`, modelsOutputDir: `${out}/models` }
		);
		if (!r.ok) throw new Error(`native import failed: ${JSON.stringify(r)}`);
		return r.ms;
	}

	const line = (name, size, r) =>
		console.log(
			`${name.padEnd(34)} ${size.padStart(8)}: ${(r.ms / 1000).toFixed(1).padStart(6)} s, web process peak ${mib(r.peakKiB)}`
		);

	console.log(
		`load average at the start: ${loadavg()
			.map((l) => l.toFixed(1))
			.join(' ')}`
	);
	for (const [name, text] of [
		['show: grid size 1e6', gridSizeShow('1e6')],
		['show: grid size 1e999', gridSizeShow('1e999')],
		['show: 50,000 records nested deep', fixturesShow(50000, true)]
	]) {
		const r = await openShow(name, text);
		line(name, kb(r.bytes), r);
	}

	const mvrs = {
		'MVR: nested symbols': nestedSymbolsMvr(),
		'MVR: one 64 MiB model': largeModelMvr(),
		'MVR: 10,000 nested groups': nestedGroupsMvr(10000),
		'MVR: 49,999 fixtures': manyFixturesMvr(49999)
	};
	const mvrFile = {};
	for (const [name, bytes] of Object.entries(mvrs)) {
		mvrFile[name] = path.join(files, `${name.replace(/[^a-z0-9]+/gi, '-')}.mvr`);
		await writeFile(mvrFile[name], bytes);
	}
	for (const name of Object.keys(mvrs).slice(0, 3)) {
		const r = await importThroughPage(mvrFile[name]);
		line(name, kb(mvrs[name].length), r);
		if (r.notices.length > 0) console.log(`  notices: ${r.notices.map((n) => n.slice(0, 140)).join(' | ')}`);
	}

	// 10,000 deep against flat, interleaved.
	const deepRatios = [];
	for (let round = 0; round < ROUNDS; round++) {
		const flat = await openShow('show: 10,000 records flat', fixturesShow(10000, false));
		const deep = await openShow('show: 10,000 records nested deep', fixturesShow(10000, true));
		line(`round ${round + 1}: show, 10,000 flat`, kb(flat.bytes), flat);
		line(`round ${round + 1}: show, 10,000 nested deep`, kb(deep.bytes), deep);
		deepRatios.push(deep.ms / flat.ms);
	}
	console.log(`10,000 nested deep / flat: median ${median(deepRatios).toFixed(2)} (goal: at most 1.5)`);

	// 49,999 fixtures through the page against the native import, interleaved.
	const many = mvrFile['MVR: 49,999 fixtures'];
	const pageRatios = [];
	const onList = [];
	await open(app, '/shows');
	await sleep(3000);
	onList.push(resident());
	for (let round = 0; round < Math.max(ROUNDS, 4); round++) {
		const nativeMs = await importNatively(many);
		const page = await importThroughPage(many);
		line(`round ${round + 1}: MVR, 49,999 fixtures`, kb(mvrs['MVR: 49,999 fixtures'].length), page);
		console.log(
			`  native import alone ${(nativeMs / 1000).toFixed(1)} s; page / native ${(page.ms / nativeMs).toFixed(1)}`
		);
		pageRatios.push(page.ms / nativeMs);
		await open(app, '/shows');
		await sleep(3000);
		onList.push(resident());
	}
	console.log(`49,999 fixtures, page / native import: median ${median(pageRatios).toFixed(1)} (goal: at most 5)`);
	console.log(`web process resident on the shows list, before and after each import: ${onList.map(mib).join(', ')}`);
	console.log(
		`load average at the end: ${loadavg()
			.map((l) => l.toFixed(1))
			.join(' ')}`
	);
} finally {
	await app.quit();
	await profile.remove();
}
