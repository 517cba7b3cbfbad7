// Figures of the patch and fixture-types drawers in the real window (Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/library-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// 1. Patch DMX with 5,000 fixtures over 40 universes: the script time of a universe switch and of an
//    address entry, each against its floor in the same run (a click on the current tab; an Escape in the
//    address field), rounds interleaved, median of the per-round ratios.
// 2. Fixture types of a show with 50 types: the longest frame gap while the drawer builds its cards and
//    fetches their thumbnails, against the longest gap of an idle stretch of the same length.
// 3. A mode switch on 500 fixtures of one real type: the web process's resident memory and the number of
//    distinct geometries before and after. Prints figures only.
import { copyFile, readFile, writeFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { dataFolder, open, until, useSettings } from './ui.mjs';
import { webProcesses } from './webProcesses.mjs';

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
	await open(app, '/shows/bench');
	await until(app, 'the editor', `!!${E}?.editor.viewportReady && ${E}.editor.toolbarGroups.length > 0`, 60000);
	await app.request('POST', '/timeouts', { script: 600000 });

	// One fixture of the real type through the library drop; the plan's fixtures are copies of it.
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
	await app.execute(`location.reload();`);
	await until(app, 'the editor', `!!${E}?.editor.viewportReady && ${E}.editor.toolbarGroups.length > 0`, 60000);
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

	// ---- 1. the patch drawer: 5,000 fixtures of 4 channels, 125 a universe over 40 universes ----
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
		${E}.editor.toggleDrawer('patch');
		const later = (fn) => new Promise((r) => setTimeout(() => r(fn()), 0));
		const time = async (act) => { const t0 = performance.now(); act(); await new Promise((r) => setTimeout(r, 0)); return performance.now() - t0; };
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
				rounds.push({ floor, sw, escape, entry });
				await later(() => 0);
			}
			done(rounds.slice(1));
		})();`,
		COUNT
	);
	const col = (k) => patch.map((r) => r[k]);
	console.log(`Patch DMX, ${COUNT} fixtures over 40 universes (median of ${patch.length} interleaved rounds):`);
	console.log(
		`  universe switch  ${median(col('sw')).toFixed(1)} ms script time  (${median(patch.map((r) => r.sw / r.floor)).toFixed(1)}x the floor, a click on the current tab: ${median(col('floor')).toFixed(1)} ms)`
	);
	console.log(
		`  address entry    ${median(col('entry')).toFixed(1)} ms script time  (${median(patch.map((r) => r.entry / r.escape)).toFixed(1)}x the floor, an Escape in the field: ${median(col('escape')).toFixed(1)} ms)`
	);
	console.log(
		`  worst            switch ${Math.max(...col('sw')).toFixed(1)} ms, entry ${Math.max(...col('entry')).toFixed(1)} ms (goal: under 16 ms)`
	);

	// ---- 2. the fixture types drawer with 50 types ----
	const types = await app.executeAsync(
		`
		const [gdtfPath, done] = arguments;
		const sm = ${E}.engine();
		const layer = ${E}.editor.activeLayer;
		const all = sm.patchManager.getAllFixtures();
		for (const f of all) f.parent.remove(f);
		const seed = all[0];
		${E}.editor.toggleDrawer('fixture-types');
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
			const idle = await gaps(2000);
			const mount = await gaps(2000, () => {
				for (let t = 0; t < 50; t++) for (let i = 0; i < 4; i++) {
					const f = seed.clone(false);
					const m = seed.children[0].clone(false);
					m.userData = { isGDTFFixture: true, gdtfFilePath: gdtfPath, fixtureData: { name: 'Type ' + t, manufacturer: 'Maker ' + (t % 7), modes: [{ name: 'A', channels: 4 }, { name: 'B', channels: 8 }] } };
					f.add(m);
					f.gdtfSpec = 'Maker@Type' + t + '.gdtf';
					layer.add(f);
				}
				sm.notifyChanges();
			});
			const cards = document.querySelectorAll('[data-testid=fixture-type-card]').length;
			const pictures = document.querySelectorAll('[data-testid=fixture-type-card] img').length;
			done({ idle, mount, cards, pictures });
		})();`,
		gdtfPath
	);
	console.log(`Fixture types drawer, ${types.cards} types (${types.pictures} thumbnails shown after 2 s):`);
	console.log(
		`  longest frame gap while building  ${types.mount.toFixed(1)} ms  (${(types.mount / types.idle).toFixed(1)}x the idle floor of ${types.idle.toFixed(1)} ms; goal: under 50 ms)`
	);

	// ---- 3. a mode switch on 500 fixtures of the real type ----
	const web = webProcesses(Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim()));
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
