// The show editor in the real application: opening, saving, Save As, leaving, autosave, the drawers,
// keys, menu bar and shortcut help, MVR import through the shows list with its progress and report,
// and the MVR round trip over the real files of ../shared/testdata/mvr/ (validated with xmllint).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { sceneXml, storedZip } from './syntheticMvr.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	open,
	painted,
	settleScaleCheck,
	sleep,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const SHARED_MVR = path.resolve(ROOT, '../shared/testdata/mvr');
const XSD = path.resolve(ROOT, '../shared/standards/mvr.xsd');
const mvrFiles = existsSync(SHARED_MVR)
	? readdirSync(SHARED_MVR)
			.filter((f) => /\.mvr$/i.test(f))
			.sort()
	: [];

const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;

async function keys(app, ...sequence) {
	const actions = [];
	for (const k of sequence) {
		const parts = k.split('+');
		const main = parts.pop();
		const mods = parts.map((m) => ({ Shift: '\uE008', Control: '\uE009' })[m]);
		for (const m of mods) actions.push({ type: 'keyDown', value: m });
		actions.push({ type: 'keyDown', value: main }, { type: 'keyUp', value: main });
		for (const m of mods.reverse()) actions.push({ type: 'keyUp', value: m });
	}
	await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

async function menu(app, groupId, actionId) {
	await click(app, await css(app, `[data-group="${groupId}"]`));
	await click(app, await css(app, `[data-action="${actionId}"]`));
}

/** The plan as MVR keeps it: every exported object with its class, addresses, position name and local matrix. */
const planSnapshot = `
	const sm = window.__quarvineEditor.engine();
	const kinds = new Set(['MVRLayer','MVRGroupObject','MVRFocusPoint','MVRFixture','MVRTruss','MVRSceneObject','MVRSupport','MVRVideoScreen','MVRProjector']);
	const positions = new Map(sm.positionManager.getPositions().map((p) => [p.uuid.toLowerCase(), p.name]));
	const classes = new Map(sm.classManager.getClasses().map((c) => [c.uuid.toLowerCase(), c.name]));
	const out = [];
	const walk = (node) => {
		for (const child of sm.transform.getDisplayChildren(node)) {
			if (child.userData.isGDTFFixture || !kinds.has(child.type)) continue;
			child.updateMatrix();
			out.push({
				uuid: child.uuid.toLowerCase(),
				type: child.type,
				name: child.name,
				className: child.classing ? (classes.get(child.classing.toLowerCase()) ?? '?') : '',
				addresses: (child.addresses ?? []).map((a) => [a.universe, a.address]),
				position: child.mvrPosition ? (positions.get(child.mvrPosition.toLowerCase()) ?? '?') : '',
				matrix: [...child.matrix.elements]
			});
			walk(child);
		}
	};
	walk(sm);
	return { objects: out, classes: [...classes.values()].sort(), layers: sm.layerManager.getLayers().length };
`;

describe('show editor', () => {
	let profile;
	let app;
	let data;
	let indexFile;
	const index = async () => JSON.parse(await readFile(indexFile, 'utf8')).shows;

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		indexFile = path.join(data, 'shows', 'shows-index.json');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	async function openShow(id) {
		await open(app, `/shows/${id}`);
		await until(app, 'the editor', editorReady, 60000);
	}

	async function newShow(name) {
		const now = new Date().toISOString();
		const entry = {
			id: `show-${name.replace(/\W/g, '')}`,
			name,
			description: 'Festival main stage',
			created: now,
			modified: now,
			jsonUrl: '',
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		};
		const shows = existsSync(indexFile) ? await index() : [];
		await writeFile(indexFile, JSON.stringify({ shows: [...shows, entry] }));
		return entry;
	}

	test('a new show opens with Main Layer; drawers, keys, menu bar and shortcut help', async () => {
		const entry = await newShow('Keys Show');
		await openShow(entry.id);
		const state = await app.execute(
			`const e = window.__quarvineEditor.editor; return { layers: e.layers.map((l) => l.name), active: e.activeLayer?.name, groups: e.toolbarGroups.map((g) => g.label) };`
		);
		assert.deepEqual(state, {
			layers: ['Main Layer'],
			active: 'Main Layer',
			groups: ['File', 'Transform', 'Align', 'Array', 'Mirror', 'Help']
		});
		// A fresh show with only its Main Layer holds no change of the user's.
		assert.equal(
			await app.execute(
				`return window.__quarvineEditor.engine().hasUnsavedChanges() || !!document.querySelector('[data-testid=unsaved-dot]');`
			),
			false
		);
		const tabs = await app.execute(
			`return [...document.querySelectorAll('[aria-label="Editor panels"] [role=tab]')].map((t) => t.getAttribute('aria-label'));`
		);
		assert.equal(tabs.length, 12);
		assert.deepEqual([tabs[0], tabs[9], tabs[11]], ['Scene (1)', 'View (0)', 'Technical File (Shift+2)']);

		const openDrawer = () => app.execute(`return window.__quarvineEditor.editor.openDrawerId;`);
		await click(app, await css(app, 'canvas'));
		await keys(app, '2');
		assert.equal(await openDrawer(), 'layers');
		await keys(app, '3');
		assert.equal(await openDrawer(), 'classes');
		await keys(app, 'Shift+1');
		assert.equal(await openDrawer(), 'info');
		await until(app, 'the info panel', `document.querySelector('[data-info=unsaved]')?.textContent.trim() === 'No'`);
		await app.screenshot('editor-info-drawer');
		await keys(app, 'Shift+1');
		assert.equal(await openDrawer(), null);

		await keys(app, '?');
		await until(app, 'the shortcut help', `!!document.querySelector('[data-testid=shortcut-help] kbd')`);
		const rows = await app.execute(`return document.querySelectorAll('[data-testid=shortcut-help] kbd').length;`);
		assert.equal(rows, 34);
		await app.screenshot('editor-shortcut-help');
		await keys(app, '\uE00C');
		await until(app, 'the help to close', `!document.querySelector('[data-testid=shortcut-help] kbd')`);

		await menu(app, 'mirror-actions', 'mirror-pivot');
		await click(app, await css(app, '[data-group="mirror-actions"]'));
		assert.equal(await app.execute(`return document.querySelectorAll('[role=menu] [role=menuitem]').length;`), 4);
		await app.screenshot('editor-mirror-menu');
		await click(app, await css(app, '[data-action="mirror-x+"]'));
		await untilToast(app, 'Select objects to mirror first');
	});

	test('Ctrl+S saves; leaving with changes asks and stays; autosave writes within its interval; Save As adds a show', async () => {
		const entry = await newShow('Save Show');
		await openShow(entry.id);
		const file = path.join(data, 'shows', 'json', 'save_show.json');
		await profile.setDialogAnswers({ save: [file] });
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		assert.equal((await index()).find((s) => s.id === entry.id).jsonUrl, file);
		await until(app, 'the clean flag', `!document.querySelector('[data-testid=unsaved-dot]')`);

		// A change, then Exit: the page asks and stays until an answer is chosen.
		await app.execute(`window.__quarvineEditor.engine().setGridSize(40);`);
		await until(app, 'the unsaved dot', `!!document.querySelector('[data-testid=unsaved-dot]')`);
		await closeToasts(app);
		await menu(app, 'file-actions', 'quit-editor');
		await untilToast(app, 'Unsaved changes — Save before leaving?');
		await sleep(500);
		assert.equal(await app.execute('return location.pathname;'), `/shows/${entry.id}`);
		// The question stays up until answered, over the drawers: dismissed, the page stays as it is.
		await closeToasts(app);
		assert.equal(await app.execute('return location.pathname;'), `/shows/${entry.id}`);

		// Autosave every minute: the changed grid reaches the file.
		await keys(app, '8');
		await click(app, await css(app, '[data-testid=autosave-enabled]'));
		const typed = await css(app, '[data-testid=autosave-minutes]');
		await app.request('POST', `/element/${typed}/clear`, {});
		await app.request('POST', `/element/${typed}/value`, { text: '1' });
		await until(
			app,
			'the autosave line',
			`document.querySelector('[data-testid=scene-settings]').textContent.includes('Saving every 1 minute')`
		);
		await app.screenshot('editor-scene-settings');
		const before = (await stat(file)).mtimeMs;
		const deadline = Date.now() + 75_000;
		while ((await stat(file)).mtimeMs === before && Date.now() < deadline) await sleep(500);
		assert.equal(JSON.parse(await readFile(file, 'utf8')).settings.gridSize, 40);

		// Save As: the form opens after a save, and the variant opens as a show of its own.
		const variantFile = path.join(data, 'shows', 'json', 'save_show_copy.json');
		await profile.setDialogAnswers({ save: [variantFile] });
		await closeToasts(app).catch(() => {});
		await menu(app, 'file-actions', 'save-as-scene');
		await until(app, 'the Save As form', `!!document.querySelector('#save-as-name')`);
		assert.equal(await app.execute(`return document.querySelector('#save-as-name').value;`), 'Save Show copy');
		await app.screenshot('editor-save-as');
		await click(app, await button(app, 'Save As', '//form'));
		await until(app, 'the variant', `location.pathname !== ${JSON.stringify(`/shows/${entry.id}`)}`, 30000);
		const variant = (await index()).find((s) => s.name === 'Save Show copy');
		assert.ok(variant, 'the variant is in the shows list');
		assert.equal(variant.jsonUrl, variantFile);
		await app.waitForPage(30000, `/shows/${variant.id}`);
		await until(app, 'the variant in the editor', editorReady, 60000);
		assert.equal(await app.execute(`return window.__quarvineEditor.editor.showEntry.name;`), 'Save Show copy');
	});

	test('a 5,000-fixture import shows its progress while the page keeps drawing, then its report', async () => {
		const mvr = path.join(profile.home, 'Big Rig.mvr');
		await writeFile(
			mvr,
			storedZip([
				{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(5000), 'utf8') },
				{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
			])
		);
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [mvr] });
		await click(app, await button(app, 'Import MVR'));
		await until(app, 'the import overlay', `!!document.querySelector('[data-testid=import-overlay]')`, 60000);
		await app.execute(`
			// Frames while the overlay is up (and apart, those after its screenshot, which holds up the
			// window's drawing while it is taken), then the second after it: the rig's first draw.
			window.__gaps = { longest: 0, afterShot: 0, shotTaken: false, labels: [], firstDraw: 0, done: false };
			let last = performance.now(), closedAt = null;
			const tick = (now) => {
				const gap = now - last;
				last = now;
				const up = !!document.querySelector('[data-testid=import-overlay]');
				if (up && closedAt === null) {
					window.__gaps.longest = Math.max(window.__gaps.longest, gap);
					if (window.__gaps.shotTaken) window.__gaps.afterShot = Math.max(window.__gaps.afterShot, gap);
					const label = document.querySelector('[data-testid=import-label]')?.textContent.trim();
					if (label && window.__gaps.labels.at(-1) !== label) window.__gaps.labels.push(label);
				} else {
					closedAt ??= now - gap;
					window.__gaps.firstDraw = Math.max(window.__gaps.firstDraw, gap);
					if (now - closedAt > 1000) return void (window.__gaps.done = true);
				}
				requestAnimationFrame(tick);
			};
			requestAnimationFrame(tick);`);
		await app.screenshot('editor-import-progress');
		await app.execute('window.__gaps.shotTaken = true;');
		await untilToast(app, /^MVR imported — 5000 fixtures, 10 layers$/, 120000);
		await until(app, 'the second after the overlay', 'window.__gaps.done', 60000);
		const gaps = await app.execute('return window.__gaps;');
		console.log(
			`# import of 5,000 fixtures: longest frame gap ${gaps.longest.toFixed(1)} ms while the overlay was up (goal under 50 ms), ` +
				`${gaps.afterShot.toFixed(1)} ms after its screenshot; ` +
				`longest frame in the second after it (the rig's first draw) ${gaps.firstDraw.toFixed(1)} ms; progress labels seen: ${gaps.labels.length}`
		);
		assert.equal(
			await app.execute('return window.__quarvineEditor.engine().viewport.drawingPaused;'),
			false,
			'the viewport draws again after the import'
		);
		assert.ok(gaps.labels.length >= 1, 'the overlay showed progress');
		await until(app, 'the editor', editorReady, 120000);
		await untilToast(app, /^5000 fixtures loaded with placeholder geometry/);
		assert.equal(await app.execute(`return sessionStorage.getItem('quarvine:pendingMvrPath');`), null);
		await app.execute(
			`const sm = window.__quarvineEditor.engine(); sm.cameraManager.focusOn(sm.layerManager.getLayers());`
		);
		await app.screenshot('editor-import-report');
	});

	test(
		'each MVR file of the shared test data survives import, save, restart, export and import again',
		{ skip: mvrFiles.length === 0 ? `no MVR files in ${SHARED_MVR}` : false },
		async () => {
			const report = [];
			for (const file of mvrFiles) {
				await open(app, '/shows');
				const stem = path.basename(file, path.extname(file));
				const showFile = path.join(data, 'shows', 'json', `${stem}.json`);
				await profile.setDialogAnswers({ open: [path.join(SHARED_MVR, file)], save: [showFile] });
				await click(app, await button(app, 'Import MVR'));
				const imported = await untilToast(app, /^MVR imported — /, 120000);
				await until(app, 'the editor', editorReady, 120000);
				await settleScaleCheck(app);
				report.push(`${file}: ${imported.replace('MVR imported — ', '')}`);
				const id = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
				// As a designer first sees it: the first view, taken once the models have arrived.
				await until(app, 'the first view', '!window.__quarvineEditor.editor.firstViewPending', 60000);
				await painted(app);
				await app.screenshot(`editor-imported-${stem}`);
				const first = await app.execute(planSnapshot);
				await click(app, await css(app, 'canvas'));
				await keys(app, 'Control+s');
				await untilToast(app, 'Show saved');

				// A restart: the show is read back from its file.
				await app.quit();
				app = await startApp(profile);
				await openShow(id);
				await settleScaleCheck(app);
				const reopened = await app.execute(planSnapshot);
				assert.deepEqual(
					reopened.objects.map((o) => o.uuid).sort(),
					first.objects.map((o) => o.uuid).sort(),
					`${file}: reopened`
				);

				const exported = path.join(profile.home, `${stem}-export.mvr`);
				await profile.setDialogAnswers({ save: [exported] });
				await menu(app, 'file-actions', 'export-mvr');
				// A scene naming files its archive lacks exports with a notice naming them.
				await untilToast(app, new RegExp(`^MVR (exported: )?${path.basename(exported).replace(/\./g, '\\.')}`), 60000);
				const xml = path.join(profile.root, `${stem}.xml`);
				await writeFile(xml, execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']));
				execFileSync('xmllint', ['--noout', '--schema', XSD, xml], { stdio: 'pipe' });

				await open(app, '/shows');
				await profile.setDialogAnswers({ open: [exported] });
				await click(app, await button(app, 'Import MVR'));
				await untilToast(app, /^MVR imported — /, 120000);
				await until(app, 'the editor', editorReady, 120000);
				const second = await app.execute(planSnapshot);

				const byId = new Map(second.objects.map((o) => [o.uuid, o]));
				assert.deepEqual(second.classes, first.classes, `${file}: classes`);
				for (const o of first.objects) {
					const again = byId.get(o.uuid);
					assert.ok(again, `${file}: ${o.type} ${o.name} is in the export`);
					assert.deepEqual(
						[again.type, again.name, again.className, again.addresses, again.position],
						[o.type, o.name, o.className, o.addresses, o.position],
						`${file}: ${o.name}`
					);
					o.matrix.forEach((v, i) =>
						assert.ok(
							Math.abs(v - again.matrix[i]) <= 1e-6,
							`${file}: ${o.name} matrix[${i}] ${v} vs ${again.matrix[i]}`
						)
					);
				}
				assert.equal(second.objects.length, first.objects.length, `${file}: object count`);
			}
			console.log(`# MVR round trip:\n#   ${report.join('\n#   ')}`);
		}
	);
});
