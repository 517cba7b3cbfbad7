// How fast a show opens in the real window (1200 x 800, Xvfb, llvmpipe), through the pages a designer uses:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/first-use-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) The real shows are the two largest
// MVR files of ../shared/testdata/mvr.
// - Reopen against import: the festival stage of syntheticMvr.mjs, the two largest real shows and a synthetic
//   5,000-fixture plan, each imported through the shows list, saved, and opened again by its name in the list,
//   beside an empty show opened the same way, interleaved (import, empty show, reopen, and again), each timed
//   from the user's action to the editor ready with every model of the plan loaded; the medians of the
//   per-round ratios: reopen / import and the show / the empty show.
// - The 5,000-fixture import through the shows list: the longest gap between two frames of the page from
//   the click on "Import MVR" (from the editor page's load, should it load apart) to a second after its
//   report appears, with a cold shader cache (a new profile: the software
//   GL's cache is empty) and with a warm one (the same profile started again), interleaved by round.
// - Idle: the editor with a 2,000-fixture plan imported through the shows list (its fixture file a stand-in,
//   so every fixture is a placeholder; speed-bench measures the idle engine with 2,000 real fixtures) left
//   alone; the CPU of the application's processes as a share of one core, and the frames drawn meanwhile.
// - 200 fixtures of ten real types of ../shared/testdata/gdtf, their files packed into the MVR, imported through
//   the shows list: the longest frame gap as above, cold and warm, and the frames drawn under "Building geometry".
// Both imports print beside them their floor: the same import of a one-fixture MVR in the same profile, warm.
// - Memory across shows: the web process's resident size on the fresh shows list (the floor), and after
//   each of four shows (the festival stage of syntheticMvr.mjs with dense trusses and roof, and the MVR
//   files of ../shared/testdata/mvr) was imported through the shows list and left by the File menu's Exit.
// QUARVINE_BENCH_SHOWS=N imports and leaves N shows, the four in turn. QUARVINE_BASE_BINARY names an earlier
// build to run beside this one in the reopen rounds (interleaved, with both builds' figures).
// QUARVINE_BENCH_MATCH=REGEX keeps the reopen rounds to the shows whose file name matches.
// QUARVINE_BENCH_ONLY=idle|reopen|gaps|real|memory runs one part; QUARVINE_BENCH_VERBOSE=1 lists every gap
// over 100 ms and, for the memory rows, the web process's largest mappings.
// Prints figures only.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { loadavg } from 'node:os';
import path from 'node:path';

import { storedZip } from './archives.mjs';
import { makeProfile, startApp } from './harness.mjs';
import { CORPUS, REAL_TYPES, sharedShows, writeFestivalMvr } from './realTypes.mjs';
import { sceneXml } from './syntheticMvr.mjs';
import { cpuTicks, memoryKb, residentByMapping, webProcesses } from './webProcesses.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	importedModelsLoaded,
	open,
	pointerClick,
	settleScaleCheck,
	sleep,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const ROUNDS = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
// Every model the plan draws has loaded (or failed): scene objects and trusses, whole or in parts.
const modelsLoaded = importedModelsLoaded;

/** Waits for a condition with a short poll, so the time it reports is close to when it became true. */
async function quickly(app, what, script, timeoutMs = 300000) {
	const deadline = Date.now() + timeoutMs;
	while (Date.now() < deadline) {
		if (await app.execute(`return (${script});`).catch(() => false)) return;
		await sleep(20);
	}
	throw new Error(`timed out waiting for ${what}`);
}

async function readyApp(profile) {
	const app = await startApp(profile);
	const root = await dataFolder(app, profile, 'data');
	await open(app, '/shows');
	await useSettings(app, { dataDirectory: root });
	await open(app, '/shows');
	return { app, root };
}

// ---- reopen against import ----
/** Writes `name` into `folder`: an MVR of `count` fixtures whose fixture file is a stand-in; answers its path. */
async function writeStandInRig(folder, name, count) {
	const file = path.join(folder, name);
	await writeFile(
		file,
		storedZip([
			{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(count), 'utf8') },
			{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
		])
	);
	return file;
}

