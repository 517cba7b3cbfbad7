// Time of the technical file's PDF export in the real window, on the shared MVR test show with one saved
// view and one saved table setup:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/techfile-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// Rounds alternate a 1-page file (the floor) and a 10-page file of 40 blocks (a view, a legend, a table
// and a text block on each page), each exported through "Export PDF" up to its notification. Printed are
// both medians, the median of the per-round ratios (10 pages over 1) and the longest gap between the
// window's frames while the 10-page file is made. The last 10-page file is kept as
// build/screenshots/techfile-bench.pdf, to be looked at. Prints figures only.
import { copyFileSync, mkdirSync } from 'node:fs';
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

const profile = await makeProfile();
const app = await startApp(profile);
try {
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
	const one = [];
	const ten = [];
	const gaps = [];
	let last;
	for (let r = 0; r < rounds; r++) {
		const a = await exportOnce(1);
		const b = await exportOnce(10);
		last = b;
		one.push(a.ms);
		ten.push(b.ms);
		gaps.push(b.gap);
	}
	mkdirSync(SCREENSHOTS, { recursive: true });
	copyFileSync(path.join(root, 'QUARVINE_data', 'exports', last.file), path.join(SCREENSHOTS, 'techfile-bench.pdf'));
	const ratios = one.map((a, i) => ten[i] / a);
	console.log(`# technical-file PDF export, ${rounds} rounds`);
	console.log(`#   1 page,  4 blocks (floor): median ${median(one).toFixed(0)} ms`);
	console.log(`#   10 pages, 40 blocks:       median ${median(ten).toFixed(0)} ms`);
	console.log(`#   ratio 10 pages / 1 page:   median ${median(ratios).toFixed(2)}`);
	console.log(`#   longest frame gap while exporting 10 pages: median ${median(gaps).toFixed(0)} ms`);
} finally {
	await app.quit();
	await profile.remove();
}
