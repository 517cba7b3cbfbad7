// The technical file editor in the real window, on a show imported from a real MVR file: pages,
// blocks moved and resized on the grid, text editing, a view capture that leaves the editor as it
// was, the legend, saving and reopening, and the PDF export with its checks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { chmod, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BOUND_SCALE, ROOT, SCREENSHOTS, startApp } from './harness.mjs';
import {
	button,
	click,
	clickAt,
	closeToasts,
	css,
	holdTimers,
	open,
	painted,
	pressEscape,
	settleScaleCheck,
	sleep,
	startOnShowsList,
	until,
	untilToast
} from './ui.mjs';

const MVR = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;

async function keys(app, ...sequence) {
	const actions = [];
	for (const k of sequence) {
		const parts = k.split('+');
		const main = parts.pop();
		const mods = parts.map((m) => ({ Shift: '\uE008', Control: '\uE009' })[m]);
		for (const m of mods) actions.push({ type: 'keyDown', value: m });
		for (const ch of main.length > 1 ? [...main] : [main])
			actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
		for (const m of mods.reverse()) actions.push({ type: 'keyUp', value: m });
	}
	await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

/** Presses at one point, moves in steps to another and releases. */
async function drag(app, from, to, { double = false } = {}) {
	const steps = [];
	for (let i = 1; i <= 4; i++)
		steps.push({
			type: 'pointerMove',
			x: Math.round(from.x + ((to.x - from.x) * i) / 4),
			y: Math.round(from.y + ((to.y - from.y) * i) / 4),
			origin: 'viewport'
		});
	const press = [
		{ type: 'pointerMove', x: Math.round(from.x), y: Math.round(from.y), origin: 'viewport' },
		{ type: 'pointerDown', button: 0 }
	];
	if (double) press.push({ type: 'pointerUp', button: 0 }, { type: 'pointerDown', button: 0 });
	await app.request('POST', '/actions', {
		actions: [
			{
				type: 'pointer',
				id: 'mouse',
				parameters: { pointerType: 'mouse' },
				actions: [...press, ...steps, { type: 'pointerUp', button: 0 }]
			}
		]
	});
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

const box = (app, selector) =>
	app.execute(
		`const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.x, y: r.y, w: r.width, h: r.height } : null;`,
		selector
	);
const file = (app) => app.execute('return window.__quarvineEditor.technicalFile();');
const blockSel = (page, type) => `[data-page-number="${page}"] [data-block-frame]:has([data-block-type="${type}"])`;

/** What a capture must leave as it was, read from the engine. */
const engineState = `
	const sm = window.__quarvineEditor.engine();
	const cm = sm.cameraManager;
	const r = (v) => [v.x, v.y, v.z].map((n) => Math.round(n * 1e6) / 1e6);
	return {
		position: r(cm.getPosition()), target: r(cm.getTarget()), zoom: cm.getZoom(), projection: cm.getProjection(),
		aspect: sm.camera.aspect, renderMode: sm.getRenderMode(), activeView: sm.viewManager.getActiveViewId(),
		labels: JSON.stringify(sm.labelManager.getConfig()),
		layers: sm.layerManager.getLayers().map((l) => [l.name, l.visible, l.userData.locked ?? null]),
		classes: sm.classManager.getClasses().map((c) => [c.name, c.userData.classVisible ?? null]),
		canvas: [sm.renderer.domElement.width, sm.renderer.domElement.height]
	};`;

/** An image file of pdfimages (binary PPM): its size and RGB bytes. */
function readPpm(file) {
	const bytes = readFileSync(file);
	const fields = [];
	let at = 0;
	while (fields.length < 4) {
		while (/\s/.test(String.fromCharCode(bytes[at]))) at++;
		const start = at;
		while (!/\s/.test(String.fromCharCode(bytes[at]))) at++;
		fields.push(bytes.subarray(start, at).toString('latin1'));
	}
	return { width: Number(fields[1]), height: Number(fields[2]), rgb: bytes.subarray(at + 1) };
}

/**
 * The PDF's picture of a saved view (drawn in tiles of the editor's canvas) against the same view drawn
 * in one piece on a canvas of the picture's size, in the same window: apart from single pixels where a
 * line's edge falls otherwise, they match, also along the rows where one tile meets the next.
 */
async function samePictureAsOneRender(app, pdf, viewName, width, height) {
	const dir = path.join(SCREENSHOTS, 'techfile-view-pictures');
	rmSync(dir, { recursive: true, force: true });
	mkdirSync(dir, { recursive: true });
	execFileSync('pdfimages', ['-f', '1', '-l', '1', pdf, path.join(dir, 'page')]);
	// pdfimages numbers its files as its list does; the soft masks are files of their own.
	const listed = execFileSync('pdfimages', ['-f', '1', '-l', '1', '-list', pdf], { encoding: 'utf8' })
		.split('\n')
		.slice(2)
		.map((l) => l.trim().split(/\s+/))
		.filter((c) => c[2] === 'image' && c[3] === String(width) && c[4] === String(height));
	assert.equal(listed.length, 1, 'one picture of the view on page 1');
	const tiled = readPpm(path.join(dir, `page-${listed[0][1].padStart(3, '0')}.ppm`));
	const { pixels, canvas } = await app.execute(
		`const [name, w, h] = arguments;
		const sm = window.__quarvineEditor.engine();
		const r = sm.renderer;
		const size = r.getSize({ set(x, y) { this.x = x; this.y = y; return this; } });
		const canvas = [r.domElement.width, r.domElement.height];
		const view = sm.viewManager.getAll().find((v) => v.name === name);
		const cm = sm.cameraManager;
		const was = [cm.getPosition().clone(), cm.getTarget().clone(), cm.getZoom(), cm.getProjection()];
		const layers = sm.layerManager.getLayers().map((l) => [l, l.visible]);
		r.setSize(w / r.getPixelRatio(), h / r.getPixelRatio(), false);
		try {
			sm.viewManager.recall(view.id);
			sm.syncActiveCameraConsumers();
			const camera = sm.cameraManager.getActiveCamera();
			if (camera.isOrthographicCamera) sm.cameraManager.updateOrthographicAspect(w / h);
			else { camera.aspect = w / h; camera.updateProjectionMatrix(); }
			camera.updateMatrixWorld();
			sm.refreshLabels();
			r.render(sm, camera);
			const copy = document.createElement('canvas');
			copy.width = w;
			copy.height = h;
			const ctx = copy.getContext('2d');
			ctx.drawImage(r.domElement, 0, 0);
			const rgba = ctx.getImageData(0, 0, w, h).data;
			let text = '';
			for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
			return { pixels: btoa(text), canvas };
		} finally {
			r.setSize(size.x, size.y, false);
			sm.setRenderMode('normal');
			for (const [layer, visible] of layers) layer.visible = visible;
			cm.restoreView(...was);
			sm.syncActiveCameraConsumers();
			sm.viewManager.setActiveViewId(null);
			sm.viewport.settle();
		}`,
		viewName,
		width,
		height
	);
	const whole = Buffer.from(pixels, 'base64');
	const off = (x, y) => {
		const t = 3 * (y * width + x);
		const w = 4 * (y * width + x);
		return Math.max(...[0, 1, 2].map((c) => Math.abs(tiled.rgb[t + c] - whole[w + c]))) > 8;
	};
	let differ = 0;
	const rowShare = [];
	for (let y = 0; y < height; y++) {
		let row = 0;
		for (let x = 0; x < width; x++) if (off(x, y)) row++;
		differ += row;
		rowShare.push(row / width);
	}
	const share = differ / (width * height);
	assert.ok(share < 0.01, `${(share * 100).toFixed(2)} % of the pixels differ (canvas ${canvas})`);
	// Tiles are the canvas's height less a margin of 2 above and below.
	const step = canvas[1] - 4;
	assert.ok(step < height, `the picture (${height} rows) is more than one tile (${canvas[1]})`);
	for (let seam = step; seam < height; seam += step) {
		// Something is drawn across the edge, else the comparison would say nothing about it.
		let drawn = 0;
		for (let y = seam - 10; y < seam + 10; y++)
			for (let x = 0; x < width; x++) if (whole[4 * (y * width + x)] !== whole[0]) drawn++;
		assert.ok(drawn > 20 * width * 0.01, `the plan reaches across the tile edge at row ${seam}`);
		for (let y = seam - 2; y <= seam + 1; y++)
			assert.ok(rowShare[y] < 0.05, `row ${y} at a tile's edge: ${(rowShare[y] * 100).toFixed(1)} % differ`);
	}
}

describe('technical file', { skip: existsSync(MVR) ? false : `no test file ${MVR}` }, () => {
	let profile;
	let app;
	let data;
	let showId;

	before(async () => {
		({ profile, app, data } = await startOnShowsList());
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [MVR], save: [path.join(data, 'shows', 'json', 'scene-objects.json')] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		showId = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
		// One saved view looking from above, in wireframe, with the first layer hidden; the editor then
		// looks from the front with everything shown and no active view, so a capture changes all of it.
		await app.execute(`
			const sm = window.__quarvineEditor.engine();
			sm.cameraManager.focusOn(sm.layerManager.getLayers());
			sm.setCameraView('top');
			// Closer than the framing, so that the rig fills the picture across the PDF's tile edges.
			const cm = sm.cameraManager;
			cm.restoreView(cm.getPosition(), cm.getTarget(), cm.getZoom() * 1.68, cm.getProjection());
			sm.setRenderMode('wireframe');
			sm.setLayerVisibility(sm.layerManager.getLayers()[0].uuid, false);
			sm.saveView('Plan view');
			sm.setRenderMode('normal');
			sm.setLayerVisibility(sm.layerManager.getLayers()[0].uuid, true);
			sm.setCameraView('front');
			sm.cameraManager.focusOn(sm.layerManager.getLayers());
			sm.viewManager.setActiveViewId(null);
			// The file's fixtures are unpatched: three of them get addresses for the legend's universes.
			const [a, b, c] = sm.patchManager.getAllFixtures();
			sm.patchManager.setAddress(a, 1, 17);
			sm.patchManager.setAddress(b, 2, 5);
			sm.patchManager.setAddress(c, 1, 1);
			sm.tableSetupManager.save({ id: '', name: 'Rig list', visibleColumnIds: ['mvrName', 'layer', 'patch'],
				sort: [{ columnId: 'mvrName', direction: 'asc' }], filters: {},
				aggregates: { columns: [{ columnId: 'mvrName', fn: 'count' }], groupByColumnId: 'layer' } });
			sm.files.markDirty();`);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('Shift+2 opens the editor; pages, blocks on the grid, text, view capture and legend', async () => {
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Shift+2');
		await until(app, 'the editor', `!!document.querySelector('[data-testid=technical-file-editor]')`);
		assert.equal(await app.execute(`return document.querySelector('[data-testid=zoom-percent]').textContent;`), '50%');
		await click(app, await button(app, '100%'));
		assert.equal(await app.execute(`return document.querySelector('[data-testid=zoom-percent]').textContent;`), '100%');
		await app.execute(
			`const s = document.querySelector('[aria-label=Zoom]'); s.value = '0.5'; s.dispatchEvent(new Event('input', { bubbles: true }));`
		);
		await until(app, 'zoom 50%', `document.querySelector('[data-testid=zoom-percent]').textContent === '50%'`);
		await app.screenshot('techfile-empty');

		await click(app, await button(app, '+ Add Page'));
		await until(app, 'two pages', `document.querySelectorAll('[data-page]').length === 2`);
		const addBlock = async (page, kind) => {
			await click(app, await css(app, `[data-page-number="${page}"] button`));
			await click(app, await css(app, `[role=dialog] [data-block-kind="${kind}"]`));
		};
		await addBlock(1, 'viewport-image');
		await addBlock(1, 'text-field');
		await addBlock(2, 'legend');
		await addBlock(2, 'scene-table');
		// The first block of a page takes the usual place, the next the free place nearest to it.
		const layout = await file(app);
		assert.deepEqual(
			layout.pages.map((p) => p.blocks.map((b) => [b.type, b.rect])),
			[
				[
					['viewport-image', { x: 55, y: 110, w: 105, h: 75 }],
					['text-field', { x: 55, y: 35, w: 105, h: 75 }]
				],
				[
					['legend', { x: 55, y: 110, w: 105, h: 75 }],
					['scene-table', { x: 55, y: 35, w: 105, h: 75 }]
				]
			]
		);

		// The text block, the newest, is selected: moved by about 21 mm right and 26 mm down it lands on the grid.
		const text = await box(app, blockSel(1, 'text-field'));
		const px = 3.7795275591 * 0.5;
		await drag(app, { x: text.x + 30, y: text.y + 30 }, { x: text.x + 30 + 21 * px, y: text.y + 30 + 26 * px });
		let rect = (await file(app)).pages[0].blocks[1].rect;
		assert.deepEqual(rect, { x: 75, y: 60, w: 105, h: 75 });
		// The se handle dragged far up and left stops at 10 x 10 mm.
		const se = await box(app, `${blockSel(1, 'text-field')} [data-handle=se]`);
		await drag(app, { x: se.x + 4, y: se.y + 4 }, { x: se.x - 250, y: se.y - 250 });
		rect = (await file(app)).pages[0].blocks[1].rect;
		assert.deepEqual(rect, { x: 75, y: 60, w: 10, h: 10 });
		const se2 = await box(app, `${blockSel(1, 'text-field')} [data-handle=se]`);
		await drag(app, { x: se2.x + 4, y: se2.y + 4 }, { x: se2.x + 4 + 90 * px, y: se2.y + 4 + 30 * px });
		assert.deepEqual((await file(app)).pages[0].blocks[1].rect, { x: 75, y: 60, w: 100, h: 40 });
		// The view block goes below it.
		const view = await box(app, blockSel(1, 'viewport-image'));
		await drag(app, { x: view.x + 20, y: view.y + 60 }, { x: view.x + 20 - 50 * px, y: view.y + 60 + 20 * px });
		assert.deepEqual((await file(app)).pages[0].blocks[0].rect, { x: 5, y: 130, w: 105, h: 75 });

		// Text: a title and bold words, saved; a later edit cancelled with Escape leaves them.
		const editText = () =>
			app.execute(
				`document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`,
				`${blockSel(1, 'text-field')} [data-text-area]`
			);
		await editText();
		await until(app, 'the text editor', `!!document.querySelector('[role=toolbar][aria-label="Text formatting"]')`);
		await click(app, await css(app, '[role=toolbar] [title="Title (large + bold)"]'));
		await keys(app, 'Rig Plan', '\uE007', 'Control+b', 'Front truss');
		await app.screenshot('techfile-text-toolbar');
		await click(app, await css(app, '[title="Save text"]'));
		await until(app, 'the text shown', `!document.querySelector('[role=toolbar]')`);
		const saved = (await file(app)).pages[0].blocks[1].config.paragraphs;
		assert.deepEqual(saved, [
			{ runs: [{ text: 'Rig Plan', bold: true }], fontSize: 'large', align: 'left' },
			{ runs: [{ text: 'Front truss', bold: true }], fontSize: 'normal', align: 'left' }
		]);
		// Cancelled, the edit changes nothing: the show is not marked changed for it.
		await app.execute(
			'window.__quarvineEditor.engine().markClean(); window.__quarvineEditor.editor.hasUnsavedChanges = false;'
		);
		await editText();
		await until(app, 'the text editor', `!!document.querySelector('[role=toolbar]')`);
		await keys(app, ' and more');
		await pressEscape(app);
		await until(app, 'the editor closed', `!document.querySelector('[role=toolbar]')`);
		assert.deepEqual((await file(app)).pages[0].blocks[1].config.paragraphs, saved);
		assert.deepEqual(
			await app.execute(
				'return [window.__quarvineEditor.engine().hasUnsavedChanges(), window.__quarvineEditor.editor.hasUnsavedChanges];'
			),
			[false, false]
		);
		// A click on the bare page outside the block commits what was typed.
		await editText();
		await until(app, 'the text editor', `!!document.querySelector('[role=toolbar]')`);
		await keys(app, ' left');
		const bare = await box(app, '[data-page-number="1"] [data-page]');
		await clickAt(app, Math.round(bare.x + bare.w - 20), Math.round(bare.y + bare.h - 20));
		await until(app, 'the editor closed', `!document.querySelector('[role=toolbar]')`);
		assert.deepEqual(
			(await file(app)).pages[0].blocks[1].config.paragraphs.map((p) => p.runs.map((r) => r.text).join('')),
			['Rig Plan', 'Front truss left']
		);

		// The view block: the capture shows its picture and leaves the engine as it was.
		const before = await app.execute(engineState);
		// The block's buttons show while the pointer is over it.
		const press = (selector) => app.execute(`document.querySelector(arguments[0]).click();`, selector);
		await press(`${blockSel(1, 'viewport-image')} [aria-label="Configure view"]`);
		await click(app, await button(app, 'Plan view', '//*[@role="dialog"]'));
		await until(app, 'the view picture', `!!document.querySelector('[data-view-image]')?.complete`, 30000);
		const natural = await app.execute(
			`const img = document.querySelector('[data-view-image]'); return [img.naturalWidth, img.naturalHeight];`
		);
		assert.deepEqual(natural, [800, 571]);
		assert.deepEqual(await app.execute(engineState), before);

		// The legend: one row per fixture type with its count, and the universes.
		const legend = await app.execute(`
			const b = document.querySelector('[data-block-type=legend]');
			return { rows: [...b.querySelectorAll('[data-legend-type]')].map((r) => [...r.children].map((td) => td.textContent.trim())),
				universes: [...b.querySelectorAll('[data-legend-universe]')].map((u) => u.textContent) };`);
		const expected = await app.execute(`
			const counts = new Map();
			window.__quarvineEditor.engine().traverse((n) => { if (n.type === 'MVRFixture') counts.set(n.gdtfSpec, (counts.get(n.gdtfSpec) ?? 0) + 1); });
			return [...counts.values()];`);
		assert.equal(legend.rows.length, expected.length);
		assert.deepEqual(legend.rows.map((r) => Number(r[1])).sort(), [...expected].sort());
		assert.deepEqual(legend.universes, ['Universe 1 — 1–17', 'Universe 2 — 5–5']);
		// The table block: the setup's rows grouped by layer, with the count line.
		await press('[data-block-type=scene-table] [aria-label="Configure table setup"]');
		await click(app, await button(app, 'Rig list', '//*[@role="dialog"]'));
		await until(app, 'the table', `!!document.querySelector('[data-count-line]')`);
		const table = await app.execute(`
			const b = document.querySelector('[data-block-type=scene-table]');
			const sm = window.__quarvineEditor.engine();
			let fixtures = 0;
			sm.traverse((n) => { if (n.type === 'MVRFixture') fixtures++; });
			return { groups: [...b.querySelectorAll('[data-table-group]')].map((g) => g.textContent.trim().replace(/\\s+/g, ' ')),
				line: b.querySelector('[data-count-line]').textContent.trim(), rows: b.querySelectorAll('tbody tr[data-uuid]').length,
				layers: sm.layerManager.getLayers().length, fixtures };`);
		assert.ok(table.groups.length >= table.layers, JSON.stringify(table.groups));
		assert.match(table.line, new RegExp(`^\\d+ (objects|fixtures) — ${table.groups.length} layers · By Layer: `));
		assert.ok(table.rows > 0);
		// Legend to the top left, table below it (the table was placed above the legend, at 55,35).
		const tableBox = await box(app, blockSel(2, 'scene-table'));
		await drag(
			app,
			{ x: tableBox.x + 10, y: tableBox.y + 10 },
			{ x: tableBox.x + 10 - 45 * px, y: tableBox.y + 10 + 80 * px }
		);
		const legendBox = await box(app, blockSel(2, 'legend'));
		// Pressed on its right part, clear of the table block that now covers its left part.
		const grip = { x: legendBox.x + legendBox.w - 10, y: legendBox.y + 10 };
		await drag(app, grip, { x: grip.x - 45 * px, y: grip.y - 100 * px });
		assert.deepEqual(
			(await file(app)).pages[1].blocks.map((b) => b.rect),
			[
				{ x: 10, y: 10, w: 105, h: 75 },
				{ x: 10, y: 115, w: 105, h: 75 }
			]
		);
		await app.execute(`
			const page = document.querySelector('[data-page-number="1"] [data-page]');
			page.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
			page.click();`);
		await app.screenshot('techfile-blocks');
		await press('[data-block-type=legend] [aria-label="Configure legend sections"]');
		await until(
			app,
			'the sections dialog',
			`!!document.querySelector('[aria-label="Configure legend sections"][role=dialog]')`
		);
		await click(app, await css(app, '[role=dialog] [aria-label="Increase font size"]'));
		await app.screenshot('techfile-legend-sections');
		assert.equal((await file(app)).pages[1].blocks[0].config.fontSize, 10);
		await app.execute(`document.querySelector('[data-page-number="2"] [data-page]').scrollIntoView();`);
		await click(app, await button(app, 'Close', '//*[@role="dialog"]'));
	});

	test('the layout survives save, restart and reopen; leaving after a layout change asks', async () => {
		const layout = await file(app);
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		await app.quit();
		app = await startApp(profile);
		await open(app, `/shows/${showId}`);
		await until(app, 'the editor', editorReady, 60000);
		await settleScaleCheck(app);
		assert.deepEqual(await file(app), layout);
		assert.equal(await app.execute('return window.__quarvineEditor.editor.hasUnsavedChanges;'), false);
		// The drawer comes back open, as it was saved, with the editor in it.
		assert.equal(await app.execute('return window.__quarvineEditor.editor.openDrawerId;'), 'technical-file');
		await until(app, 'the editor', `document.querySelectorAll('[data-page]').length === 2`);
		await until(app, 'the table', `!!document.querySelector('[data-count-line]')`);
		await until(app, 'the view picture', `!!document.querySelector('[data-view-image]')?.complete`, 30000);
		await app.screenshot('techfile-reopened');
		await click(app, await button(app, '+ Add Page'));
		await until(app, 'the unsaved mark', `window.__quarvineEditor.editor.hasUnsavedChanges`);
		assert.equal(await app.execute('return window.__quarvineEditor.engine().hasUnsavedChanges();'), true);
		await app.execute('window.__quarvineEditor.editor.saving.leaveEditor();');
		await untilToast(app, 'Unsaved changes — Save before leaving?');
		assert.match(await app.execute('return location.pathname;'), new RegExp(`/shows/${showId}$`));
	});

	test('Export PDF: three A4 pages, text at its block, images at print size, failures leave no file', async (t) => {
		const exportsDir = path.join(data, 'exports');
		const today = new Date();
		const pad = (n) => String(n).padStart(2, '0');
		const name = await app.execute('return window.__quarvineEditor.editor.showEntry.name;');
		const pdfName = `${name
			.replace(/[/\\:*?"<>|]/g, '-')
			.replace(/\s+/g, '-')
			.toLowerCase()}-${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}.pdf`;
		const pdf = path.join(exportsDir, pdfName);
		const exportNow = () =>
			app.execute(
				`[...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Export PDF').click();`
			);
		// The third page holds a text block in the left column and one in the right column.
		await until(app, 'three pages', `document.querySelectorAll('[data-page]').length === 3`);
		await click(app, await css(app, `[data-page-number="3"] button`));
		await click(app, await css(app, `[role=dialog] [data-block-kind="text-field"]`));
		const third = await box(app, blockSel(3, 'text-field'));
		const px = 3.7795275591 * 0.5;
		await drag(app, { x: third.x + 10, y: third.y + 10 }, { x: third.x + 10 - 45 * px, y: third.y + 10 - 80 * px });
		const se = await box(app, `${blockSel(3, 'text-field')} [data-handle=se]`);
		await drag(app, { x: se.x + 4, y: se.y + 4 }, { x: se.x + 4 - 25 * px, y: se.y + 4 - 55 * px });
		assert.deepEqual((await file(app)).pages[2].blocks[0].rect, { x: 10, y: 30, w: 80, h: 20 });
		const area = `${blockSel(3, 'text-field')} [data-text-area]`;
		await app.execute(
			`document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`,
			area
		);
		await until(app, 'the text editor', `!!document.querySelector('[role=toolbar]')`);
		const long = 'Leftcolumn words keep to their block and never reach the right column however long they run on';
		await keys(
			app,
			long,
			'\uE007',
			'Second paragraph that is cut off at the lower edge of the block',
			'\uE007',
			'Hidden tail'
		);
		await click(app, await css(app, '[title="Save text"]'));
		await until(app, 'the overflow bar', `!!document.querySelector('[data-overflow-bar]')`);
		await app.screenshot('techfile-text-overflow');
		// Page 2's legend again, lower on page 3: the PDF prints the one picture twice.
		await app.execute(`
			const f = window.__quarvineEditor.technicalFile();
			const legend = f.pages[1].blocks.find((b) => b.type === 'legend');
			const copy = { ...legend, id: crypto.randomUUID(), rect: { ...legend.rect, x: 10, y: 150 } };
			window.__quarvineEditor.technicalFileStore.set({
				pages: f.pages.map((p, i) => (i === 2 ? { ...p, blocks: [...p.blocks, copy] } : p))
			});`);
		await until(app, 'the legend on page 3', `!!document.querySelector(${JSON.stringify(blockSel(3, 'legend'))})`);

		// The button is disabled while the export runs; a click that reaches it all the same is refused.
		await app.execute(`
			const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Export PDF');
			b.click();
			await new Promise((r) => requestAnimationFrame(r));
			if (!b.disabled) throw new Error('the button is not disabled');
			b.disabled = false;
			b.click();`);
		await until(app, 'the progress modal', `!!document.querySelector('[data-testid=pdf-progress]:not([hidden])')`);
		await app.screenshot('techfile-progress');
		await untilToast(app, 'PDF export failed: Export already in progress');
		const done = await untilToast(app, /^PDF exported — /, 120000);
		assert.equal(done, `PDF exported — ${pdfName}`);
		// Nothing the export laid out off screen stays behind, and the modal is hidden again.
		await until(app, 'the modal hidden', `document.querySelector('[data-testid=pdf-progress]').hidden`);
		assert.equal(await app.execute(`return document.querySelector('[data-offscreen-host]').children.length;`), 0);
		assert.deepEqual((await readdir(exportsDir)).sort(), [pdfName]);

		const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
		assert.match(info, /^Pages:\s+3$/m);
		assert.match(info, /^Page size:\s+595\.28 x 841\.89 pts \(A4\)$/m);
		execFileSync('qpdf', ['--check', pdf], { encoding: 'utf8' });
		const images = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
		// Per row: page, number, type, width, height, …, object number (column 11).
		const rows = images.map((l) => l.trim().split(/\s+/)).filter((c) => c[2] === 'image');
		const sizes = rows.map((c) => [Number(c[0]), `${c[3]}x${c[4]}`]);
		assert.deepEqual(sizes.find(([page, s]) => page === 1 && s === '1191x849')?.[1], '1191x849', JSON.stringify(sizes));
		assert.deepEqual(
			sizes.filter(([page]) => page === 2).map(([, s]) => s),
			['1191x849', '1191x849']
		);
		await samePictureAsOneRender(app, pdf, 'Plan view', 1191, 849);
		const [legendTwo, legendThree] = [2, 3].map((page) => rows.find((c) => Number(c[0]) === page));
		assert.equal(`${legendThree[3]}x${legendThree[4]}`, '1191x849', JSON.stringify(sizes));
		assert.equal(legendThree[10], legendTwo[10], 'the repeated legend is the same picture');
		const pageText = (n) =>
			execFileSync('pdftotext', ['-layout', '-f', String(n), '-l', String(n), pdf, '-'], { encoding: 'utf8' });
		assert.match(pageText(1), /Rig Plan/);
		assert.match(pageText(1), /Front truss/);
		const three = pageText(3);
		assert.match(three, /Leftcolumn words/);
		assert.doesNotMatch(three, /Hidden tail/);
		// The left block ends at 90 mm (255 pt): the page's right part holds none of its text.
		const crop = (x, w) =>
			execFileSync(
				'pdftotext',
				[
					'-layout',
					'-f',
					'3',
					'-l',
					'3',
					'-r',
					'72',
					'-x',
					String(x),
					'-y',
					'0',
					'-W',
					String(w),
					'-H',
					'842',
					pdf,
					'-'
				],
				{
					encoding: 'utf8'
				}
			).trim();
		assert.match(crop(0, 258), /Leftcolumn words/);
		assert.equal(crop(258, 337), '');
		execFileSync('pdftoppm', ['-png', '-r', '60', pdf, path.join(SCREENSHOTS, 'techfile-pdf')]);
		const pngs = (await readdir(SCREENSHOTS)).filter((f) => f.startsWith('techfile-pdf-'));
		assert.equal(pngs.length, 3);

		// A file whose blocks are all on page 3 still prints three pages, the first two blank.
		const layout = await file(app);
		await app.execute(
			`const f = window.__quarvineEditor.technicalFile();
			window.__quarvineEditor.technicalFileStore.set({ pages: f.pages.map((p, i) => (i < 2 ? { ...p, blocks: [] } : p)) });`
		);
		await until(
			app,
			'the export button',
			`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Export PDF')`
		);
		await closeToasts(app);
		await exportNow();
		await untilToast(app, `PDF exported — ${pdfName}`, 120000);
		assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Pages:\s+3$/m);
		assert.deepEqual([pageText(1).trim(), pageText(2).trim()], ['', '']);
		assert.match(pageText(3), /Leftcolumn words/);
		assert.deepEqual(
			execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' })
				.split('\n')
				.slice(2)
				.filter(Boolean)
				.map((l) => l.trim().split(/\s+/))
				.filter((c) => c[2] === 'image')
				.map((c) => [Number(c[0]), `${c[3]}x${c[4]}`]),
			[[3, '1191x849']]
		);
		await app.execute(`window.__quarvineEditor.technicalFileStore.set(arguments[0]);`, layout);

		// A folder that cannot be written fails and leaves the earlier file as it was. Root ignores a
		// folder's permission bits, so as root the folder is bound over itself read-only instead.
		const first = await readFile(pdf);
		const asRoot = process.getuid?.() === 0;
		let readOnly = !asRoot;
		if (asRoot) {
			try {
				execFileSync('mount', ['--bind', exportsDir, exportsDir], { stdio: 'pipe' });
				try {
					execFileSync('mount', ['-o', 'remount,bind,ro', exportsDir], { stdio: 'pipe' });
					readOnly = true;
				} catch (error) {
					execFileSync('umount', [exportsDir], { stdio: 'pipe' });
					throw error;
				}
			} catch (error) {
				t.diagnostic(`the read-only folder case is skipped: ${String(error.stderr || error.message).trim()}`);
			}
		} else await chmod(exportsDir, 0o555);
		if (readOnly) {
			try {
				await closeToasts(app);
				await exportNow();
				const failed = await untilToast(app, /^PDF export failed: /, 120000);
				assert.match(failed, asRoot ? /read-only file system/i : /permission denied/i);
				assert.deepEqual(
					(await readdir(exportsDir)).filter((f) => !f.startsWith('.')),
					[pdfName]
				);
				assert.ok((await readFile(pdf)).equals(first));
			} finally {
				if (asRoot) execFileSync('umount', [exportsDir], { stdio: 'pipe' });
				else await chmod(exportsDir, 0o755);
			}
		}
		assert.deepEqual(await readdir(exportsDir), [pdfName]);

		// A deleted view prints its placeholder.
		await app.execute(
			`const sm = window.__quarvineEditor.engine(); sm.viewManager.delete(sm.viewManager.getAll()[0].id);`
		);
		await closeToasts(app);
		// The notification stays until its action is pressed, however slow the machine.
		await holdTimers(app, 4000);
		await exportNow();
		await untilToast(app, `PDF exported — ${pdfName}`, 120000);
		assert.match(pageText(1), /View not found — Plan view/);
		await click(app, await button(app, 'Reveal in Files'));
		const deadline = Date.now() + 10000 * BOUND_SCALE;
		let asked = [];
		while (Date.now() < deadline) {
			asked = await profile.openerRequests();
			if (asked.some((r) => r.path === exportsDir || r.path === `${exportsDir}/`)) break;
			await sleep(100);
		}
		assert.ok(
			asked.some((r) => r.path === exportsDir || r.path === `${exportsDir}/`),
			JSON.stringify(asked)
		);
	});
});
