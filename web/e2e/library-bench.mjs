// Figures of the patch and fixture-types drawers in the real window (Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/library-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// 1. Fixture types of a show with 50 types: the longest frame gap while the drawer builds its cards and
//    fetches their thumbnails, against the longest gap of an idle stretch of the same length, on the
//    fresh page with the 3D view held still.
// 2. Patch DMX with 5,000 fixtures over 40 universes: the script time of a universe switch and of an
//    address entry, each against its floor in the same run (a click on the current tab; an Escape in the
//    address field), rounds interleaved, median of the per-round ratios; and the entry's two parts, the
//    patch drawer's redraw and the other panels' redraw on the show's change.
// 3. A mode switch on 500 fixtures of one real type: the web process's resident memory and the number of
//    distinct geometries before and after. Prints figures only.
import { copyFile, writeFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { dataFolder, open, until, useSettings } from './ui.mjs';
import { appWebProcesses } from './webProcesses.mjs';

const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');
const SPOT = 'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf';
if (!existsSync(path.join(CORPUS, SPOT))) {
	console.log(`skipped: no fixture file at ${path.join(CORPUS, SPOT)}`);
	process.exit(0);
}
const E = 'window.__quarvineEditor';
const COUNT = Number(process.env.QUARVINE_BENCH_FIXTURES ?? 5000);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rssKb = (pids) =>
	pids.reduce((sum, pid) => {
		try {
			return sum + Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
		} catch {
			return sum;
		}
	}, 0);

const profile = await makeProfile();
const app = await startApp(profile);
try {
	const root = await dataFolder(app, profile, 'data');
	const data = path.join(root, 'QUARVINE_data');
	const gdtfPath = path.join(data, 'fixture library', 'gdtf-files', SPOT);
	await copyFile(path.join(CORPUS, SPOT), gdtfPath);
	await open(app, '/');
	await useSettings(app, { dataDirectory: root });
	const now = new Date().toISOString();
	const entry = {
		id: 'bench',
		name: 'Bench',
		description: '',
		created: now,
		modified: now,
		jsonUrl: '',
		provider: 'QUARVINE',
		providerVersion: '0.1.0'
	};
	await writeFile(path.join(data, 'shows', 'shows-index.json'), JSON.stringify({ shows: [entry] }));
	// The library lists the one real type the drops below use.
	const indexFile = path.join(data, 'fixture library', 'user-library-index.json');
	await writeFile(
		indexFile,
		JSON.stringify({
			lastUpdate: 0,
			fixtures: [
				{
					fixture: 'G-7 Spot',
					manufacturer: 'SGM Light',
					filePath: gdtfPath,
					modes: [{ name: 'Standard', dmxfootprint: 22 }]
				}
			]
		})
	);
	await open(app, '/shows/bench');
	await until(app, 'the editor', `!!${E}?.editor.viewportReady && ${E}.editor.toolbarGroups.length > 0`, 60000);
	await app.request('POST', '/timeouts', { script: 600000 });

	// One fixture of the real type through the library drop; the plan's fixtures are copies of it.
	const seeded = await app.executeAsync(
		`
		const [filePath, done] = arguments;
		const sm = ${E}.engine();
		const canvas = sm.viewport.renderer.domElement;
		const dt = new DataTransfer();
		dt.setData('application/json', JSON.stringify({ filePath, fixture: { name: 'G-7 Spot', manufacturer: 'SGM Light' }, mode: { name: 'Standard' } }));
		const r = canvas.getBoundingClientRect();
		canvas.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.top + r.height * 0.8 }));
		const t0 = Date.now();
		const wait = () => { const f = sm.patchManager.getAllFixtures()[0]; if (f) done(true); else if (Date.now() - t0 > 60000) done(false); else setTimeout(wait, 50); };
		wait();`,
		gdtfPath
	);
	if (!seeded) throw new Error('the seed fixture was not dropped');

	// ---- 1. the fixture types drawer with 50 types ----
	const types = await app.executeAsync(
		`
		const [gdtfPath, done] = arguments;
		const sm = ${E}.engine();
		const layer = ${E}.editor.activeLayer;
		// On the fresh page, before the patch drawer's rig: the seed fixture steps aside meanwhile.
		const seed = sm.patchManager.getAllFixtures()[0];
		const home = seed.parent;
		${E}.editor.drawers.toggleDrawer('fixture-types');
		// The drawer's own change listener is the one that reads the types' colours (its summaries): told
		// alone, the drawer's building is timed apart from the other panels that follow the same change.
		const settings = sm.settings;
		const getColor = settings.getFixtureTypeColor;
		let reads = 0;
		settings.getFixtureTypeColor = function (...a) { reads++; return getColor.apply(this, a); };
		let drawerListener = null;
		const findDrawer = async () => {
			for (const l of [...sm.changeListeners]) {
				const before = reads;
				l();
				for (let i = 0; i < 5; i++) await new Promise((r) => queueMicrotask(r));
				if (reads > before) drawerListener = l;
			}
			delete settings.getFixtureTypeColor;
			home.remove(seed);
			sm.notifyChanges();
		};
		const addTypes = (prefix) => {
			for (let t = 0; t < 50; t++) for (let i = 0; i < 4; i++) {
				const f = seed.clone(false);
				const m = seed.children[0].clone(false);
				m.userData = { isGDTFFixture: true, gdtfFilePath: gdtfPath, fixtureData: { name: prefix + ' ' + t, manufacturer: 'Maker ' + (t % 7), modes: [{ name: 'A', channels: 4 }, { name: 'B', channels: 8 }] } };
				f.add(m);
				f.gdtfSpec = 'Maker@' + prefix + t + '.gdtf';
				layer.add(f);
			}
		};
		const clear = () => { for (const f of sm.patchManager.getAllFixtures()) f.parent.remove(f); sm.notifyChanges(); };
		const gaps = async (ms, act) => {
			const stamps = [];
			let on = true;
			const tick = (t) => { stamps.push(t); if (on) requestAnimationFrame(tick); };
			requestAnimationFrame(tick);
			await new Promise((r) => setTimeout(r, 100));
			act?.();
			await new Promise((r) => setTimeout(r, ms));
			on = false;
			let worst = 0;
			for (let i = 1; i < stamps.length; i++) worst = Math.max(worst, stamps[i] - stamps[i - 1]);
			return worst;
		};
		(async () => {
			await findDrawer();
			// The 3D view stays still meanwhile: drawn in software here, its frames would hide the drawer's.
			sm.viewport.drawingPaused = true;
			const idle = await gaps(2000);
			addTypes('Type');
			// The drawer's own script time in the task of the change, and the cards it has drawn by then.
			let first = 0;
			let firstCards = 0;
			const mount = await gaps(3000, () => {
				const t0 = performance.now();
				drawerListener();
				(async () => {
					for (let i = 0; i < 5; i++) await new Promise((r) => queueMicrotask(r));
					first = performance.now() - t0;
					firstCards = document.querySelectorAll('[data-testid=fixture-type-card]').length;
				})();
			});
			const cards = document.querySelectorAll('[data-testid=fixture-type-card]').length;
			const pictures = document.querySelectorAll('[data-testid=fixture-type-card] img').length;
			clear();
			addTypes('Kind');
			const page = await gaps(3000, () => sm.notifyChanges());
			sm.viewport.drawingPaused = false;
			clear();
			home.add(seed);
			sm.notifyChanges();
			${E}.editor.drawers.toggleDrawer('fixture-types');
			done({ idle, mount, page, cards, pictures, first, firstCards, found: !!drawerListener });
		})();`,
		gdtfPath
	);
	if (!types.found) throw new Error("the fixture types drawer's change listener was not found");
	console.log(`(load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
	console.log(`Fixture types drawer, ${types.cards} types (${types.pictures} thumbnails shown after 3 s):`);
	console.log(
		`  longest frame gap while it builds its cards  ${types.mount.toFixed(1)} ms  (${(types.mount / types.idle).toFixed(1)}x the idle floor of ${types.idle.toFixed(1)} ms; goal: under 50 ms)`
	);
	console.log(
		`  its script time in the task of the change    ${types.first.toFixed(1)} ms (${types.firstCards} cards drawn then, the rest a few per frame)`
	);
	console.log(`  with every panel following the same change   ${types.page.toFixed(1)} ms`);

	// ---- 2. the patch drawer: 5,000 fixtures of 4 channels, 125 a universe over 40 universes ----
	const patch = await app.executeAsync(
		`
		const [count, done] = arguments;
		const sm = ${E}.engine();
		const seed = sm.patchManager.getAllFixtures()[0];
		const layer = ${E}.editor.activeLayer;
		const model = seed.children.find((c) => c.userData.isGDTFFixture);
		const modes = { modes: [{ name: 'M', channels: 4 }] };
		for (let i = 0; i < count; i++) {
			const f = seed.clone(false);
			const m = model.clone(false);
			m.userData = { isGDTFFixture: true, fixtureData: modes };
			f.add(m);
			f.gdtfMode = 'M';
			f.addresses = [{ break: 0, universe: 1 + (i % 40), address: 1 + Math.floor(i / 40) * 4 }];
			f.position.set((i % 100) * 0.5, 0, Math.floor(i / 100) * 0.5);
			layer.add(f);
		}
		seed.parent.remove(seed);
		sm.patchManager.invalidate();
		${E}.editor.drawers.toggleDrawer('patch');
		const later = (fn) => new Promise((r) => setTimeout(() => r(fn()), 0));
		// Script time: the act and the page's updates it sets off, which run as microtasks before any frame
		// is drawn. A timer would also count a frame drawn in between (the canvas's, in software here).
		const settled = async () => { for (let i = 0; i < 5; i++) await new Promise((r) => queueMicrotask(r)); };
		const time = async (act) => { const t0 = performance.now(); act(); await settled(); return performance.now() - t0; };
		const tab = (n) => [...document.querySelectorAll('[data-testid=universe-tabs] button')].find((b) => b.textContent.trim() === 'U' + n);
		(async () => {
			await new Promise((r) => setTimeout(r, 500));
			const rounds = [];
			let u = 1;
			for (let k = 0; k < 11; k++) {
				const current = tab(u);
				const floor = await time(() => current.click());
				u = u % 40 + 1;
				const next = tab(u);
				const sw = await time(() => next.click());
				await later(() => 0);
				const field = document.querySelector('[data-testid=patch-address]');
				field.focus();
				const escape = await time(() => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
				const field2 = document.querySelector('[data-testid=patch-address]');
				field2.focus();
				field2.value = String(u % 40 + 1) + '.' + String(510 - k);
				const entry = await time(() => field2.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
				// Where an entry's time goes: the patch drawer's redraw on a patch change, and every other
				// panel's on the change of the show that each patch step also marks.
				const drawer = await time(() => sm.patchManager.invalidate());
				const panels = await time(() => sm.notifyChanges());
				rounds.push({ floor, sw, escape, entry, drawer, panels });
				await later(() => 0);
			}
			done(rounds.slice(1));
		})();`,
		COUNT
	);
	const col = (k) => patch.map((r) => r[k]);
	// The page's clock counts whole milliseconds: a floor under one counts as one.
	console.log(`(load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
	console.log(`Patch DMX, ${COUNT} fixtures over 40 universes (median of ${patch.length} interleaved rounds):`);
	console.log(
		`  universe switch  ${median(col('sw')).toFixed(1)} ms script time  (${median(patch.map((r) => r.sw / Math.max(r.floor, 1))).toFixed(1)}x the floor, a click on the current tab: ${median(col('floor')).toFixed(1)} ms)`
	);
	console.log(
		`  address entry    ${median(col('entry')).toFixed(1)} ms script time  (${median(patch.map((r) => r.entry / Math.max(r.escape, 1))).toFixed(1)}x the floor, an Escape in the field: ${median(col('escape')).toFixed(1)} ms)`
	);
	console.log(
		`    of which        the patch drawer's redraw ${median(col('drawer')).toFixed(1)} ms, the other panels' redraw on the show's change ${median(col('panels')).toFixed(1)} ms`
	);
	console.log(
		`  worst            switch ${Math.max(...col('sw')).toFixed(1)} ms, entry ${Math.max(...col('entry')).toFixed(1)} ms (goal: under 16 ms)`
	);

	// ---- 3. a mode switch on 500 fixtures of the real type ----
	const web = appWebProcesses(profile);
	const modeSetup = await app.executeAsync(
		`
		const [gdtfPath, done] = arguments;
		const sm = ${E}.engine();
		const layer = ${E}.editor.activeLayer;
		for (const f of sm.patchManager.getAllFixtures()) f.parent.remove(f);
		const canvas = sm.viewport.renderer.domElement;
		const dt = new DataTransfer();
		dt.setData('application/json', JSON.stringify({ filePath: gdtfPath, fixture: { name: 'G-7 Spot', manufacturer: 'SGM Light' }, mode: { name: 'Standard' } }));
		const r = canvas.getBoundingClientRect();
		canvas.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.top + r.height * 0.8 }));
		const t0 = Date.now();
		const wait = () => {
			const seed = sm.patchManager.getAllFixtures()[0];
			if (!seed) return Date.now() - t0 > 60000 ? done(null) : setTimeout(wait, 50);
			for (let i = 1; i < 500; i++) { const f = seed.clone(true); f.position.set((i % 25) * 0.6, 0, Math.floor(i / 25) * 0.6); layer.add(f); }
			sm.notifyChanges();
			const geometries = () => { const s = new Set(); for (const f of sm.patchManager.getAllFixtures()) f.traverse((n) => n.geometry && s.add(n.geometry)); return s.size; };
			window.__benchGeometries = geometries;
			setTimeout(() => done({ fixtures: sm.patchManager.getAllFixtures().length, geometries: geometries(), spec: seed.gdtfSpec }), 1000);
		};
		wait();`,
		gdtfPath
	);
	if (!modeSetup) throw new Error('the mode-switch fixtures were not made');
	await new Promise((r) => setTimeout(r, 1000));
	const before = rssKb(web);
	const switched = await app.executeAsync(
		`
		const [spec, done] = arguments;
		const sm = ${E}.engine();
		const card = [...document.querySelectorAll('[data-testid=fixture-type-card]')].find((c) => c.dataset.spec === spec);
		const select = card.querySelector('[data-testid=fixture-type-mode]');
		select.value = 'Extended';
		const t0 = performance.now();
		select.dispatchEvent(new Event('change', { bubbles: true }));
		const wait = () => {
			const all = sm.patchManager.getAllFixtures();
			if (all.every((f) => f.gdtfMode === 'Extended')) done({ ms: performance.now() - t0, geometries: window.__benchGeometries(), footprint: sm.patchManager.getFootprint(all[0]) });
			else setTimeout(wait, 20);
		};
		wait();`,
		modeSetup.spec
	);
	await new Promise((r) => setTimeout(r, 1500));
	const after = rssKb(web);
	console.log(`Mode switch on ${modeSetup.fixtures} fixtures of ${SPOT}:`);
	console.log(
		`  ${switched.ms.toFixed(0)} ms from the choice to every fixture in the new mode (footprint ${switched.footprint})`
	);
	console.log(
		`  distinct geometries: ${modeSetup.geometries} before, ${switched.geometries} after (one model's worth each: shared by all ${modeSetup.fixtures})`
	);
	console.log(
		`  web process resident memory: ${(before / 1024).toFixed(0)} MB before, ${(after / 1024).toFixed(0)} MB after`
	);
} finally {
	await app.quit();
	await profile.remove();
}
