// The Layers, Classes, Positions, Groups and View drawers in the real window: on a show imported from
// ../shared/testdata/mvr/pymvr__scene_objects.mvr (seven layers) and on shows made here, with camera
// presets, saved views, the label editor, and camera and layer templates taken from one show to another
// through a restart.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { storedZip } from './syntheticMvr.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	element,
	open,
	painted,
	settleScaleCheck,
	typeInto,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const SCENE_OBJECTS = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
const ENTER = '\uE007';

/** What the organisation and view drawers set up in a show, as the engine holds it. */
const PLAN_STATE = `
const round = (v) => Math.round(v * 1000) / 1000;
const positions = sm.positionManager.getPositions();
const trusses = [];
let hidden = 0;
sm.traverse((n) => {
	if (n.type === 'MVRTruss') trusses.push([n.name, positions.find((p) => p.uuid === n.mvrPosition)?.name ?? null]);
	if (n.type.startsWith('MVR') && n.type !== 'MVRLayer' && !n.visible) hidden++;
});
const activeView = sm.viewManager.getAll().find((v) => v.id === sm.viewManager.getActiveViewId());
return {
	layers: sm.layerManager.getLayers().map((l) => [l.name, l.visible, l.userData.locked === true, l.userData.layerColor ?? null]),
	activeLayer: sm.layerManager.getActiveLayer()?.name ?? null,
	classes: sm.classManager.getClasses().map((c) => [c.name, c.userData.classVisible !== false, c.userData.classColor ?? null]),
	positions: positions.map((p) => p.name),
	trusses,
	hidden,
	groups: sm.groupManager.getGroups().map((g) => [g.name, sm.transform.getDisplayChildren(g).map((c) => c.uuid)]),
	cameras: sm.cameraManager.getCameras().map((c) => [c.name, c.projection, c.renderMode, [c.position.x, c.position.y, c.position.z].map(round)]),
	views: sm.viewManager.getAll().map((v) => [v.name, v.camera.projection, v.camera.renderMode, v.layers.map((l) => [l.name, l.visible]), v.classes.map((c) => [c.name, c.classVisible]), v.labels]),
	activeView: activeView?.name ?? null,
	labels: sm.labelManager.getConfig(),
	labelSprites: sm.labelManager.activeLabelCount
};`;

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

const drawer = (id) => `[data-drawer="${id}"][data-open="true"]`;
/** A button of one row of a drawer's list, by the row's data attribute and the button's label. */
const rowButton = (app, attr, value, label) => button(app, label, `//li[@${attr}=${JSON.stringify(value)}]`);
const engine = (app, body, ...args) =>
	app.execute(
		`const sm = window.__quarvineEditor.engine(); const editor = window.__quarvineEditor.editor; ${body}`,
		...args
	);

/** Sets a field the way its picker would (colour inputs and drop-downs have no keyboard path here). */
const pick = (app, selector, value, event = 'change') =>
	app.execute(
		`const el = document.querySelector(arguments[0]); el.value = arguments[1]; el.dispatchEvent(new Event(arguments[2], { bubbles: true }));`,
		selector,
		value,
		event
	);

/** A row of the template picker, once it is shown. */
async function pickerRow(app, name) {
	const xpath = `//*[@data-testid="template-picker"]//button[.//span[normalize-space()=${JSON.stringify(name)}]]`;
	await until(
		app,
		`the picker row ${name}`,
		`!!document.evaluate(${JSON.stringify(xpath)}, document, null, 9, null).singleNodeValue`
	);
	return element(app, 'xpath', xpath);
}

async function openDrawer(app, key, id) {
	await click(app, await css(app, 'canvas'));
	const shown = await app.execute(`return !!document.querySelector('${drawer(id)}');`);
	if (!shown) await keys(app, key);
	await until(app, `the ${id} drawer`, `!!document.querySelector('${drawer(id)}')`);
	await until(
		app,
		'the drawer to settle',
		`document.querySelector('${drawer(id)}').getBoundingClientRect().right <= window.innerWidth - 70`
	);
	await painted(app);
}

