// Crafted show files and MVR archives through the real page, as a designer opens them:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/hostile-bench.mjs
// QUARVINE_APP_BINARY names the executable (default build/e2e/quarvine). With QUARVINE_BASE_BINARY set
// to an earlier build, every case runs on both, one after the other (which goes first alternates from
// case to case), so the two columns share the machine's load. QUARVINE_BENCH_ROUNDS gives the rounds of
// the ratios (default 3), QUARVINE_BENCH_CASES a pattern that picks cases by name, and
// QUARVINE_BENCH_CASE_LIMIT the seconds a case may take before it is given up (default 300).
//
// The files come from hostileFiles.mjs. For each case: the time from the action (opening the show's
// address, or the "Import MVR" click) to the editor standing ready with the plan drawn and its models
// attached (for a technical file, also from opening its drawer to its pages drawn), the web process's
// peak resident memory meanwhile (its high-water mark, reset before each case), and the longest gap
// between two of the page's frames once the editor page had loaded (a stall of the page's thread).
// Then the ratios the goals name, each side measured in the same run with the rounds interleaved:
// 10,000 records nested deep against the same records flat, and 49,999 fixtures through the page
// against the native import of the same file. Last, the web process's resident memory on the shows
// list before and after each of four imports. Figures only.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { loadavg } from 'node:os';
import path from 'node:path';

import { APP, BOUND_SCALE, makeProfile, startApp } from './harness.mjs';
import {
	fixturesShow,
	gridSizeShow,
	largeFixtureModelMvr,
	largeModelMvr,
	longParagraphShow,
	manyFixturesMvr,
	manyPagesShow,
	manyParagraphsShow,
	manyPartsShow,
	manyPartsTypeMvr,
	nestedGroupsMvr,
	nestedSymbolsMvr,
	sharedModelMvr
} from './hostileFiles.mjs';
import {
	button,
	click,
	closeToasts,
	dataFolder,
	importedModelsLoaded,
	open,
	sleep,
	until,
	useSettings
} from './ui.mjs';
import { webProcesses } from './webProcesses.mjs';