/** An empty show (one layer) in the shows list, named `name`: the floor of opening a show. */
function addEmptyShow(root, name) {
	const data = path.join(root, 'QUARVINE_data', 'shows');
	const jsonUrl = path.join(data, 'json', 'empty-floor.json');
	const layer = { id: 'L', parentId: null, name: 'Layer', type: 'MVRLayer', position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1], userData: {} }; // prettier-ignore
	writeFileSync(jsonUrl, JSON.stringify({ version: '1.0', name, objects: [layer] }));
	const indexFile = path.join(data, 'shows-index.json');
	const index = existsSync(indexFile) ? JSON.parse(readFileSync(indexFile, 'utf8')) : { shows: [], lastUpdate: 0 };
	const at = '2026-01-01T00:00:00.000Z';
	index.shows.push({
		id: 'empty-floor',
		name,
		description: '',
		created: at,
		modified: at,
		jsonUrl,
		provider: 'QUARVINE'
	});
	writeFileSync(indexFile, JSON.stringify(index));
	return 'empty-floor';
}

/** One build's application with its data folder and the empty show, for the reopen rounds. */
async function reopenSide(label, binary) {
	const profile = await makeProfile();
	if (binary) profile.env.QUARVINE_E2E_APP = binary;
	const { app, root } = await readyApp(profile);
	return { label, profile, app, root, empty: addEmptyShow(root, 'Empty floor') };
}

/** From the click on the show's name in the list to the editor ready with every model loaded. */
async function openFromList(app, id) {
	await open(app, '/shows');
	const link = await css(app, `a[href="/shows/${id}"]`);
	const t0 = Date.now();
	await click(app, link);
	await quickly(app, 'the show drawn', `${editorReady} && ${modelsLoaded}`);
	return Date.now() - t0;
}

/** One round on one build: the import, the empty show, the saved show opened again by its name in the list. */
async function reopenRound(side, file, r) {
	const { app, profile, root } = side;
	await open(app, '/shows');
	await profile.setDialogAnswers({ open: [file] });
	const t0 = Date.now();
	await click(app, await button(app, 'Import MVR'));
	await quickly(app, 'the import', `${editorReady} && ${modelsLoaded}`);
	const imported = Date.now() - t0;
	await untilToast(app, /^MVR imported — /, 120000);
	const id = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
	const showFile = path.join(root, 'QUARVINE_data', 'shows', 'json', `bench-${r}-${path.basename(file, '.mvr')}.json`);
	await profile.setDialogAnswers({ save: [showFile] });
	await app.execute('window.__quarvineEditor.editor.saving.handleSave();');
	await untilToast(app, 'Show saved', 60000);
	await closeToasts(app);
	const floor = await openFromList(app, side.empty);
	// Opened as a designer opens it: its name in the shows list, as the import started from its button.
	const reopened = await openFromList(app, id);
	// The last round's reopened show, as the designer sees it: its saved view, the overlay gone.
	if (r === ROUNDS) {
		await calm(app);
		await app.screenshot(`first-use-reopened-${path.basename(file, '.mvr')}${side.label ? `-${side.label}` : ''}`);
	}
	return { imported, reopened, floor };
}

