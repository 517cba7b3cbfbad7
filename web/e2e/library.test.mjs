// The Library drawer, the fixture drop, the type switch, the Patch DMX drawer and the fixture types
// drawer in the real window, with the GDTF files of ../shared/testdata/gdtf/ in the user library.
import assert from 'node:assert/strict';
import { copyFile, readFile, rename, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { storedZip } from './archives.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	dialogAnswered,
	holdTimers,
	open,
	painted,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');
const FILES = {
	spot: 'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf',
	beam: 'blenderdmx__BlenderDMX@BeskydBeam@version10.gdtf',
	par: 'pygdtf__BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf',
	broken: 'opengdtf__Test@Channel_Layout_Test@v1_first_try.empty.gdtf'
};
const missing = Object.values(FILES).find((f) => !existsSync(path.join(CORPUS, f)));
const skip = missing ? `no fixture file ${missing} in ${CORPUS}` : false;

const E = 'window.__quarvineEditor';
const ref = (id) => ({ 'element-6066-11e4-a52e-4f735466cecf': id });
const all = async (app, selector) =>
	(await app.request('POST', '/elements', { using: 'css selector', value: selector })).map((e) => Object.values(e)[0]);
const editorReady = `!!${E}?.editor.viewportReady && ${E}.editor.toolbarGroups.length > 0`;

/** Presses a key, with "Control+" before it for the key held with Ctrl. */
async function key(app, k) {
	const ctrl = k.startsWith('Control+');
	const main = ctrl ? k.slice('Control+'.length) : k;
	const down = ctrl ? [{ type: 'keyDown', value: '\uE009' }] : [];
	const up = ctrl ? [{ type: 'keyUp', value: '\uE009' }] : [];
	await app.request('POST', '/actions', {
		actions: [
			{
				type: 'key',
				id: 'keyboard',
				actions: [...down, { type: 'keyDown', value: main }, { type: 'keyUp', value: main }, ...up]
			}
		]
	});
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

/** Drags a library mode onto the canvas at a world point (or a client point) with the browser's own events. */
function dropScript() {
	return `
	const [modeIndex, target, done] = arguments;
	const sm = ${E}.engine();
	const canvas = sm.viewport.renderer.domElement;
	const rect = canvas.getBoundingClientRect();
	let x, y;
	if (target.world) {
		const v = new sm.camera.position.constructor(...target.world).project(sm.cameraManager.getActiveCamera());
		x = rect.left + (v.x + 1) / 2 * rect.width;
		y = rect.top + (1 - v.y) / 2 * rect.height;
	} else { x = rect.left + target.client[0] * rect.width; y = rect.top + target.client[1] * rect.height; }
	const mode = document.querySelectorAll('[data-testid=library-mode]')[modeIndex];
	const dt = new DataTransfer();
	mode.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
	const before = sm.patchManager.getAllFixtures().length;
	canvas.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: y }));
	const dimmed = canvas.style.opacity;
	canvas.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: x, clientY: y }));
	const t0 = Date.now();
	const wait = () => {
		const all = sm.patchManager.getAllFixtures();
		if (all.length > before) {
			const f = all[all.length - 1];
			f.updateWorldMatrix(true, false);
			const w = f.getWorldPosition(new sm.camera.position.constructor());
			done({ dimmed, name: f.name, spec: f.gdtfSpec, parent: f.parent?.type, parentName: f.parent?.name, local: f.position.toArray(), world: w.toArray(), uuid: f.uuid, model: f.children.find((c) => c.userData.isGDTFFixture)?.userData.attachmentType ?? null });
		} else if (Date.now() - t0 > 30000) done(null);
		else setTimeout(wait, 50);
	};
	wait();`;
}

/** Waits until a notification matching `pattern` has been shown (it may be gone again). */
async function seen(app, pattern) {
	const deadline = Date.now() + 15000;
	let list = [];
	while (Date.now() < deadline) {
		list = await app.execute(`return window.__seenToasts ?? [];`);
		const hit = list.find((t) => (pattern instanceof RegExp ? pattern.test(t) : t === pattern));
		if (hit) return hit;
		await new Promise((r) => setTimeout(r, 100));
	}
	throw new Error(`no notification ${pattern} was shown (seen: ${JSON.stringify(list)})`);
}

/** Opens a manufacturer's group and, in it, the first fixture whose name holds `fixture` (any when empty). */
async function openFixtureMode(app, manufacturer, fixture = '') {
	// The list reads the library again each time its tab is shown.
	await until(
		app,
		`the group ${manufacturer}`,
		`[...document.querySelectorAll('[data-testid=library-manufacturer] > button')].some((b) => b.textContent.includes(${JSON.stringify(manufacturer)}))`
	).catch(() => {});
	const group = await app.execute(
		`return [...document.querySelectorAll('[data-testid=library-manufacturer] > button')].findIndex((b) => b.textContent.includes(arguments[0]));`,
		manufacturer
	);
	assert.ok(group >= 0, `no group ${manufacturer}`);
	const expanded = await app.execute(
		`return document.querySelectorAll('[data-testid=library-manufacturer] > button')[arguments[0]].getAttribute('aria-expanded');`,
		group
	);
	if (expanded !== 'true')
		await click(app, await css(app, `[data-testid=library-manufacturer]:nth-of-type(${group + 1}) > button`));
	const inGroup = `[data-testid=library-manufacturer]:nth-of-type(${group + 1}) [data-testid=library-fixture]`;
	const index = await app.execute(
		`return [...document.querySelectorAll(arguments[0])].findIndex((b) => b.textContent.includes(arguments[1]));`,
		inGroup,
		fixture
	);
	assert.ok(index >= 0, `no fixture ${fixture} by ${manufacturer}`);
	const fx = (await all(app, inGroup))[index];
	if ((await app.execute(`return arguments[0].getAttribute('aria-expanded');`, ref(fx))) !== 'true')
		await click(app, fx);
	await until(app, 'the modes', `document.querySelectorAll('[data-testid=library-mode]').length > 0`);
}

describe('library, fixture drop, type switch, patch and fixture types', { skip }, () => {
	let profile;
	let app;
	let data;
	/** The type reference a drop gives each library file, from the entry the library sync wrote. */
	const specOf = {};
	const makerOf = {};

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		for (const f of Object.values(FILES))
			await copyFile(path.join(CORPUS, f), path.join(data, 'fixture library', 'gdtf-files', f));
		await open(app, '/');
		await useSettings(app, { dataDirectory: root });
		await open(app, '/');
		await click(app, await button(app, 'Open fixture library'));
		await click(app, await css(app, '[data-testid=library-refresh]'));
		await untilToast(app, /^Library sync complete/, 60000);
		// The sync leaves out a file it cannot read; listed by hand, it stands for a type whose file broke later.
		const indexFile = path.join(data, 'fixture library', 'user-library-index.json');
		const library = JSON.parse(await readFile(indexFile, 'utf8'));
		library.fixtures.push({
			fixture: 'Broken',
			manufacturer: 'Acme',
			filePath: path.join(data, 'fixture library', 'gdtf-files', FILES.broken),
			modes: [{ name: 'Default', dmxfootprint: 1 }]
		});
		await writeFile(indexFile, JSON.stringify(library));
		const part = (v) => (v?.trim() || 'Unknown').replaceAll('@', '-');
		for (const e of library.fixtures) {
			specOf[path.basename(e.filePath)] = `${part(e.manufacturer)}@${part(e.fixture)}.gdtf`;
			makerOf[path.basename(e.filePath)] = e.manufacturer;
		}
		const now = new Date().toISOString();
		const entry = {
			id: 'show-lib',
			name: 'Library Show',
			description: '',
			created: now,
			modified: now,
			jsonUrl: '',
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		};
		await writeFile(path.join(data, 'shows', 'shows-index.json'), JSON.stringify({ shows: [entry] }));
		await open(app, '/shows/show-lib');
		await until(app, 'the editor', editorReady, 60000);
		await app.request('POST', '/timeouts', { script: 120000 });
		// Every notification shown is recorded: some come and go while a long step runs.
		await app.execute(`window.__seenToasts = [];
			new MutationObserver(() => { for (const t of document.querySelectorAll('[data-testid=toast-message]')) { const x = t.textContent.trim(); if (!window.__seenToasts.includes(x)) window.__seenToasts.push(x); } })
				.observe(document.body, { childList: true, subtree: true, characterData: true });`);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('key 9 opens the Library; fixtures dropped on a truss hang in its frame, on the floor stand at y = 0', async () => {
		await click(app, await css(app, 'canvas'));
		await key(app, '9');
		assert.equal(await app.execute(`return ${E}.editor.openDrawerId;`), 'library');
		await until(
			app,
			'the library list',
			`document.querySelectorAll('[data-testid=library-manufacturer]').length >= 3`
		).catch(async (e) => {
			const shown = await app.execute(
				`return document.querySelector('[data-testid=library-drawer]')?.textContent.slice(0, 300);`
			);
			throw new Error(`${e.message}; the drawer shows: ${shown}`);
		});
		const groups = await app.execute(
			`return [...document.querySelectorAll('[data-testid=library-manufacturer] > button')].map((b) => b.textContent.trim());`
		);
		assert.ok(
			groups.some((g) => g.startsWith('BlenderDMX')),
			JSON.stringify(groups)
		);

		// A truss from the Truss tab's creator.
		await click(app, await button(app, 'Truss'));
		await app.screenshot('library-truss-tab');
		await click(app, await button(app, 'Truss…'));
		await click(app, await button(app, 'Place Truss'));
		const truss = await until(
			app,
			'the truss',
			`(() => { const t = []; ${E}.engine().traverse((n) => n.type === 'MVRTruss' && t.push(n)); return t.length === 1 && { name: t[0].name, parent: t[0].parent.name }; })()`
		);
		assert.match(truss.name, /^Truss_\d+$/);
		assert.equal(truss.parent, 'Main Layer');

		await click(app, await button(app, 'Fixtures'));
		await openFixtureMode(app, 'SGM');
		await app.execute(
			`${E}.engine().cameraManager.getActiveCamera().position.set(0, 6, 12); ${E}.engine().cameraManager.getActiveCamera().lookAt(0, 3, 0);`
		);
		await painted(app);
		await app.screenshot('library-fixtures-tab');
		const onTruss = [];
		for (const x of [-3, -1, 1, 3]) {
			const dropped = await app.executeAsync(dropScript(), 0, { world: [x, 4, 0] });
			assert.ok(dropped, 'a fixture was dropped');
			onTruss.push(dropped);
		}
		assert.equal(onTruss[0].dimmed, '0.7');
		for (const [i, d] of onTruss.entries()) {
			assert.equal(d.parent, 'MVRTruss');
			assert.equal(d.model, 'truss');
			assert.equal(d.spec, specOf[FILES.spot]);
			assert.ok(Math.abs(d.world[0] - [-3, -1, 1, 3][i]) < 0.3, JSON.stringify(d));
		}
		await seen(app, /placed \(truss\)$/);
		// The fixtures follow the truss.
		const moved = await app.execute(`
			const sm = ${E}.engine(); let t; sm.traverse((n) => { if (n.type === 'MVRTruss') t = n; });
			t.position.x += 2; t.updateMatrixWorld(true);
			return t.children.filter((c) => c.type === 'MVRFixture').map((f) => f.getWorldPosition(f.position.clone()).x);`);
		assert.deepEqual(
			moved.map((x, i) => Math.round((x - onTruss[i].world[0]) * 10) / 10),
			[2, 2, 2, 2]
		);
		await painted(app);
		await app.screenshot('library-drop-on-truss');

		await openFixtureMode(app, 'BlenderDMX', 'PAR');
		const floor = await app.executeAsync(dropScript(), 0, { client: [0.8, 0.9] });
		assert.equal(floor.spec, specOf[FILES.par]);
		assert.equal(floor.parent, 'MVRLayer');
		assert.equal(floor.model, 'ground');
		assert.equal(floor.world[1], 0);

		// A file that cannot be parsed still gives a fixture, as the placeholder, and says so.
		await closeToasts(app).catch(() => {});
		await openFixtureMode(app, 'Acme');
		const broken = await app.executeAsync(dropScript(), 0, { client: [0.2, 0.9] });
		assert.ok(broken);
		assert.equal(broken.model, null);
		await seen(app, 'GDTF geometry not found for "Broken" — fixture placed as placeholder');

		// A drag from elsewhere naming a file outside the library opens nothing.
		const refused = await app.executeAsync(`
			const done = arguments[0]; const sm = ${E}.engine(); const canvas = sm.viewport.renderer.domElement;
			const before = sm.patchManager.getAllFixtures().length; const dt = new DataTransfer();
			dt.setData('application/json', JSON.stringify({ filePath: '/etc/hostname', fixture: { name: 'X', manufacturer: 'Y' }, mode: { name: 'M' } }));
			canvas.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientX: 100, clientY: 100 }));
			setTimeout(() => done(sm.patchManager.getAllFixtures().length - before), 1500);`);
		assert.equal(refused, 0);
	});

	test('the Scene Objects tab adds its objects to the active layer, imports a model and opens the ruler dialog', async () => {
		await click(app, await button(app, 'Scene Objects'));
		await app.screenshot('library-scene-objects-tab');
		for (const label of ['Focus Point', 'Box', 'Sphere', 'Cone', 'Cylinder', 'Plane'])
			await click(app, await button(app, label));
		await click(app, await button(app, 'Truss'));
		await click(app, await button(app, 'Support'));
		const made = await app.execute(`
			const layer = ${E}.editor.activeLayer;
			return layer.children.filter((c) => /^(SceneObject|FocusPoint|Support)_\\d+$/.test(c.name)).map((c) => [c.type, c.name.split('_')[0], c.position.y]);`);
		assert.deepEqual(made, [
			['MVRFocusPoint', 'FocusPoint', 2],
			...Array(5).fill(['MVRSceneObject', 'SceneObject', 0.5]),
			['MVRSupport', 'Support', 5]
		]);

		const obj = path.join(profile.home, 'crate.obj');
		await writeFile(obj, 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n');
		await profile.setDialogAnswers({ open: [obj] });
		await click(app, await button(app, 'Scene Objects'));
		await click(app, await button(app, 'Import 3D Model…'));
		await dialogAnswered(app, profile, 'open', 1);
		const imported = await until(
			app,
			'the imported model',
			`(() => { const o = ${E}.editor.activeLayer.children.at(-1); const d = o?.userData.geometry; return d?.kind === 'import' && o.children.length > 0 && d; })()`
		);
		assert.equal(imported.format, 'obj');
		assert.ok(existsSync(path.join(data, '3d files', imported.relativePath)), imported.relativePath);
		await painted(app);
		await app.screenshot('library-imported-model');

		await click(app, await button(app, '📏 Add Ruler…'));
		await until(app, 'the ruler dialog', `${E}.editor.dialogs.rulerDialogOpen === true`);
		await app.screenshot('library-ruler-dialog');
		await app.execute(`${E}.editor.dialogs.rulerDialogOpen = false;`);
	});

	test('Switch Fixture Type swaps four fixtures, keeping addresses and truss; Ctrl+Z restores', async () => {
		const four = `(() => { let t; ${E}.engine().traverse((n) => { if (n.type === 'MVRTruss') t = n; }); return t.children.filter((c) => c.type === 'MVRFixture'); })()`;
		const state = () =>
			app.execute(
				`return ${four}.map((f) => [f.gdtfSpec, f.parent.type, f.addresses.map((a) => a.universe + '.' + a.address).join(), f.children.find((c) => c.userData.isGDTFFixture)?.userData.gdtfFilePath.split('/').pop()]);`
			);
		const before = await state();
		assert.equal(before.length, 4);
		await app.execute(`${E}.editor.dialogs.onSwitchFixtureType(${four});`);
		await until(
			app,
			'the dialog',
			`!!document.querySelector('[data-testid=switch-fixture-type-dialog] [data-testid=library-manufacturer]')`
		);
		assert.match(
			await app.execute(`return document.querySelector('[data-testid=switch-fixture-type-dialog]').textContent;`),
			/Switch 4 fixtures to a new type\./
		);
		const dialog = '[data-testid=switch-fixture-type-dialog]';
		const group = await app.execute(
			`return [...document.querySelectorAll('${dialog} [data-testid=library-manufacturer] > button')].findIndex((b) => b.textContent.includes('BlenderDMX'));`
		);
		await click(app, await css(app, `${dialog} [data-testid=library-manufacturer]:nth-of-type(${group + 1}) > button`));
		const beamIndex = await app.execute(
			`return [...document.querySelectorAll('${dialog} [data-testid=library-fixture]')].findIndex((b) => b.textContent.includes('Beskyd'));`
		);
		await click(app, (await all(app, `${dialog} [data-testid=library-fixture]`))[beamIndex]);
		await click(app, await css(app, `${dialog} [data-testid=library-mode]`));
		await until(app, 'the summary', `!!document.querySelector('[data-testid=switch-summary]')`);
		await app.screenshot('switch-fixture-type-dialog');
		await click(app, await button(app, 'Confirm Switch'));
		await until(app, 'the switch', `${four}.every((f) => f.gdtfSpec !== ${JSON.stringify(before[0][0])})`, 60000);
		const after = await state();
		assert.deepEqual(
			after.map((r) => [r[1], r[2]]),
			before.map((r) => [r[1], r[2]])
		);
		assert.ok(
			after.every((r) => r[3] === FILES.beam),
			JSON.stringify(after)
		);
		await click(app, await css(app, 'canvas'));
		await key(app, 'Control+z');
		await until(app, 'the undo', `${four}.every((f) => f.gdtfSpec === ${JSON.stringify(before[0][0])})`, 60000);
		assert.deepEqual(await state(), before);
	});

	test('Patch DMX: address entries move fixtures, conflicts are ringed and counted, universes upkept', async () => {
		await closeToasts(app).catch(() => {});
		await key(app, '6');
		assert.equal(await app.execute(`return ${E}.editor.openDrawerId;`), 'patch');
		const fixtures = `${E}.engine().patchManager.getAllFixtures()`;
		await app.execute(
			`${fixtures}.forEach((f, i) => { f.addresses = [{ break: 0, universe: 1, address: 1 + i * 40 }]; }); ${E}.engine().patchManager.invalidate();`
		);
		await until(app, 'the rows', `document.querySelectorAll('[data-testid=patch-address]').length >= 5`);
		const enter = async (index, value) => {
			const { uuid, universe } = await app.execute(
				`const f = ${fixtures}[arguments[0]]; return { uuid: f.uuid, universe: f.addresses[0].universe };`,
				index
			);
			await click(app, await button(app, `U${universe}`, '//*[@data-testid="universe-tabs"]'));
			const field = await css(app, `[data-uuid="${uuid}"] [data-testid=patch-address]`);
			await app.execute(
				`arguments[0].focus(); arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
				ref(field),
				value
			);
			await painted(app);
		};
		const addr = (i) =>
			app.execute(
				`const f = ${fixtures}[arguments[0]]; return f.addresses[0].universe + '.' + f.addresses[0].address;`,
				i
			);
		const uuidAt = await app.execute(`return ${fixtures}.map((f) => f.uuid);`);
		await enter(0, '2.045');
		assert.equal(await addr(0), '2.45');
		// Typed in U2, 600 means 2.512, where no footprint of more than one channel fits.
		await enter(0, '600');
		await seen(app, "Footprint didn't fit at U2.512 — moved to U3.1.");
		assert.equal(await addr(0), '3.1');
		await enter(0, 'U3.7');
		assert.equal(await addr(0), '3.7');
		// The second fixture goes to 3/7 too: the two overlap and the drawer says so.
		await enter(1, '3/7');
		assert.equal(await addr(1), '3.7');
		assert.deepEqual(uuidAt, await app.execute(`return ${fixtures}.map((f) => f.uuid);`));
		const overlap = await seen(app, /^Patch overlap at U3\.7 — kept; conflicts with /);
		assert.ok(overlap);
		await until(
			app,
			'the banner',
			`/\\b2 fixtures in address conflict\\./.test((document.querySelector('[data-testid=patch-conflicts]')?.textContent ?? '').replace(/\\s+/g, ' '))`
		);
		await click(app, await button(app, 'U3'));
		await until(
			app,
			'the rings',
			`[...document.querySelectorAll('[data-testid=universe-map] button')].filter((b) => b.style.boxShadow.includes('inset')).length > 0`
		);
		await app.screenshot('patch-map-conflict');

		// Ch+1 at the end of a universe never leaves a footprint past 512.
		await app.execute(
			`const f = ${fixtures}[2]; const fp = ${E}.engine().patchManager.getFootprint(f); f.addresses = [{ break: 0, universe: 4, address: 513 - fp }]; ${E}.engine().selection.selectMultiple([f]); ${E}.engine().patchManager.invalidate();`
		);
		await painted(app);
		await click(app, await button(app, 'Ch+1'));
		const end = await app.execute(
			`const f = ${fixtures}[2]; const a = f.addresses[0]; return [a.universe, a.address + ${E}.engine().patchManager.getFootprint(f) - 1];`
		);
		assert.ok(end[1] <= 512, JSON.stringify(end));

		// Only the last empty universe goes; adding and removing mark the show changed.
		await app.execute(`${E}.editor.hasUnsavedChanges = false; ${E}.engine().files.isDirty = false;`);
		const tabs = () =>
			app.execute(
				`return [...document.querySelectorAll('[data-testid=universe-tabs] button')].map((b) => b.textContent.trim());`
			);
		const count0 = (await tabs()).filter((t) => /^U\d+$/.test(t)).length;
		await click(app, await button(app, 'U2'));
		await click(app, await button(app, 'Remove this universe (only if empty)'));
		assert.equal((await tabs()).filter((t) => /^U\d+$/.test(t)).length, count0);
		await click(app, await css(app, '[title="Add universe"]'));
		await until(
			app,
			'U9',
			`[...document.querySelectorAll('[data-testid=universe-tabs] button')].some((b) => b.textContent.trim() === 'U9')`
		);
		await until(app, 'the show changed', `${E}.editor.hasUnsavedChanges === true`);
		await click(app, await button(app, 'U9'));
		await click(app, await button(app, 'Remove this universe (only if empty)'));
		await until(
			app,
			'U9 gone',
			`![...document.querySelectorAll('[data-testid=universe-tabs] button')].some((b) => b.textContent.trim() === 'U9')`
		);
	});

	test('Fixture types: cards by manufacturer, ID blocks, hang point, thumbnails and the preview', async () => {
		await closeToasts(app).catch(() => {});
		await key(app, '7');
		assert.equal(await app.execute(`return ${E}.editor.openDrawerId;`), 'fixture-types');
		await until(app, 'the cards', `document.querySelectorAll('[data-testid=fixture-type-card]').length >= 2`);
		const names = await app.execute(
			`return [...document.querySelectorAll('[data-testid=fixture-type-card]')].map((c) => c.dataset.spec);`
		);
		// The placeholder type has no model, so no manufacturer: it sorts first, by its spec.
		assert.deepEqual(names, [specOf[FILES.broken], specOf[FILES.par], specOf[FILES.spot]]);
		assert.deepEqual(
			await app.execute(
				`return [...document.querySelectorAll('[data-testid=fixture-type-manufacturer]')].map((p) => p.textContent.trim());`
			),
			['', makerOf[FILES.par], makerOf[FILES.spot]]
		);
		await app.screenshot('fixture-types-drawer');
		// One change of the show rebuilds the cards once, each type's summary read once.
		const reads = await app.executeAsync(`const done = arguments[0]; const s = ${E}.engine().settings; let n = 0;
			const get = s.getFixtureTypeColor; s.getFixtureTypeColor = function (...a) { n++; return get.apply(this, a); };
			${E}.engine().notifyChanges();
			setTimeout(() => { delete s.getFixtureTypeColor; done(n); }, 0);`);
		assert.ok(reads >= names.length && reads <= 2 * names.length, `${reads} summary reads for ${names.length} types`);

		const spec = await app.execute(
			`return ${E}.engine().patchManager.getAllFixtures().find((f) => f.parent.type === 'MVRTruss').gdtfSpec;`
		);
		const card = `[data-testid=fixture-type-card][data-spec=${JSON.stringify(spec)}]`;
		// The PAR took block 2 when it was patched on its drop; it moves to 7, leaving 2 free.
		const other = specOf[FILES.par];
		await app.execute(
			`${E}.engine().patchManager.setIdScheme('XY'); ${E}.engine().patchManager.setTypeNumber(arguments[0], 7);`,
			other
		);
		const setBlock = (n) =>
			app.execute(
				`const i = document.querySelector(arguments[0]); i.value = arguments[1]; i.dispatchEvent(new Event('change', { bubbles: true }));`,
				`${card} [data-testid=id-block-input]`,
				n
			);
		await setBlock('2');
		await click(
			app,
			await button(app, 'Renumber all fixtures of this type', `//*[@data-spec=${JSON.stringify(spec)}]`)
		);
		const ids = await app.execute(
			`return ${E}.engine().patchManager.getAllFixtures().filter((f) => f.gdtfSpec === arguments[0]).map((f) => f.fixtureID).sort();`,
			spec
		);
		assert.deepEqual(
			ids,
			ids.map((_, i) => String(21 + i))
		);
		// A block another type uses is refused.
		await setBlock('7');
		await seen(app, 'Block 7 is already used by another fixture type');

		// A mode switch: with the type's file gone nothing changes and an error says so; with the file back
		// every fixture of the type takes the mode, all drawn from the one model built for it.
		const modeSelect = `${card} [data-testid=fixture-type-mode]`;
		const modes = await app.execute(
			`return [...document.querySelector(arguments[0]).options].map((o) => o.value);`,
			modeSelect
		);
		const typeState = () =>
			app.execute(
				`const fs = ${E}.engine().patchManager.getAllFixtures().filter((f) => f.gdtfSpec === arguments[0]);
				const geometries = new Set(); let first = 0;
				fs.forEach((f, i) => f.children.find((c) => c.userData.isGDTFFixture)?.traverse((n) => { if (n.geometry) { geometries.add(n.geometry); if (i === 0) first++; } }));
				return { modes: fs.map((f) => f.gdtfMode), models: fs.map((f) => f.children.find((c) => c.userData.isGDTFFixture)?.uuid), shown: document.querySelector(arguments[1]).value, geometries: geometries.size, first };`,
				spec,
				modeSelect
			);
		const was = await typeState();
		const target = modes.find((m) => m !== was.modes[0]);
		assert.ok(target, `the type offers one mode only: ${JSON.stringify(modes)}`);
		const choose = (mode) =>
			app.execute(
				`const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));`,
				modeSelect,
				mode
			);
		const gdtfFile = path.join(data, 'fixture library', 'gdtf-files', FILES.spot);
		await rename(gdtfFile, `${gdtfFile}.away`);
		try {
			await choose(target);
			await seen(app, `Failed to load "${spec}" in mode "${target}" — nothing was changed.`);
		} finally {
			await rename(`${gdtfFile}.away`, gdtfFile);
		}
		assert.deepEqual(await typeState(), was);
		await choose(target);
		await until(
			app,
			'the new mode',
			`${E}.engine().patchManager.getAllFixtures().filter((f) => f.gdtfSpec === ${JSON.stringify(spec)}).every((f) => f.gdtfMode === ${JSON.stringify(target)})`,
			60000
		);
		const switched = await typeState();
		assert.equal(switched.shown, target);
		assert.ok(
			switched.models.every((m, i) => m && m !== was.models[i]),
			JSON.stringify(switched)
		);
		assert.equal(switched.geometries, switched.first, 'the copies share the geometry of the model built once');

		// Hang point: written to the anchors file, every model of the type moved.
		await app.execute(
			`const i = document.querySelectorAll(arguments[0])[1]; i.value = '0.25'; i.dispatchEvent(new Event('change', { bubbles: true }));`,
			`${card} input[step="0.01"]`
		);
		await click(app, await button(app, 'Apply hang point', `//*[@data-spec=${JSON.stringify(spec)}]`));
		const anchors = path.join(data, 'settings', 'fixture-anchors.json');
		await until(app, 'the anchors file', `true`);
		const deadline = Date.now() + 10000;
		while (!existsSync(anchors) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
		assert.equal(JSON.parse(await readFile(anchors, 'utf8'))[spec]?.y, 0.25);
		// The file is in place before the page hears that it was saved; the models move once it has.
		await until(
			app,
			'every model of the type at the hang point',
			`${E}.engine().patchManager.getAllFixtures().filter((f) => f.gdtfSpec === ${JSON.stringify(spec)}).every((f) => f.children.find((c) => c.userData.isGDTFFixture).position.y === 0.25)`
		);

		// The preview: a 256 x 256 PNG stored in the show, and twenty openings keep the editor's context.
		await click(app, await css(app, `${card} [data-testid=fixture-type-thumbnail]`));
		await until(
			app,
			'the model',
			`!!document.querySelector('button[title="Frame the fixture, then capture this view as its thumbnail"]')`,
			60000
		);
		await app.screenshot('fixture-type-preview');
		await click(app, await button(app, 'Set as thumbnail'));
		const png = await until(
			app,
			'the thumbnail',
			`${E}.engine().settings.getFixtureTypeThumbnails(${JSON.stringify(spec)})[0]`
		);
		const bytes = Buffer.from(png.split(',')[1], 'base64');
		assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [256, 256]);
		await click(app, await button(app, 'Close', '//dialog[@data-testid="fixture-preview"]'));
		await until(app, 'the preview closed', `!document.querySelector('dialog[open][data-testid=fixture-preview]')`);
		// Every WebGL context a preview canvas asks for is kept, to see that each is released on closing.
		await app.execute(`const get = HTMLCanvasElement.prototype.getContext; window.__previewContexts = [];
			HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
				const c = get.call(this, type, ...rest);
				if (c && /^webgl/.test(type) && this.dataset.testid === 'fixture-preview-canvas' && !window.__previewContexts.includes(c)) window.__previewContexts.push(c);
				return c;
			};
			window.__restoreGetContext = () => { HTMLCanvasElement.prototype.getContext = get; };`);
		for (let i = 0; i < 20; i++) {
			await click(app, await css(app, `${card} [data-testid=fixture-type-thumbnail]`));
			await until(app, 'the preview', `!!document.querySelector('dialog[open] [data-testid=fixture-preview-canvas]')`);
			// The last opening shows the model again, on a context of its own.
			if (i === 19)
				await until(
					app,
					'the model again',
					`!!document.querySelector('button[title="Frame the fixture, then capture this view as its thumbnail"]')`,
					60000
				);
			await click(app, await button(app, 'Close', '//dialog[@data-testid="fixture-preview"]'));
			await until(app, 'the preview closed', `!document.querySelector('dialog[open][data-testid=fixture-preview]')`);
		}
		const contexts = await app.execute(
			`window.__restoreGetContext(); return { made: window.__previewContexts.length, live: window.__previewContexts.filter((c) => !c.isContextLost()).length };`
		);
		assert.deepEqual(contexts, { made: 20, live: 0 });
		assert.equal(await app.execute(`return ${E}.engine().viewport.renderer.getContext().isContextLost();`), false);
		await painted(app);
		await app.screenshot('fixture-types-thumbnail');
	});

	test('an MVR import counts only the fixtures drawn as placeholders; its notice opens the Library', async () => {
		const fixture = (n, spec) =>
			`<Fixture uuid="00000000-0000-4000-8000-00000000000${n}" name="F${n}"><Matrix>{1,0,0}{0,1,0}{0,0,1}{${n * 1000},0,0}</Matrix>` +
			`<GDTFSpec>${spec}</GDTFSpec><GDTFMode>Default</GDTFMode><FixtureID>${n}</FixtureID></Fixture>`;
		const xml =
			'<?xml version="1.0" encoding="UTF-8"?>\n<GeneralSceneDescription verMajor="1" verMinor="6"><Scene><Layers>' +
			`<Layer uuid="00000000-0000-4000-9000-000000000001" name="Rig"><ChildList>${fixture(1, FILES.spot)}${fixture(2, 'Gone@Wash.gdtf')}${fixture(3, 'Gone@Wash.gdtf')}</ChildList></Layer>` +
			'</Layers></Scene></GeneralSceneDescription>\n';
		const mvr = path.join(profile.home, 'Partly.mvr');
		await writeFile(mvr, storedZip([{ name: 'GeneralSceneDescription.xml', data: Buffer.from(xml, 'utf8') }]));
		// Picked in the open dialog, as "Import MVR" does: the import reads only what the designer picked.
		await profile.setDialogAnswers({ open: [mvr] });
		assert.deepEqual(await app.invoke('plugin:dialog|open', { options: {} }), { ok: true, value: mvr });
		const notice = '2 fixtures loaded with placeholder geometry — open Library to load GDTF models';
		// The notices stay until the action was taken, however slow the machine.
		await holdTimers(app, 4000);
		// From another drawer the action opens the Library; with the Library open it leaves it open.
		for (const from of ['fixture-types', 'library']) {
			await closeToasts(app).catch(() => {});
			await app.execute(`window.__seenToasts = [];`);
			if ((await app.execute(`return ${E}.editor.openDrawerId;`)) !== from)
				await key(app, from === 'library' ? '9' : '7');
			assert.equal(await app.execute(`return ${E}.editor.openDrawerId;`), from);
			await app.execute(`void ${E}.editor.mvr.importMvrIntoShow(arguments[0]);`, mvr);
			await untilToast(app, notice, 120000);
			await until(app, 'the import', `!${E}.editor.importing`, 60000);
			assert.ok(!(await app.execute(`return window.__seenToasts;`)).some((t) => /^3 fixtures loaded/.test(t)));
			await click(app, await button(app, 'Open Library'));
			assert.equal(await app.execute(`return ${E}.editor.openDrawerId;`), 'library');
		}
		await app.execute(`window.__qvRelease();`);
	});
});