describe('organisation and view drawers', { skip: existsSync(SCENE_OBJECTS) ? false : `no ${SCENE_OBJECTS}` }, () => {
	let profile;
	let app;
	let data;
	let indexFile;
	let importedId;
	let trussesId;
	/** What each show held when it was saved, to compare after the restart. */
	const expected = {};
	const showFile = () => path.join(data, 'shows', 'json', 'scene_objects.json');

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

	async function importMvr(file, save) {
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [file], save: [save] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await closeToasts(app);
		return app.execute('return window.__quarvineEditor.editor.showEntry.id;');
	}

	async function newShow(name, jsonUrl = '') {
		const now = new Date().toISOString();
		const entry = {
			id: `show-${name.replace(/\W/g, '')}`,
			name,
			description: '',
			created: now,
			modified: now,
			jsonUrl,
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		};
		const shows = existsSync(indexFile) ? JSON.parse(await readFile(indexFile, 'utf8')).shows : [];
		await writeFile(indexFile, JSON.stringify({ shows: [...shows, entry] }));
		return entry;
	}

	const layerNames = () => engine(app, 'return sm.layerManager.getLayers().map((l) => l.name);');

	test('layers: seven listed, a new one named and coloured, hidden, locked and recoloured on the canvas; layer template saved', async () => {
		importedId = await importMvr(SCENE_OBJECTS, showFile());
		await settleScaleCheck(app);
		await engine(app, 'sm.cameraManager.focusOn(sm.layerManager.getLayers());');
		await openDrawer(app, '2', 'layers');
		assert.equal(
			await app.execute(`return document.querySelectorAll('${drawer('layers')} li[data-layer]').length;`),
			7
		);

		await click(app, await button(app, '+ Layer'));
		await click(app, await button(app, 'Create layer'));
		await until(app, 'Layer 8', `!!document.querySelector('li[data-layer="Layer 8"]')`);
		const made = await engine(
			app,
			`const l = sm.layerManager.getLayers().at(-1); return [l.name, l.userData.layerColor];`
		);
		assert.deepEqual(made, ['Layer 8', '#4f8ef7']);
		await click(app, await button(app, '+ Layer'));
		assert.equal(await app.execute(`return document.querySelector('[title="Layer color"]').value;`), '#4ff77a');
		await click(app, await button(app, 'Cancel', '//*[@data-testid="layer-form"]'));

		const plot = 'House LX';
		const meshColour = `let c = null; sm.layerManager.getLayers().find((l) => l.name === ${JSON.stringify(plot)}).traverse((n) => { if (!c && n.isMesh && n.material?.color) c = n.material.color.getHexString(); }); return c;`;
		await pick(app, `li[data-layer="${plot}"] input[title="Change layer color"]`, '#c44ff7');
		await until(
			app,
			'the recoloured fixtures',
			`(() => { const sm = window.__quarvineEditor.engine(); ${meshColour} })() === 'c44ff7'`
		);
		// Locking a layer takes its objects out of the selection; the others stay selected.
		const picked = await engine(
			app,
			`const by = (n) => sm.layerManager.getLayers().find((l) => l.name === n); const first = (l) => { let f = null; l.traverse((n) => { if (!f && n !== l && n.type.startsWith('MVR')) f = n; }); return f; }; const both = [first(by('Theatre FloorPlan')), first(by(${JSON.stringify(plot)}))]; sm.selection.selectMultiple(both); return both.map((o) => o.uuid);`
		);
		await click(app, await rowButton(app, 'data-layer', 'Theatre FloorPlan', 'Lock layer (prevent selection)'));
		assert.deepEqual(await engine(app, 'return sm.getSelectedObjects().map((o) => o.uuid);'), [picked[1]]);
		await click(app, await rowButton(app, 'data-layer', 'Theatre FloorPlan', 'Unlock layer (allow selection)'));
		await engine(app, 'sm.selection.selectMultiple([]);');
		await click(app, await rowButton(app, 'data-layer', 'Theatre FloorPlan', 'Hide layer'));
		await click(app, await rowButton(app, 'data-layer', 'Scenery', 'Lock layer (prevent selection)'));
		const state = await engine(
			app,
			`const by = (n) => sm.layerManager.getLayers().find((l) => l.name === n); return [by('Theatre FloorPlan').visible, by('Theatre FloorPlan').userData.locked === true, by('Scenery').userData.locked, by(${JSON.stringify(plot)}).userData.layerColor];`
		);
		assert.deepEqual(state, [false, false, true, '#c44ff7']);
		const show = await rowButton(app, 'data-layer', 'Theatre FloorPlan', 'Show layer');
		assert.ok(await rowButton(app, 'data-layer', 'Scenery', 'Unlock layer (allow selection)'));
		await until(app, 'the unsaved dot', `!!document.querySelector('[data-testid=unsaved-dot]')`);
		await painted(app);
		await app.screenshot('organise-layers-drawer');
		await click(app, show);

		await click(app, await button(app, 'Save as Template', '//*[@data-testid="layer-templates"]'));
		await until(app, 'the save dialog', `!!document.querySelector('[data-testid="save-layer-template"] input')`);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid="save-layer-template"] input').value;`),
			'Layer Template 1'
		);
		await click(app, await button(app, 'Save', '//*[@data-testid="save-layer-template"]'));
		await untilToast(app, "Saved template 'Layer Template 1'");
	});

	test('classes are listed and hidden; groups list their members and Ungroup keeps them', async () => {
		await openDrawer(app, '3', 'classes');
		const classes = await app.execute(
			`return [...document.querySelectorAll('${drawer('classes')} li[data-class]')].map((li) => li.dataset.class);`
		);
		assert.equal(classes.length, 5);
		await click(app, await rowButton(app, 'data-class', 'Lighting-Architectural', 'Hide class'));
		const hidden = await engine(
			app,
			`const c = sm.classManager.getClasses().find((c) => c.name === 'Lighting-Architectural'); let shown = 0, all = 0; sm.traverse((n) => { if (n.classing === c.uuid) { all++; if (n.visible) shown++; } }); return [c.userData.classVisible, all > 0, shown];`
		);
		assert.deepEqual(hidden, [false, true, 0]);
		await closeToasts(app);
		await painted(app);
		await app.screenshot('organise-classes-drawer');
		await click(app, await rowButton(app, 'data-class', 'Lighting-Architectural', 'Show class'));

		// A hidden class deleted from the drawer gives its objects back to the view: nothing else could.
		const members = (name) =>
			`(() => { const sm = window.__quarvineEditor.engine(); const c = sm.classManager.getClasses().find((c) => c.name === ${JSON.stringify(name)}); let shown = 0, all = 0; sm.traverse((n) => { if (c && n.classing === c.uuid) { all++; if (n.visible) shown++; } }); return [all, shown]; })()`;
		const chandy = await app.execute(`return ${members('Site- Chandy')};`);
		assert.ok(chandy[0] > 0 && chandy[1] === chandy[0], `Site- Chandy members ${chandy}`);
		await click(app, await rowButton(app, 'data-class', 'Site- Chandy', 'Hide class'));
		await until(app, 'the chandeliers hidden', `${members('Site- Chandy')}[1] === 0`);
		const chandyUuids = await engine(
			app,
			`const c = sm.classManager.getClasses().find((c) => c.name === 'Site- Chandy'); const out = []; sm.traverse((n) => { if (n.classing === c.uuid) out.push(n.uuid); }); return out;`
		);
		await click(app, await rowButton(app, 'data-class', 'Site- Chandy', 'Delete class'));
		await until(app, 'the class row to go', `!document.querySelector('li[data-class="Site- Chandy"]')`);
		assert.deepEqual(
			await engine(
				app,
				`const ids = new Set(arguments[0]); const out = []; sm.traverse((n) => { if (ids.has(n.uuid)) out.push([n.visible, n.classing ?? null]); }); return [out.length, out.every(([v, c]) => v && c === null)];`,
				chandyUuids
			),
			[chandyUuids.length, true]
		);
		// Left hidden: the class's flag and its objects' visibility go through the save and the restart.
		await click(app, await rowButton(app, 'data-class', 'Site-Cieling', 'Hide class'));
		await until(app, 'the ceiling hidden', `${members('Site-Cieling')}[1] === 0`);

		// Two fixtures selected: "+ Group (2)".
		// Opening a drawer clicks the canvas (for the key), which selects what is there: select after it.
		await openDrawer(app, '5', 'groups');
		await engine(
			app,
			`const f = []; sm.traverse((n) => { if (n.type === 'MVRFixture' && f.length < 2) f.push(n); }); sm.selection.selectMultiple(f);`
		);
		// The page hands the drawer the selection on its next poll.
		await until(
			app,
			'the group button for two',
			`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '+ Group (2)')`
		);
		await click(app, await button(app, '+ Group (2)'));
		await until(app, 'the group row', `!!document.querySelector('li[data-group-row="Group 1"]')`);
		assert.equal(
			await app.execute(
				`return document.querySelector('li[data-group-row="Group 1"] [data-testid=member-count]').textContent.trim();`
			),
			'2'
		);
		await app.screenshot('organise-groups-drawer');
		const before = await engine(app, `let n = 0; sm.traverse((o) => { if (o.type === 'MVRFixture') n++; }); return n;`);
		await click(app, await rowButton(app, 'data-group-row', 'Group 1', 'Ungroup — keeps the objects'));
		await until(app, 'the group to go', `!document.querySelector('li[data-group-row="Group 1"]')`);
		const after = await engine(
			app,
			`let n = 0; sm.traverse((o) => { if (o.type === 'MVRFixture') n++; }); return [n, sm.groupManager.getGroups().length, sm.getSelectedObjects().length];`
		);
		assert.deepEqual(after, [before, 0, 2]);
		// Grouped again (Ungroup left them selected): this group goes through the save and the restart.
		await until(
			app,
			'the group button for two',
			`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '+ Group (2)')`
		);
		await click(app, await button(app, '+ Group (2)'));
		await until(app, 'the group row', `!!document.querySelector('li[data-group-row="Group 1"]')`);
		await engine(app, 'sm.selection.selectMultiple([]);');
	});

	test('camera presets: saved, recalled with their captions, renamed, deleted; lock disables the buttons; camera template saved', async () => {
		await openDrawer(app, '0', 'view');
		const caption = (id) =>
			app.execute(`return document.querySelector('[data-testid=${id}] span:last-child').textContent.trim();`);
		const camera = () =>
			engine(app, 'const p = sm.getCameraPosition(); return [p.x, p.y, p.z].map((v) => Math.round(v * 1000) / 1000);');
		const saved = await camera();
		await click(app, await css(app, '[data-testid=save-camera-button]'));
		await until(app, 'the save-camera popover', `!!document.querySelector('[data-testid=save-camera-popover] input')`);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=save-camera-popover] input').value;`),
			'Camera 1'
		);
		await app.screenshot('organise-save-camera');
		await click(app, await button(app, 'Save', '//*[@data-testid="save-camera-popover"]'));
		await until(app, 'the preset row', `!!document.querySelector('li[data-camera="Camera 1"]')`);

		await click(app, await css(app, 'button[title="Top view"]'));
		await click(app, await css(app, '[data-testid=projection-button]'));
		await click(app, await css(app, '[data-testid=render-button]'));
		assert.deepEqual([await caption('projection-button'), await caption('render-button')], ['ORTHO', 'WIRE']);
		assert.notDeepEqual(await camera(), saved);
		await click(app, await button(app, 'Recall — Camera 1'));
		assert.deepEqual([await caption('projection-button'), await caption('render-button')], ['PERSP', 'SOLID']);
		assert.deepEqual(await camera(), saved);
		assert.deepEqual(await engine(app, 'return [sm.getCameraProjection(), sm.getRenderMode()];'), [
			'perspective',
			'normal'
		]);

		// A second preset for the template, then the template.
		await click(app, await css(app, 'button[title="Front view"]'));
		await click(app, await css(app, '[data-testid=save-camera-button]'));
		await click(app, await button(app, 'Save', '//*[@data-testid="save-camera-popover"]'));
		await until(app, 'the second preset', `!!document.querySelector('li[data-camera="Camera 2"]')`);
		await click(app, await button(app, 'Save as Template', '//*[@data-testid="camera-templates"]'));
		await click(app, await button(app, 'Save', '//*[@data-testid="save-camera-template"]'));
		await untilToast(app, "Saved template 'Camera Template 1'");
		await closeToasts(app);

		await click(app, await rowButton(app, 'data-camera', 'Camera 2', 'Rename'));
		await typeInto(app, await css(app, 'li[data-camera="Camera 2"] [data-testid=rename-field]'), `Stage wide${ENTER}`);
		await until(app, 'the renamed preset', `!!document.querySelector('li[data-camera="Stage wide"]')`);
		await engine(app, 'sm.markClean(); editor.hasUnsavedChanges = false;');
		await click(app, await rowButton(app, 'data-camera', 'Stage wide', 'Delete'));
		await until(app, 'the deleted preset', `!document.querySelector('li[data-camera="Stage wide"]')`);
		assert.equal(await engine(app, 'return sm.hasUnsavedChanges();'), true, 'a deleted preset marks the show changed');

		await click(app, await css(app, '[data-testid=lock-button]'));
		const disabled = await app.execute(
			`return [...document.querySelectorAll('[data-testid=camera-buttons] button')].map((b) => b.disabled);`
		);
		assert.deepEqual(disabled, [true, true, true, true, true, true, false, true]);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=lock-button]').textContent.trim();`),
			'Locked'
		);
		await app.screenshot('organise-view-locked');
		// A drag over the canvas orbits the camera only while the view is not locked.
		const drag = () =>
			app.request('POST', '/actions', {
				actions: [
					{
						type: 'pointer',
						id: 'mouse',
						parameters: { pointerType: 'mouse' },
						actions: [
							{ type: 'pointerMove', x: 150, y: 320, origin: 'viewport' },
							{ type: 'pointerDown', button: 0 },
							{ type: 'pointerMove', x: 260, y: 360, origin: 'viewport', duration: 200 },
							{ type: 'pointerUp', button: 0 }
						]
					}
				]
			});
		const still = await camera();
		await drag();
		await painted(app);
		assert.deepEqual(await camera(), still, 'a locked view does not orbit');
		await click(app, await css(app, '[data-testid=lock-button]'));
		await drag();
		await until(
			app,
			'the camera to orbit',
			`(() => { const p = window.__quarvineEditor.engine().getCameraPosition(); return JSON.stringify([p.x, p.y, p.z].map((v) => Math.round(v * 1000) / 1000)) !== ${JSON.stringify(JSON.stringify(still))}; })()`
		);
		// It glides to a stop: the views below are taken from a camera that holds still.
		for (let last = null, now = await camera(); JSON.stringify(now) !== JSON.stringify(last);) {
			await painted(app);
			[last, now] = [now, await camera()];
		}
	});

	test('saved views: saved, recalled, overwritten; per-view layer toggle hides the layer live; labels show "ID#"', async () => {
		const camera = () =>
			engine(app, 'const p = sm.getCameraPosition(); return [p.x, p.y, p.z].map((v) => Math.round(v * 1000) / 1000);');
		await click(app, await button(app, 'Save View'));
		await until(app, 'the save-view dialog', `!!document.querySelector('[data-testid=save-view-modal] input')`);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=save-view-modal] input').value;`),
			'View 1'
		);
		await click(app, await button(app, 'Save', '//*[@data-testid="save-view-modal"]'));
		await until(app, 'the view row', `!!document.querySelector('li[data-view="View 1"]')`);
		// A recalled camera stands where it was saved, to a millimetre (a value rounded to one may fall either side).
		const near = async (expected) => {
			const now = await camera();
			assert.ok(
				now.every((v, i) => Math.abs(v - expected[i]) <= 0.0015),
				`camera at ${JSON.stringify(now)}, saved at ${JSON.stringify(expected)}`
			);
		};
		const saved = await camera();
		await click(app, await css(app, 'button[title="Side view"]'));
		await click(app, await button(app, 'Recall — View 1'));
		await near(saved);
		await click(app, await css(app, 'button[title="Top view"]'));
		await click(app, await rowButton(app, 'data-view', 'View 1', 'Overwrite view'));
		const top = await camera();
		await click(app, await css(app, 'button[title="Front view"]'));
		await click(app, await button(app, 'Recall — View 1'));
		await near(top);
		await engine(app, 'sm.cameraManager.focusOn(sm.layerManager.getLayers());');

		await click(app, await rowButton(app, 'data-view', 'View 1', 'Expand'));
		await until(app, 'the view editor', `!!document.querySelector('[data-testid=view-editor]')`);
		const box = `//li[@data-view="View 1"]//label[normalize-space()="Theatre FloorPlan"]/input`;
		await click(
			app,
			await app.request('POST', '/element', { using: 'xpath', value: box }).then((e) => Object.values(e)[0])
		);
		await until(
			app,
			'the floor plan hidden',
			`window.__quarvineEditor.engine().layerManager.getLayers().find((l) => l.name === 'Theatre FloorPlan').visible === false`
		);
		assert.equal(
			await engine(
				app,
				`return sm.viewManager.getAll()[0].layers.find((l) => l.name === 'Theatre FloorPlan').visible;`
			),
			false
		);

		// Fixture IDs to show; then "ID#" in the top slot of the active view's labels.
		await engine(app, `let i = 0; sm.traverse((n) => { if (n.type === 'MVRFixture') n.fixtureID = String(++i); });`);
		await click(app, await css(app, '[data-testid=labels-enabled]'));
		await until(app, 'the slot grid', `!!document.querySelector('[data-slot=top] select')`);
		await pick(app, '[data-slot=top] select', 'fixtureID');
		await until(app, 'the field line', `document.querySelector('[data-slot=top]').textContent.includes('ID#')`);
		// One label per numbered fixture: the top slot's one line, its ID.
		const numbered = await engine(
			app,
			`let n = 0; sm.traverse((o) => { if (o.type === 'MVRFixture' && o.fixtureID) n++; }); return n;`
		);
		assert.ok(numbered > 0);
		await until(
			app,
			'labels on the canvas',
			`window.__quarvineEditor.engine().labelManager.activeLabelCount === ${numbered}`
		);
		const stored = await engine(
			app,
			`return sm.viewManager.getAll()[0].labels.slots.find((s) => s.position === 'top').columns;`
		);
		assert.deepEqual(stored, [{ id: 'fixtureID', color: '#ffffff' }]);
		// Close enough to read the labels, with the label editor in view.
		await engine(
			app,
			`const f = []; sm.traverse((n) => { if (n.type === 'MVRFixture' && f.length < 3) f.push(n); }); sm.cameraManager.focusOn(f);`
		);
		await app.execute(`document.querySelector('[data-testid=label-editor]').scrollIntoView({ block: 'end' });`);
		await painted(app);
		await app.screenshot('organise-view-drawer-labels');

		// Overwritten while its editor is open: the editor takes up the captured labels, so its next
		// edit builds on them instead of putting back the older set-up.
		await engine(
			app,
			`sm.labelManager.setConfig({ enabled: true, slots: [{ position: 'bottom', columns: [{ id: 'mvrName', color: '#ffff00' }] }] }); sm.refreshLabels();`
		);
		await click(app, await rowButton(app, 'data-view', 'View 1', 'Overwrite view'));
		await until(
			app,
			'the editor to take up the overwrite',
			`!document.querySelector('[data-slot=top]') && document.querySelector('[data-slot=bottom]')?.textContent.includes('Name')`
		);
		await pick(app, '[data-slot=bottom] select', 'fixtureID');
		const after = await engine(app, `return sm.viewManager.getAll()[0].labels.slots;`);
		assert.deepEqual(after, [
			{
				position: 'bottom',
				columns: [
					{ id: 'mvrName', color: '#ffff00' },
					{ id: 'fixtureID', color: '#ffffff' }
				]
			}
		]);
		// Back to the ID labels for the rest of the show.
		await click(app, await button(app, '✕', '//*[@data-slot="bottom"]/div[1]'));
	});

	test('positions: auto-create on "FOH", " FOH " and "LX1"', async () => {
		// The show so far is saved before another one is imported; both are reopened after the restart.
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		expected.sceneObjects = await engine(app, PLAN_STATE);

		const truss = (n, name) =>
			`<Truss uuid="00000000-0000-4000-8000-00000000000${n}" name="${name}"><Matrix>{1,0,0}{0,1,0}{0,0,1}{${n * 1000},0,5000}</Matrix></Truss>`;
		const xml =
			'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
			`<Layer uuid="00000000-0000-4000-9000-000000000001" name="Rig"><ChildList>${truss(1, 'FOH')}${truss(2, ' FOH ')}${truss(3, 'LX1')}</ChildList></Layer>` +
			'</Layers></Scene></GeneralSceneDescription>\n';
		const mvr = path.join(profile.home, 'Trusses.mvr');
		await writeFile(mvr, storedZip([{ name: 'GeneralSceneDescription.xml', data: Buffer.from(xml, 'utf8') }]));
		trussesId = await importMvr(mvr, path.join(data, 'shows', 'json', 'trusses.json'));
		await openDrawer(app, '4', 'positions');
		await click(app, await button(app, 'auto-create'));
		await untilToast(app, 'Created 2 positions, assigned 3 trusses');
		const rows = await app.execute(
			`return [...document.querySelectorAll('${drawer('positions')} li[data-position]')].map((li) => li.dataset.position);`
		);
		assert.deepEqual(rows, ['FOH', 'LX1']);
		assert.deepEqual((await engine(app, PLAN_STATE)).trusses, [
			['FOH', 'FOH'],
			[' FOH ', 'FOH'],
			['LX1', 'LX1']
		]);
		await closeToasts(app);
		await engine(app, 'sm.cameraManager.focusOn(sm.layerManager.getLayers());');
		await painted(app);
		await app.screenshot('organise-positions-drawer');
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		expected.trusses = await engine(app, PLAN_STATE);
	});

	test('everything survives save, restart and reopen; templates go into another show in template order', async () => {
		await app.quit();
		app = await startApp(profile);
		// The imported show last: its View drawer is looked at next.
		for (const [id, key] of [
			[trussesId, 'trusses'],
			[importedId, 'sceneObjects']
		]) {
			await openShow(id);
			await settleScaleCheck(app);
			// The labels are rebuilt once the plan is restored.
			await until(
				app,
				`the labels of ${key}`,
				`window.__quarvineEditor.engine().labelManager.activeLabelCount === ${expected[key].labelSprites}`
			);
			assert.deepEqual(await engine(app, PLAN_STATE), expected[key], key);
		}
		const saved = expected.sceneObjects;
		assert.deepEqual(
			saved.cameras.map((c) => c[0]),
			['Camera 1']
		);
		assert.ok(saved.labelSprites > 0 && saved.hidden > 0 && saved.groups.length === 1 && saved.activeView === 'View 1');
		await openDrawer(app, '0', 'view');
		await until(
			app,
			'the reopened rows',
			`!!document.querySelector('li[data-camera="Camera 1"]') && !!document.querySelector('li[data-view="View 1"]')`
		);

		// Another show with one layer: its delete button cannot be pressed.
		const other = await newShow('Template Target');
		await openShow(other.id);
		await openDrawer(app, '2', 'layers');
		const del = await rowButton(app, 'data-layer', 'Main Layer', 'Cannot delete the last layer');
		assert.equal(
			await app.execute('return arguments[0].disabled;', { 'element-6066-11e4-a52e-4f735466cecf': del }),
			true
		);

		await click(app, await button(app, 'Import Template', '//*[@data-testid="layer-templates"]'));
		await click(app, await pickerRow(app, 'Layer Template 1'));
		await until(
			app,
			'the import dialog',
			`!!document.querySelector('[data-testid=template-import] input[type=checkbox]')`
		);
		await app.screenshot('organise-layer-template-import');
		await click(app, await button(app, 'Import 8 selected'));
		await untilToast(app, "Imported 8 layer(s) from 'Layer Template 1'");
		const imported = await layerNames();
		assert.deepEqual(imported, ['Main Layer', ...expected.sceneObjects.layers.map((l) => l[0])]);
		assert.equal(
			await engine(app, `return sm.layerManager.getLayers().find((l) => l.name === 'Scenery').userData.locked;`),
			true
		);

		await openDrawer(app, '0', 'view');
		await click(app, await button(app, 'Import Template', '//*[@data-testid="camera-templates"]'));
		await click(app, await pickerRow(app, 'Camera Template 1'));
		await until(
			app,
			'the camera import dialog',
			`!!document.querySelector('[data-testid=template-import] input[type=checkbox]')`
		);
		await click(app, await button(app, 'Import 2 selected'));
		await untilToast(app, "Imported 2 camera(s) from 'Camera Template 1'");
		assert.deepEqual(await engine(app, 'return sm.cameraManager.getCameras().map((c) => c.name);'), [
			'Camera 1',
			'Camera 2'
		]);
		await app.screenshot('organise-view-drawer-imported');
	});

	test('a show file whose presets and views lack ids or repeat them, with damaged view entries, lists and edits them', async () => {
		const camera = (x) => ({
			position: { x, y: 5, z: 5 },
			target: { x: 0, y: 0, z: 0 },
			zoom: 1,
			projection: 'perspective'
		});
		const file = path.join(data, 'shows', 'json', 'damaged.json');
		await writeFile(
			file,
			JSON.stringify({
				name: 'Damaged views',
				version: '1.0',
				modifiedAt: new Date().toISOString(),
				objects: [{ id: 'L1', parentId: null, name: 'Main', type: 'MVRLayer', userData: {} }],
				cameraPresets: [
					{ name: 'No id A', ...camera(1) },
					{ name: 'No id B', ...camera(2) },
					{ id: 'twin', name: 'Twin 1', ...camera(3) },
					{ id: 'twin', name: 'Twin 2', ...camera(4) }
				],
				views: [
					{
						id: 'v',
						name: 'Twin view 1',
						camera: camera(5),
						layers: [null, { uuid: 'L1', name: 'Main', visible: true }, { uuid: 'L1', name: 'Main', visible: true }],
						classes: 'none',
						labels: {
							enabled: true,
							slots: [
								{
									position: 'top',
									columns: [
										null,
										{ id: 'mvrName', color: '#ff0000' },
										{ id: 'mvrName', color: '#00ff00' },
										{ id: 'nope', color: '#ffffff' }
									]
								}
							]
						}
					},
					{ id: 'v', name: 'Twin view 2', camera: camera(6), labels: 7 }
				]
			})
		);
		const show = await newShow('Damaged views', file);
		await openShow(show.id);
		await closeToasts(app);
		await openDrawer(app, '0', 'view');
		const rowNames = (attr) =>
			app.execute(`return [...document.querySelectorAll('li[${attr}]')].map((li) => li.getAttribute('${attr}'));`);
		await until(app, 'the preset rows', `document.querySelectorAll('li[data-camera]').length === 4`);
		assert.deepEqual(await rowNames('data-view'), ['Twin view 1', 'Twin view 2']);
		const ids = await engine(
			app,
			'return [sm.cameraManager.getCameras(), sm.viewManager.getAll()].map((l) => new Set(l.map((r) => r.id)).size);'
		);
		assert.deepEqual(ids, [4, 2]);

		// Each row acts on its own record.
		await click(app, await rowButton(app, 'data-camera', 'Twin 2', 'Rename'));
		await typeInto(app, await css(app, 'li[data-camera="Twin 2"] [data-testid=rename-field]'), `Wide${ENTER}`);
		await until(app, 'the renamed preset', `!!document.querySelector('li[data-camera="Wide"]')`);
		assert.deepEqual(await rowNames('data-camera'), ['No id A', 'No id B', 'Twin 1', 'Wide']);
		await click(app, await rowButton(app, 'data-view', 'Twin view 2', 'Delete'));
		await until(app, 'the deleted view', `document.querySelectorAll('li[data-view]').length === 1`);

		// The editor lists what it can read of the damaged entries.
		await click(app, await rowButton(app, 'data-view', 'Twin view 1', 'Expand'));
		await until(app, 'the view editor', `!!document.querySelector('[data-testid=view-editor] [data-slot=top]')`);
		const editor = await app.execute(`const e = document.querySelector('[data-testid=view-editor]');
			return { layers: [...e.querySelectorAll('label:has(input[type=checkbox])')].map((l) => l.textContent.trim()), none: e.querySelectorAll('i').length, top: [...e.querySelectorAll('[data-slot=top] > div span')].map((s) => s.textContent.trim()) };`);
		assert.deepEqual(editor, { layers: ['Main', 'Main'], none: 1, top: ['Name', 'nope'] });
	});
});