// With QUARVINE_BASE_BINARY naming an earlier build, both builds run each round, one after the other
// (which goes first alternates by round), so the two columns share the machine's load.
async function reopenAgainstImport() {
	const work = await makeProfile();
	const festival = await writeFestivalMvr(work.home).catch(() => null);
	const synthetic = await writeStandInRig(work.home, 'Synthetic 5000.mvr', 5000);
	const match = process.env.QUARVINE_BENCH_MATCH ? new RegExp(process.env.QUARVINE_BENCH_MATCH, 'i') : null;
	const shows = [...(festival ? [festival.file] : []), ...sharedShows().slice(0, 2), synthetic].filter(
		(file) => !match || match.test(path.basename(file))
	);
	if (!festival) console.log(`festival stage: skipped, no fixture files in ${CORPUS}`);
	const base = process.env.QUARVINE_BASE_BINARY;
	const sides = [];
	console.log(
		`load average at the start: ${loadavg()
			.map((l) => l.toFixed(1))
			.join(' ')}`
	);
	try {
		if (base) sides.push(await reopenSide('before', base));
		sides.push(await reopenSide(base ? 'after' : '', undefined));
		for (const file of shows) {
			const rounds = sides.map(() => []);
			// One round first, untimed: the fixture files' first extraction and the models' first load.
			// Then each round: the import, the empty show, the saved show opened again (A B A B).
			for (let r = 0; r <= ROUNDS; r++) {
				const order = r % 2 === 0 ? sides.map((_, i) => i) : sides.map((_, i) => i).reverse();
				for (const i of order) {
					const round = await reopenRound(sides[i], file, r);
					if (r > 0) rounds[i].push(round);
				}
			}
			const fixtures = await sides[0].app.execute(
				'let n = 0; window.__quarvineEditor.engine().traverse((o) => { if (o.type === "MVRFixture") n++; }); return n;'
			);
			sides.forEach((side, i) => {
				const mine = rounds[i];
				const last = mine.at(-1);
				console.log(
					`${side.label ? `${side.label}: ` : ''}${path.basename(file)} (${fixtures} fixtures), medians over ${mine.length} rounds: ` +
						`click in the shows list to the show drawn / an empty show ${median(mine.map((x) => x.reopened / x.floor)).toFixed(2)}x (goal at most 2x); ` +
						`reopen / import ${median(mine.map((x) => x.reopened / x.imported)).toFixed(2)}x (goal at most 0.7x); ` +
						`medians: reopen ${(median(mine.map((x) => x.reopened)) / 1000).toFixed(2)} s, import ` +
						`${(median(mine.map((x) => x.imported)) / 1000).toFixed(2)} s, empty show ${(median(mine.map((x) => x.floor)) / 1000).toFixed(2)} s` +
						`; last round: reopen ${(last.reopened / 1000).toFixed(2)} s, import ${(last.imported / 1000).toFixed(2)} s, empty show ${(last.floor / 1000).toFixed(2)} s`
				);
			});
			if (sides.length === 2) {
				const ratio = median(rounds[1].map((x, k) => x.reopened / rounds[0][k].reopened));
				console.log(`  after / before, the reopen of the same round: ${ratio.toFixed(2)}x`);
			}
		}
		console.log(
			`load average at the end: ${loadavg()
				.map((l) => l.toFixed(1))
				.join(' ')}`
		);
	} finally {
		for (const side of sides) {
			await side.app.quit();
			await side.profile.remove();
		}
		await work.remove();
	}
}

// ---- the idle editor with 2,000 fixtures ----

