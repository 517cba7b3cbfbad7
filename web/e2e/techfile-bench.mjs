// Time of the technical file's PDF export in the real window, on the shared MVR test show with one saved
// view and one saved table setup:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/techfile-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// Rounds alternate a 1-page file (the floor) and a 10-page file of 40 blocks (a view, a legend, a table
// and a text block on each page), each exported through "Export PDF" up to its notification. Printed are
// both medians, the median of the per-round ratios (10 pages over 1) and the longest gap between the
// window's frames while the 10-page file is made. The last 10-page file is kept as
// build/screenshots/techfile-bench.pdf, to be looked at. Prints figures only.
// QUARVINE_BASE_BINARY names an earlier build to run beside this one: each round runs both (which goes
// first alternates by round), both are printed, and the last 10-page file of the earlier build is kept as
// build/screenshots/techfile-bench-before.pdf.
import { copyFileSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { ROOT, SCREENSHOTS, makeProfile, startApp } from './harness.mjs';
import {
	button,
	click,
	closeToasts,
	dataFolder,
	open,
	settleScaleCheck,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const MVR = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const rounds = Number(process.env.QUARVINE_BENCH_ROUNDS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const load = () =>
	loadavg()
		.map((l) => l.toFixed(1))
		.join(' ');

/** One build's window with the test show imported and the technical file open; `exportOnce(pages)` times one export. */
async function side(label, binary) {
	const profile = await makeProfile();
	if (binary) profile.env.QUARVINE_E2E_APP = binary;
	const app = await startApp(profile);
	const root = await dataFolder(app, profile, 'data');
	await open(app, '/shows');
	await useSettings(app, { dataDirectory: root });
	await open(app, '/shows');
	await profile.setDialogAnswers({ open: [MVR] });
	await click(app, await button(app, 'Import MVR'));
	await untilToast(app, /^MVR imported — /, 120000);
	await until(
		app,
		'the editor',
		`!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing`,
		120000
	);
	await settleScaleCheck(app);
	await app.request('POST', '/timeouts', { script: 900000 });
	await app.execute(`
		const sm = window.__quarvineEditor.engine();
		sm.cameraManager.focusOn(sm.layerManager.getLayers());
		const view = sm.saveView('Bench view');
		const setup = sm.tableSetupManager.save({ id: '', name: 'Bench', visibleColumnIds: ['mvrName', 'layer', 'patch'], sort: [], filters: {} });
		const block = (type, x, y, config) => ({ id: crypto.randomUUID(), type, rect: { x, y, w: 90, h: 60 }, config });
		window.__benchFile = (pages) => ({ pages: Array.from({ length: pages }, () => ({ id: crypto.randomUUID(), blocks: [
			block('viewport-image', 10, 10, { viewId: view.id, viewName: view.name }),
			block('legend', 110, 10, { showLayers: true, showClasses: false, showFixtureTypes: true, showUniverses: true, showFixtureImages: false, showPowerSummary: true }),
			block('scene-table', 10, 80, { setupId: setup.id, setupName: setup.name }),
			block('text-field', 110, 80, { paragraphs: [{ runs: [{ text: 'Technical notes '.repeat(20) }], fontSize: 'normal', align: 'left' }] })
		] })) });`);
	await app.execute(`window.__quarvineEditor.editor.drawers.toggleDrawer('technical-file');`);
	const exportOnce = async (pages) => {
		await app.execute(`window.__quarvineEditor.technicalFileStore.set(window.__benchFile(arguments[0]));`, pages);
		await until(
			app,
			'the export button',
			`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Export PDF')`
		);
		// The editor's own previews of the view blocks are made first: a designer exports a laid-out file.
		await until(
			app,
			'the view previews',
			`[...document.querySelectorAll('[data-view-image]')].filter((img) => img.complete).length === ${pages}`,
			600000
		);
		await closeToasts(app);
		const started = await app.execute(`
			window.__benchGap = 0; window.__benchFrames = 0; let last = performance.now(); window.__benchRun = true;
			const tick = (t) => { window.__benchGap = Math.max(window.__benchGap, t - last); last = t; window.__benchFrames++; if (window.__benchRun) requestAnimationFrame(tick); };
			requestAnimationFrame(tick);
			[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export PDF').click();
			return performance.now();`);
		const toast = await untilToast(app, /^PDF exported — /, 600000);
		const [ended, gap, frames] = await app.execute(
			`window.__benchRun = false; return [performance.now(), window.__benchGap, window.__benchFrames];`
		);
		return { ms: ended - started, gap, frames, file: String(toast).replace(/^PDF exported — /, '') };
	};
	await exportOnce(1); // pdfmake, the fonts and html2canvas-pro load on the first export
	return {
		label,
		exportOnce,
		keep: (file, name) => copyFileSync(path.join(root, 'QUARVINE_data', 'exports', file), path.join(SCREENSHOTS, name)),
		async close() {
			await app.quit();
			await profile.remove();
		}
	};
}

const base = process.env.QUARVINE_BASE_BINARY;
const sides = [];
console.log(`load average at the start: ${load()}`);
try {
	if (base) sides.push(await side('before', base));
	sides.push(await side(base ? 'after' : '', undefined));
	const runs = sides.map(() => ({ one: [], ten: [], gaps: [], last: null }));
	for (let r = 0; r < rounds; r++) {
		const order = r % 2 === 0 ? sides.map((_, i) => i) : sides.map((_, i) => i).reverse();
		for (const i of order) {
			const a = await sides[i].exportOnce(1);
			const b = await sides[i].exportOnce(10);
			runs[i].last = b;
			runs[i].one.push(a.ms);
			runs[i].ten.push(b.ms);
			runs[i].gaps.push(b.gap);
		}
	}
	mkdirSync(SCREENSHOTS, { recursive: true });
	console.log(`# technical-file PDF export, ${rounds} rounds`);
	sides.forEach((s, i) => {
		const { one, ten, gaps, last } = runs[i];
		s.keep(last.file, s.label === 'before' ? 'techfile-bench-before.pdf' : 'techfile-bench.pdf');
		const ratios = one.map((a, k) => ten[k] / a);
		const who = s.label ? `${s.label}: ` : '';
		console.log(`# ${who}1 page,  4 blocks (floor): median ${median(one).toFixed(0)} ms`);
		console.log(`# ${who}10 pages, 40 blocks:       median ${median(ten).toFixed(0)} ms`);
		console.log(`# ${who}ratio 10 pages / 1 page:   median ${median(ratios).toFixed(2)} (goal at most 10)`);
		console.log(
			`# ${who}longest frame gap while exporting 10 pages: median ${median(gaps).toFixed(0)} ms ` +
				`(rounds: ${gaps.map((g) => g.toFixed(0)).join(', ')}; goal at most 500 ms)`
		);
	});
	if (sides.length === 2) {
		const per = (key) => median(runs[1][key].map((x, k) => x / runs[0][key][k])).toFixed(2);
		console.log(`# after / before in the same round: 10 pages ${per('ten')}x, longest gap ${per('gaps')}x`);
	}
	console.log(`load average at the end: ${load()}`);
} finally {
	for (const s of sides) await s.close();
}