const ROUNDS = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 3);
const PICK = new RegExp(process.env.QUARVINE_BENCH_CASES ?? '.', 'i');
const CASE_LIMIT_MS = Number(process.env.QUARVINE_BENCH_CASE_LIMIT ?? 300) * 1000;
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const planDrawn = `${editorReady} && ${importedModelsLoaded}`;
const status = (pid, key) =>
	Number(new RegExp(`${key}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;
const load = () =>
	loadavg()
		.map((l) => l.toFixed(1))
		.join(' ');

// The longest gap between two frames from now on; `__stallStop` ends the count.
const STALL_START = `window.__stall = { longest: 0, stop: false }; let last = performance.now();
	const tick = (now) => { window.__stall.longest = Math.max(window.__stall.longest, now - last); last = now;
		if (!window.__stall.stop) requestAnimationFrame(tick); };
	requestAnimationFrame(tick);`;
const STALL_READ = `const s = window.__stall; if (!s) return null; s.stop = true; return s.longest;`;
// Every notice raised since the page loaded (the end-to-end build logs them) and those shown now.
const NOTICES = `return [...new Set([...(globalThis.__quarvineToastLog || []),
	...[...document.querySelectorAll('[data-testid=toast-message]')].map((t) => t.textContent.trim())])];`;

class TimedOut extends Error {}

/** One build under test: its own profile, application and data folder. */
async function startBuild(label, binary) {
	const profile = await makeProfile();
	profile.env.QUARVINE_E2E_APP = binary;
	const side = { label, binary, profile, entries: [] };
	side.start = async () => {
		side.app = await startApp(profile);
		side.pid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
		await side.app.request('POST', '/timeouts', { script: 900000 });
		const root = await dataFolder(side.app, profile, 'data');
		side.data = path.join(root, 'QUARVINE_data');
		await open(side.app, '/shows');
		await useSettings(side.app, { dataDirectory: root });
	};
	await side.start();
	side.files = path.join(side.data, 'crafted');
	mkdirSync(side.files, { recursive: true });
	return side;
}

const web = (side) => webProcesses(side.pid);
const resetPeaks = (side) => web(side).forEach((pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5'));
const peak = (side) => Math.max(...web(side).map((pid) => status(pid, 'VmHWM')));
const resident = (side) => web(side).reduce((sum, pid) => sum + status(pid, 'VmRSS'), 0);

/** `until` bounded by the case's limit: a build that never gets there is given up, not waited for. */
async function within(side, what, script, deadline) {
	const left = deadline - Date.now();
	if (left <= 0) throw new TimedOut(what);
	try {
		// `until` stretches its bound by the harness's factor; the case's limit is what counts here.
		return await until(side.app, what, script, left / BOUND_SCALE);
	} catch (error) {
		if (Date.now() >= deadline) throw new TimedOut(what);
		throw error;
	}
}

/** Waits for the editor page's document, then starts counting its frame gaps. */
async function countStallsOnEditor(side, deadline) {
	await within(
		side,
		'the editor page',
		`location.pathname.startsWith('/shows/') && document.readyState === 'complete'`,
		deadline
	);
	await side.app.execute(STALL_START);
}

/** Opens a show file through its index entry, as the shows list does. */
async function openShow(side, name, text, deadline, done = planDrawn) {
	const id = `crafted-${side.entries.length + 1}`;
	const jsonUrl = path.join(side.data, 'shows', 'json', `${id}.json`);
	writeFileSync(jsonUrl, text);
	const at = '2026-01-01T00:00:00.000Z';
	side.entries.push({ id, name, description: '', created: at, modified: at, jsonUrl, provider: 'QUARVINE' });
	writeFileSync(
		path.join(side.data, 'shows', 'shows-index.json'),
		JSON.stringify({ shows: side.entries, lastUpdate: 0 })
	);
	await open(side.app, '/shows');
	resetPeaks(side);
	const t0 = Date.now();
	await side.app.navigate(`quarvine://localhost/shows/${id}`);
	await countStallsOnEditor(side, deadline);
	await within(side, `the editor on ${name}`, done, deadline);
	return { ms: Date.now() - t0, bytes: text.length };
}

/** Imports through the shows list's button; the time from the click to the drawn rig. */
async function importThroughPage(side, file, deadline) {
	await open(side.app, '/shows');
	await closeToasts(side.app).catch(() => {});
	await side.profile.setDialogAnswers({ open: [file] });
	resetPeaks(side);
	const t0 = Date.now();
	await click(side.app, await button(side.app, 'Import MVR'));
	await countStallsOnEditor(side, deadline);
	await within(side, 'the imported rig', planDrawn, deadline);
	return { ms: Date.now() - t0 };
}

/** Opens the technical-file drawer of the open show; the time until its pages stand drawn. */
async function openTechnicalFile(side, deadline) {
	await side.app.execute(STALL_START);
	const t0 = Date.now();
	// An earlier build keeps its drawers on the editor itself.
	await side.app.execute(`(${E}.editor.drawers ?? ${E}.editor).toggleDrawer('technical-file');`);
	await within(
		side,
		'the technical file drawn',
		`(() => {
			let file; ${E}.technicalFileStore.subscribe((v) => (file = v))();
			const pages = Array.isArray(file?.pages) ? file.pages.length : 0;
			return !!document.querySelector('[data-testid=technical-file-editor]') &&
				document.querySelectorAll('[data-page-number]').length === pages;
		})()`,
		deadline
	);
	await side.app.executeAsync(
		'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));'
	);
	return Date.now() - t0;
}

/** The native import alone, called from the page with its own output folders. */
async function importNatively(side, file) {
	const out = path.join(side.data, `native-${Date.now()}`);
	const r = await side.app.executeAsync(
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

// ---- the cases ----

const showCase = (name, make) => ({
	name,
	size: () => make().length,
	run: (side, deadline) => openShow(side, name, make(), deadline)
});
const techfileCase = (name, make) => ({
	name,
	size: () => make().length,
	run: async (side, deadline) => {
		const opened = await openShow(side, name, make(), deadline);
		const viewMs = await openTechnicalFile(side, deadline);
		return {
			...opened,
			ms: opened.ms + viewMs,
			detail: `open ${(opened.ms / 1000).toFixed(1)} s, view ${(viewMs / 1000).toFixed(1)} s`
		};
	}
});
const mvrCase = (name, make) => {
	let bytes;
	const content = () => (bytes ??= make());
	return {
		name,
		size: () => content().length,
		run: async (side, deadline) => {
			const file = path.join(side.files, `${name.replace(/[^a-z0-9]+/gi, '-')}.mvr`);
			await writeFile(file, content());
			return importThroughPage(side, file, deadline);
		}
	};
};

const CASES = [
	showCase('show: grid size 1e999', () => gridSizeShow('1e999')),
	showCase('show: 50,000 records nested deep', () => fixturesShow(50000, true)),
	showCase('show: 25,000 model parts', () => manyPartsShow(25000)),
	techfileCase('techfile: one page of one short paragraph (the floor)', () => longParagraphShow(20)),
	techfileCase('techfile: a paragraph of 60,000 runs', () => longParagraphShow(60000)),
	techfileCase('techfile: 8,000 pages', () => manyPagesShow(8000)),
	techfileCase('techfile: 15,000 paragraphs', () => manyParagraphsShow(15000)),
	mvrCase('MVR: nested symbols', () => nestedSymbolsMvr()),
	mvrCase('MVR: nested symbols, 2 x 16 deep', () => nestedSymbolsMvr({ levels: 16, fan: 2, objects: 20 })),
	mvrCase('MVR: one 64 MiB model', () => largeModelMvr()),
	mvrCase('MVR: fixture type with a 63 MiB model', () => largeFixtureModelMvr()),
	mvrCase('MVR: 2,000 objects, one sound model (the floor)', () => sharedModelMvr(2000, { damaged: false })),
	mvrCase('MVR: 2,000 objects, one damaged model', () => sharedModelMvr(2000)),
	mvrCase('MVR: 2,000 fixtures of a 20,000-part type', () => manyPartsTypeMvr(2000)),
	mvrCase('MVR: 10,000 nested groups', () => nestedGroupsMvr(10000)),
	mvrCase('MVR: 49,999 fixtures', () => manyFixturesMvr(49999))
].filter((c) => PICK.test(c.name));

/** One case on one build; a case that runs past its limit restarts the application. */
async function runCase(side, c) {
	const deadline = Date.now() + CASE_LIMIT_MS;
	try {
		const r = await c.run(side, deadline);
		const stall = await side.app.execute(STALL_READ);
		const notices = await side.app.execute(NOTICES);
		await closeToasts(side.app).catch(() => {});
		return { ...r, peakKiB: peak(side), stall, notices };
	} catch (error) {
		if (!(error instanceof TimedOut)) throw error;
		const peakKiB = peak(side);
		await side.app.quit();
		await side.start();
		return { timedOut: true, ms: CASE_LIMIT_MS, peakKiB, stall: null, notices: [] };
	}
}

const figure = (r) =>
	r.timedOut
		? `more than ${(CASE_LIMIT_MS / 1000).toFixed(0)} s (given up), peak ${mib(r.peakKiB)}`
		: `${(r.ms / 1000).toFixed(1).padStart(6)} s, peak ${mib(r.peakKiB).padStart(8)}, longest stall ${(r.stall / 1000).toFixed(2)} s` +
			(r.detail ? ` (${r.detail})` : '');

const sides = [];
try {
	console.log(`load average at the start: ${load()}`);
	if (process.env.QUARVINE_BASE_BINARY) sides.push(await startBuild('old', process.env.QUARVINE_BASE_BINARY));
	sides.push(await startBuild(process.env.QUARVINE_BASE_BINARY ? 'new' : 'this', APP));

	for (const [index, c] of CASES.entries()) {
		console.log(`${c.name} (${kb(c.size())}):`);
		const order = index % 2 === 0 ? sides : [...sides].reverse();
		const results = {};
		for (const side of order) results[side.label] = await runCase(side, c);
		for (const side of sides) {
			const r = results[side.label];
			console.log(`  ${side.label.padEnd(4)} ${figure(r)}`);
			if (r.notices.length > 0) console.log(`       notices: ${r.notices.map((n) => n.slice(0, 160)).join(' | ')}`);
		}
	}

	if (PICK.test('ratios')) {
		// 10,000 deep against flat, interleaved.
		for (const side of sides) {
			const deepRatios = [];
			for (let round = 0; round < ROUNDS; round++) {
				const deadline = Date.now() + CASE_LIMIT_MS;
				const flat = await openShow(side, 'show: 10,000 records flat', fixturesShow(10000, false), deadline);
				const deep = await openShow(side, 'show: 10,000 records nested deep', fixturesShow(10000, true), deadline);
				deepRatios.push(deep.ms / flat.ms);
			}
			console.log(
				`${side.label}: 10,000 nested deep / flat: median ${median(deepRatios).toFixed(2)} (goal: at most 1.5)`
			);
		}

		// 49,999 fixtures through the page against the native import, the sides and builds interleaved.
		const bytes = manyFixturesMvr(49999);
		const ratios = Object.fromEntries(sides.map((s) => [s.label, []]));
		const onList = Object.fromEntries(sides.map((s) => [s.label, []]));
		for (const side of sides) {
			side.many = path.join(side.files, 'many-fixtures.mvr');
			await writeFile(side.many, bytes);
			await open(side.app, '/shows');
			await sleep(3000);
			onList[side.label].push(resident(side));
		}
		for (let round = 0; round < Math.max(ROUNDS, 4); round++) {
			for (const side of round % 2 === 0 ? sides : [...sides].reverse()) {
				const nativeMs = await importNatively(side, side.many);
				const page = await importThroughPage(side, side.many, Date.now() + CASE_LIMIT_MS);
				console.log(
					`round ${round + 1}, ${side.label}: 49,999 fixtures through the page ${(page.ms / 1000).toFixed(1)} s, ` +
						`native import alone ${(nativeMs / 1000).toFixed(2)} s; page / native ${(page.ms / nativeMs).toFixed(1)}`
				);
				ratios[side.label].push(page.ms / nativeMs);
				await closeToasts(side.app).catch(() => {});
				await open(side.app, '/shows');
				await sleep(3000);
				onList[side.label].push(resident(side));
			}
		}
		for (const side of sides) {
			console.log(
				`${side.label}: 49,999 fixtures, page / native import: median ${median(ratios[side.label]).toFixed(1)} (goal: at most 5)`
			);
			console.log(
				`${side.label}: web process resident on the shows list, before and after each import: ${onList[side.label].map(mib).join(', ')}`
			);
		}
	}
	console.log(`load average at the end: ${load()}`);
} finally {
	for (const side of sides) {
		await side.app?.quit();
		await side.profile.remove();
	}
}