async function idleEditor() {
	const profile = await makeProfile();
	const { app } = await readyApp(profile);
	try {
		const mvr = await writeStandInRig(profile.home, 'Rig.mvr', 2000);
		await profile.setDialogAnswers({ open: [mvr] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — 2000 fixtures/, 600000);
		await until(app, 'the editor', editorReady, 600000);
		await sleep(6000); // the notices time out and their cards go
		const appPid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
		const pids = [appPid, ...webProcesses(appPid)];
		const frames = () =>
			app.execute('const f = window.__quarvineEditor.engine().viewport.frames; return f.full + f.moving;');
		const f0 = await frames();
		const ticks0 = cpuTicks(pids);
		const t0 = Date.now();
		await sleep(10000);
		const ticks1 = cpuTicks(pids);
		const seconds = (Date.now() - t0) / 1000;
		const drawn = (await frames()) - f0;
		const share = ((ticks1 - ticks0) / 100 / seconds) * 100;
		const fixtures = await app.execute(
			'let n = 0; window.__quarvineEditor.engine().traverse((o) => { if (o.type === "MVRFixture") n++; }); return n;'
		);
		console.log(
			`idle editor with ${fixtures} fixtures: ${share.toFixed(1)} % of a core over ${seconds.toFixed(1)} s ` +
				`for the application and its web processes, ${drawn} frames drawn (goal under 2 %)`
		);
	} finally {
		await app.quit();
		await profile.remove();
	}
}

// ---- the 5,000-fixture import's longest frame gap ----
const GAPS = `
	const reportText = new RegExp(arguments[0]);
	window.__gaps = { longest: 0, at: '', done: false, reported: null, building: 0, buildingLongest: 0, long: [] };
	let last = performance.now();
	const phase = () => document.querySelector('[data-testid=import-label]')?.textContent.trim() ||
		(document.querySelector('[data-testid=import-overlay]') ? 'overlay' : location.pathname.startsWith('/shows/') ? 'editor' : 'shows');
	const tick = (now) => {
		const gap = now - last;
		last = now;
		const at = phase();
		if (gap > window.__gaps.longest) { window.__gaps.longest = gap; window.__gaps.at = at; }
		if (gap > 100) window.__gaps.long.push([Math.round(gap), at, Math.round(now - gap)]);
		if (at.startsWith('Building geometry')) {
			window.__gaps.building++;
			window.__gaps.buildingLongest = Math.max(window.__gaps.buildingLongest, gap);
		}
		const report = [...document.querySelectorAll('[data-testid=toast-message]')].some((t) => reportText.test(t.textContent));
		if (report && window.__gaps.reported === null) window.__gaps.reported = now;
		if (window.__gaps.reported !== null && now - window.__gaps.reported > 1000) return void (window.__gaps.done = true);
		requestAnimationFrame(tick);
	};
	requestAnimationFrame(tick);`;

/**
 * Waits until the page stands idle, as a designer reads the list before a click: the editor's drawing
 * warmed (a build without that warm-up never marks it, and is given 10 s), then 30 frames in a row
 * within 50 ms each.
 */
async function calm(app) {
	await quickly(app, 'the warm-up', `sessionStorage.getItem('quarvine.editorDrawingWarmed') === '1'`, 10000).catch(
		() => {}
	);
	return app.executeAsync(`const done = arguments[0];
		let calm = 0, prev = performance.now();
		const frame = (t) => {
			calm = t - prev < 50 ? calm + 1 : 0;
			prev = t;
			if (calm < 30) requestAnimationFrame(frame);
			else done(true);
		};
		requestAnimationFrame(frame);`);
}

/** An MVR of one fixture whose fixture file is a stand-in: the import path with (almost) no plan, a floor. */
function floorMvr(work) {
	return writeStandInRig(work.home, 'One Fixture.mvr', 1);
}

async function pageImportGap(profile, mvr, report = /placeholder geometry/) {
	const { app } = await readyApp(profile);
	try {
		await profile.setDialogAnswers({ open: [mvr] });
		await calm(app);
		// Frames are counted from the click: the editor opens as a route change inside the page. Should it
		// open as a page load of its own, its frames are counted from the moment it stands.
		await app.execute(GAPS, report.source);
		await click(app, await button(app, 'Import MVR'));
		await quickly(
			app,
			'the editor page',
			`location.pathname.startsWith('/shows/') && document.readyState === 'complete'`
		);
		if (!(await app.execute('return !!window.__gaps;'))) await app.execute(GAPS, report.source);
		await until(app, 'the import and its report', 'window.__gaps.done', 300000);
		const gaps = await app.execute('return window.__gaps;');
		// Every gap over 100 ms, where it began (ms from the editor page's load) and what the page showed then.
		if (process.env.QUARVINE_BENCH_VERBOSE)
			console.log(gaps.long.map(([g, at, from]) => `    ${from} ms: ${g} ms gap (${at})`).join('\n'));
		return gaps;
	} finally {
		await app.quit();
	}
}

/**
 * Rounds of one archive imported cold and warm in a new profile, beside the one-fixture floor in the same
 * profile (A B A B across rounds); prints each round and the medians under `title`.
 */
async function gapRounds(work, mvr, title, goals, report) {
	const small = await floorMvr(work);
	const cold = [];
	const warm = [];
	const floor = [];
	try {
		for (let r = 0; r < ROUNDS; r++) {
			const profile = await makeProfile();
			try {
				cold.push(await pageImportGap(profile, mvr, report));
				warm.push(await pageImportGap(profile, mvr, report));
				floor.push(await pageImportGap(profile, small, report));
			} finally {
				await profile.remove();
			}
			const [c, w, f] = [cold.at(-1), warm.at(-1), floor.at(-1)];
			console.log(
				`  round ${r + 1}: cold ${c.longest.toFixed(0)} ms (${c.at}), warm ${w.longest.toFixed(0)} ms (${w.at}), ` +
					`one fixture ${f.longest.toFixed(0)} ms (${f.at}); under "Building geometry": cold ${c.building} frames, ` +
					`longest gap ${c.buildingLongest.toFixed(0)} ms, warm ${w.building} frames, longest gap ${w.buildingLongest.toFixed(0)} ms`
			);
		}
	} finally {
		await work.remove();
	}
	const m = (xs) => median(xs.map((g) => g.longest)).toFixed(0);
	const b = (xs) => median(xs.map((g) => g.buildingLongest)).toFixed(0);
	console.log(
		`${title} imported through the shows list, longest frame gap from the click to a second after its report, median of ${ROUNDS}: ` +
			`cold shader cache ${m(cold)} ms${goals.cold}, warm ${m(warm)} ms${goals.warm}; ` +
			`floor (the same import of one fixture, warm) ${m(floor)} ms; ` +
			`longest gap under "Building geometry": cold ${b(cold)} ms, warm ${b(warm)} ms`
	);
}

async function importGaps() {
	const work = await makeProfile();
	const mvr = await writeStandInRig(work.home, 'Big Rig.mvr', 5000);
	await gapRounds(work, mvr, '5,000 fixtures', { cold: ' (goal under 500 ms)', warm: ' (goal under 200 ms)' });
}

// ---- an import of real fixture types ----
// 200 fixtures of ten real types, their fixture files packed into the archive: the types' models load,
// get their moving-frame copies and are cloned into the fixtures while the overlay shows "Building geometry".
async function realTypesGaps() {
	if (!REAL_TYPES.every((f) => existsSync(path.join(CORPUS, f)))) {
		console.log(`real types import: skipped, no fixture files in ${CORPUS}`);
		return;
	}
	const work = await makeProfile();
	const mvr = path.join(work.home, 'Real Rig.mvr');
	await writeFile(
		mvr,
		storedZip([
			{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(200, REAL_TYPES), 'utf8') },
			...REAL_TYPES.map((f) => ({ name: f, data: readFileSync(path.join(CORPUS, f)) }))
		])
	);
	await gapRounds(
		work,
		mvr,
		`200 fixtures of ${REAL_TYPES.length} real types`,
		{ cold: '', warm: '' },
		/^MVR imported — /
	);
}

// ---- the web process's memory after importing and leaving four shows ----

async function memoryAcrossShows() {
	if (!REAL_TYPES.every((f) => existsSync(path.join(CORPUS, f)))) {
		console.log(`memory across shows: skipped, no fixture files in ${CORPUS}`);
		return;
	}
	const profile = await makeProfile();
	const { app } = await readyApp(profile);
	try {
		// QUARVINE_BENCH_SHOWS shows in turn (default 4: each once), the list taken again from its start.
		const list = [(await writeFestivalMvr(profile.home)).file, ...sharedShows()].slice(0, 4);
		const shows = Array.from(
			{ length: Number(process.env.QUARVINE_BENCH_SHOWS ?? 4) },
			(_, i) => list[i % list.length]
		);
		const appPid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
		const mib = () => memoryKb(webProcesses(appPid), 'VmRSS') / 1024;
		// The figure once the page has been left alone a while: what the last page let go is given back.
		const settled = async (what) => {
			await sleep(10000);
			if (process.env.QUARVINE_BENCH_VERBOSE) {
				const rows = residentByMapping(webProcesses(appPid));
				const top = rows.slice(0, 6).map(([name, kb]) => `${name} ${(kb / 1024).toFixed(0)}`);
				console.log(`  ${what}: resident MiB by mapping: ${top.join(', ')}`);
			}
			return mib();
		};
		const fresh = await settled('the fresh shows list');
		const after = [];
		for (const file of shows) {
			await profile.setDialogAnswers({ open: [file] });
			await click(app, await button(app, 'Import MVR'));
			await untilToast(app, /^MVR imported — /, 600000);
			await until(app, 'the editor', editorReady, 600000);
			await settleScaleCheck(app, 300000);
			await closeToasts(app);
			// Left as a designer leaves it: File › Exit, and "Leave anyway" to the question about the import.
			await pointerClick(app, await css(app, '[data-group="file-actions"]'));
			await pointerClick(app, await css(app, '[data-action="quit-editor"]'));
			await pointerClick(app, await button(app, 'Leave anyway', `//*[@data-testid='toast-message']/..`));
			await until(app, 'the shows list', `location.pathname === '/shows'`, 60000);
			await app.waitForPage(60000, '/shows');
			after.push({ name: path.basename(file), mib: await settled(`after ${path.basename(file)}`) });
		}
		const last = after.at(-1).mib;
		console.log(
			`web-process memory after importing and leaving ${after.length} shows: ${last.toFixed(0)} MiB, ` +
				`${(last / fresh).toFixed(2)}x the fresh shows list's ${fresh.toFixed(0)} MiB (goal at most 1.3x); after each: ` +
				after.map((a) => `${a.name} ${a.mib.toFixed(0)} MiB`).join(', ')
		);
	} finally {
		await app.quit();
		await profile.remove();
	}
}

const only = process.env.QUARVINE_BENCH_ONLY;
if (!only || only === 'idle') await idleEditor();
if (!only || only === 'reopen') await reopenAgainstImport();
if (!only || only === 'gaps') await importGaps();
if (!only || only === 'real') await realTypesGaps();
if (!only || only === 'memory') await memoryAcrossShows();
