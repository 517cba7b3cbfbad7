// Properties in the real window, on a show imported from ../shared/testdata/mvr/pymvr__scene_objects.mvr
// with a truss and a support added from a second MVR file: double-clicks open each kind's card, the name
// rule and the transform limits hold Save back, the fixture card patches through the patch manager, a
// rename keeps an imported fixture's colour and place in the saved file; the array and ruler dialogs;
// the truss creator on its test page. Each card and dialog is pictured.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT } from './harness.mjs';
import { storedZip } from './syntheticMvr.mjs';
import { afterFrames } from './testPages.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	open,
	ORIGIN,
	painted,
	settleScaleCheck,
	startOnShowsList,
	until,
	untilToast
} from './ui.mjs';

const SHOW_MVR = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const SHARED_GDTF = path.resolve(ROOT, '../shared/testdata/gdtf');
/** A moving head of the shared test data, for a footprint of many channels. */
const BEAM = 'BlenderDMX@BeskydBeam@version10.gdtf';
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;

/**
 * The shared show with a layer holding a truss, a support, a fixture without colour and a group of a
 * video screen and a projector added (the file has none of them): every entry of the archive as it was,
 * the scene description with the extra layer.
 */
function showWithRig() {
	const names = execFileSync('unzip', ['-Z1', SHOW_MVR], { encoding: 'utf8' }).split('\n').filter(Boolean);
	const rig =
		'<Layer uuid="00000000-0000-4000-9000-0000000000aa" name="Rigging"><ChildList>' +
		'<Truss uuid="00000000-0000-4000-8000-0000000000a1" name="Upstage Truss"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,-30000,7000}</Matrix></Truss>' +
		'<Support uuid="00000000-0000-4000-8000-0000000000a2" name="Hoist 1"><Matrix>{1,0,0}{0,1,0}{0,0,1}{8000,-30000,9000}</Matrix></Support>' +
		`<Fixture uuid="00000000-0000-4000-8000-0000000000a3" name="Beam 1"><Matrix>{1,0,0}{0,1,0}{0,0,1}{-8000,-30000,7000}</Matrix><GDTFSpec>${BEAM}</GDTFSpec><GDTFMode>Default</GDTFMode><FixtureID>1</FixtureID><UnitNumber>0</UnitNumber><Addresses><Address break="0">1</Address></Addresses></Fixture>` +
		'<GroupObject uuid="00000000-0000-4000-8000-0000000000a4" name="Video World"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,-32000,0}</Matrix><ChildList>' +
		'<VideoScreen uuid="00000000-0000-4000-8000-0000000000a5" name="LED Wall"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,3000}</Matrix></VideoScreen>' +
		'<Projector uuid="00000000-0000-4000-8000-0000000000a6" name="Beamer FOH"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,12000,6000}</Matrix></Projector>' +
		'</ChildList></GroupObject>' +
		'</ChildList></Layer>';
	return storedZip(
		names
			.map((name) => {
				let data = execFileSync('unzip', ['-p', SHOW_MVR, name], { maxBuffer: 64 << 20 });
				if (name === 'GeneralSceneDescription.xml')
					data = Buffer.from(data.toString('utf8').replace('</Layers>', `${rig}</Layers>`));
				return { name, data };
			})
			.concat([{ name: BEAM, data: readFileSync(path.join(SHARED_GDTF, `blenderdmx__${BEAM}`)) }])
	);
}

const dialogTitle = `(document.querySelector('[data-testid=properties-modal] h3')?.textContent.trim() ?? null)`;

/** Sets a field's value as typing would, so the page hears an input. */
function setField(app, selector, value) {
	return app.execute(
		`const el = document.querySelector(arguments[0]);
		 el.value = arguments[1];
		 el.dispatchEvent(new Event('input', { bubbles: true }));
		 el.dispatchEvent(new Event('change', { bubbles: true }));`,
		selector,
		String(value)
	);
}

/** Scrolls the open dialog so that the element the script finds stands in view, for a picture of it. */
async function showInDialog(app, script) {
	await app.execute(`(${script})?.scrollIntoView({ block: 'end' });`);
	await painted(app);
}

const saveButton = `[...document.querySelectorAll('[data-testid=properties-modal] button')].find((b) => b.textContent.trim() === 'Save Changes')`;

const saveDisabled = (app) =>
	app.execute(
		`return [...document.querySelectorAll('[data-testid=properties-modal] button')].find((b) => b.textContent.trim() === 'Save Changes')?.disabled ?? null;`
	);

async function pressButton(app, label, within = '') {
	await click(app, await button(app, label, within));
}

describe('properties, array and ruler dialogs', { skip: existsSync(SHOW_MVR) ? false : `no ${SHOW_MVR}` }, () => {
	let profile;
	let app;
	let data;

	before(async () => {
		({ profile, app, data } = await startOnShowsList());
		await open(app, '/shows');
		const showFile = path.join(data, 'shows', 'json', 'scene_objects.json');
		const mvr = path.join(profile.root, 'scene_objects_rigged.mvr');
		await writeFile(mvr, showWithRig());
		await profile.setDialogAnswers({ open: [mvr], save: [showFile] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		await until(app, 'the truss and the support', `!!${E}.engine().getObjectByName('Hoist 1')`);
		await closeToasts(app);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	/**
	 * Frames each candidate in turn until one is hit on the canvas away from its gizmo (which appears under
	 * the first click), double-clicks it there and waits for its card; answers its uuid.
	 */
	async function doubleClickOpen(candidates, title) {
		const found = await afterFrames(
			app,
			`const sm = ${E}.engine();
			 sm.selection.clearSelection();
			 const cam = sm.cameraManager.getActiveCamera();
			 const r = sm.viewport.renderer.domElement.getBoundingClientRect();
			 const toClient = (w) => { const v = w.clone().project(cam); return { x: Math.round(r.left + ((v.x + 1) / 2) * r.width), y: Math.round(r.top + ((1 - v.y) / 2) * r.height) }; };
			 for (const uuid of arguments[0]) {
			   const o = sm.getObjectByProperty('uuid', uuid);
			   sm.cameraManager.focusOn([o]);
			   cam.updateMatrixWorld();
			   const origin = toClient(o.getWorldPosition(cam.position.clone()));
			   // A grid over the object's box on screen; the hit farthest from its origin wins.
			   o.updateWorldMatrix(true, true);
			   const world = [];
			   o.traverse((n) => { if (n.isMesh) { n.geometry.computeBoundingBox(); const bb = n.geometry.boundingBox; for (const x of [bb.min.x, bb.max.x]) for (const y of [bb.min.y, bb.max.y]) for (const z of [bb.min.z, bb.max.z]) world.push(n.localToWorld(cam.position.clone().set(x, y, z))); } });
			   if (!world.length) continue;
			   const screen = world.map(toClient);
			   const xs = screen.map((p) => p.x), ys = screen.map((p) => p.y);
			   const [x0, x1, y0, y1] = [Math.max(r.left + 2, Math.min(...xs)), Math.min(r.right - 2, Math.max(...xs)), Math.max(r.top + 60, Math.min(...ys)), Math.min(r.bottom - 2, Math.max(...ys))];
			   const hits = [];
			   for (let i = 0; i <= 12; i++) for (let j = 0; j <= 12; j++) {
			     const p = { x: Math.round(x0 + ((x1 - x0) * i) / 12), y: Math.round(y0 + ((y1 - y0) * j) / 12) };
			     if (sm.picking.pickFirstSelectableAt(p.x, p.y) === o) hits.push(p);
			   }
			   hits.sort((a, b) => Math.hypot(b.x - origin.x, b.y - origin.y) - Math.hypot(a.x - origin.x, a.y - origin.y));
			   if (hits.length) return { uuid, point: hits[0] };
			 }
			 return null;`,
			candidates
		);
		assert.ok(found, `a place where one of ${candidates.length} is hit`);
		const { uuid, point } = found;
		// Selected and drawn first: under software GL the first frame of a new selection can take longer
		// than the window's double-click time, which would split the two clicks.
		await afterFrames(
			app,
			`const sm = ${E}.engine(); sm.selection.selectObject(sm.getObjectByProperty('uuid', arguments[0])); return true;`,
			uuid
		);
		await afterFrames(app, 'return true;');
		const opened = `${E}.editor.dialogs.propertiesOpen && ${E}.editor.dialogs.propertiesObject?.uuid === ${JSON.stringify(uuid)}`;
		// While models still load the page can stall between the two clicks longer than the window's
		// double-click time; the user then double-clicks again, and so does the test (at most three times).
		for (let attempt = 1; ; attempt++) {
			await app.request('POST', '/actions', {
				actions: [
					{
						type: 'pointer',
						id: 'mouse',
						parameters: { pointerType: 'mouse' },
						actions: [
							{ type: 'pointerMove', x: point.x, y: point.y, origin: 'viewport' },
							{ type: 'pointerDown', button: 0 },
							{ type: 'pointerUp', button: 0 },
							{ type: 'pointerDown', button: 0 },
							{ type: 'pointerUp', button: 0 }
						]
					}
				]
			});
			const shown = await until(app, `the card of ${uuid}`, opened, 5000).catch(() => false);
			if (shown) break;
			if (attempt === 3) {
				await app.screenshot('properties-double-click-failed');
				assert.fail(`no card for ${uuid} after three double-clicks at ${JSON.stringify(point)}`);
			}
		}
		await until(app, 'the dialog title', `${dialogTitle} === ${JSON.stringify(title)}`);
		await painted(app);
		return uuid;
	}

	const uuidsOf = (type) =>
		app.execute(
			`const out = []; ${E}.engine().traverse((n) => n.type === arguments[0] && out.push(n.uuid)); return out;`,
			type
		);
	const uuidOf = (script) => app.execute(`const sm = ${E}.engine(); return (${script})?.uuid ?? null;`);
	const fieldValue = (label) =>
		app.execute(
			`return [...document.querySelectorAll('[data-testid=properties-modal] label')].find((l) => l.textContent.trim().startsWith(arguments[0]))?.querySelector('input, select')?.value ?? null;`,
			label
		);
	// The dialog fades out: the next card is opened once it is gone, so no check reads the old one.
	const closed = () =>
		until(
			app,
			'the dialog to close',
			`!${E}.editor.dialogs.propertiesOpen && !document.querySelector('[data-testid=properties-modal]')`
		);
	const cancel = async () => {
		await pressButton(app, 'Cancel', '//dialog');
		await closed();
	};

	test('each kind opens its card with its values; the name rule and scale 0 disable Save', async () => {
		const fixture = await doubleClickOpen(await uuidsOf('MVRFixture'), 'Fixture Properties');
		assert.equal(await fieldValue('Name'), 'Light Source Pendant 44deg');
		assert.equal(await fieldValue('GDTF Spec'), 'Custom@Light Instr Light Source Pendant 44deg');
		assert.equal(await fieldValue('UUID'), fixture);
		await app.screenshot('properties-fixture-card');
		await showInDialog(app, saveButton);
		await app.screenshot('properties-fixture-card-patch');

		const nameInput = `[data-testid=properties-modal] input[placeholder="Object name"]`;
		await setField(app, nameInput, 'x'.repeat(121));
		await until(
			app,
			'the length message',
			`document.querySelector('[data-testid=name-error]')?.textContent === 'Keep it under 120 characters so it stays readable on the plot.'`
		);
		assert.equal(await saveDisabled(app), true);
		await app.screenshot('properties-name-too-long');
		await setField(app, nameInput, 'Pendant\u0007 1');
		await until(
			app,
			'the control message',
			`document.querySelector('[data-testid=name-error]')?.textContent === 'Remove the invisible control characters (pasted from another application).'`
		);
		assert.equal(await saveDisabled(app), true);
		await setField(app, nameInput, 'x'.repeat(120));
		await until(app, 'no message', `!document.querySelector('[data-testid=name-error]')`);
		assert.equal(await saveDisabled(app), false);
		await setField(app, '[aria-label="Scale Y"]', '0');
		await until(
			app,
			'the transform note',
			`document.body.textContent.includes('every scale factor must be greater than zero')`
		);
		assert.equal(await saveDisabled(app), true);
		await app.screenshot('properties-scale-zero');
		await cancel();
		assert.equal(
			await app.execute(`return ${E}.engine().getObjectByProperty('uuid', arguments[0]).name;`, fixture),
			'Light Source Pendant 44deg'
		);

		const cases = [
			['MVRTruss', 'Truss Properties', 'properties-truss-card'],
			['MVRSupport', 'Support Properties', 'properties-support-card'],
			['MVRSceneObject', 'SceneObject Properties', 'properties-scene-object-card'],
			['MVRFocusPoint', 'FocusPoint Properties', 'properties-focus-point-card']
		];
		for (const [type, title, shot] of cases) {
			const uuid = await doubleClickOpen(await uuidsOf(type), title);
			const name = await app.execute(`return ${E}.engine().getObjectByProperty('uuid', arguments[0]).name;`, uuid);
			assert.equal(await fieldValue('Name'), name);
			assert.equal(await fieldValue('UUID'), uuid);
			await app.screenshot(shot);
			await cancel();
		}
	});

	test('the video screen, projector, group and layer cards show their own sections and save them', async () => {
		const openCard = async (script, title) => {
			await app.execute(`const sm = ${E}.engine(); ${E}.editor.dialogs.openObjectProperties(${script});`);
			await until(app, title, `${dialogTitle} === ${JSON.stringify(title)}`);
		};
		const modalText = () => app.execute(`return document.querySelector('[data-testid=properties-modal]').textContent;`);
		const heading = () =>
			app.execute(`return document.querySelector('[data-testid=property-form-heading]')?.textContent.trim();`);

		await openCard(`sm.getObjectByName('LED Wall')`, 'VideoScreen Properties');
		assert.equal(await heading(), 'Video Screen: LED Wall');
		assert.match(await modalText(), /No sources configured\./);
		await pressButton(app, '+ Add Source', '//dialog');
		await setField(app, '[data-testid=properties-modal] input[placeholder="Source URL / path"]', 'ndi://foh-1');
		await painted(app);
		await app.screenshot('properties-video-screen-card');
		await pressButton(app, 'Save Changes', '//dialog');
		await closed();
		assert.deepEqual(await app.execute(`return ${E}.engine().getObjectByName('LED Wall').sources;`), [
			{ value: 'ndi://foh-1', linkedGeometry: '' }
		]);

		await openCard(`sm.getObjectByName('Beamer FOH')`, 'Projector Properties');
		assert.equal(await heading(), 'Projector: Beamer FOH');
		// No Function field and no section of its own.
		assert.equal(await fieldValue('Function'), null);
		await painted(app);
		await app.screenshot('properties-projector-card');
		await cancel();

		await openCard(`sm.getObjectByName('Video World')`, 'GroupObject Properties');
		assert.equal(await heading(), 'Group: Video World');
		assert.match(await modalText(), /Children: 2/);
		await painted(app);
		await app.screenshot('properties-group-card');
		await cancel();

		// A layer's name passes the same rule as every other name.
		await openCard(`sm.layerManager.getLayers().find((l) => l.name === 'Rigging')`, 'Layer Properties');
		const layerName = '[data-testid=layer-card] input[placeholder="Enter layer name"]';
		const saveLayer = () =>
			app.execute(
				`return [...document.querySelectorAll('[data-testid=layer-card] button')].find((b) => b.textContent.trim() === 'Save Layer').disabled;`
			);
		assert.equal(await app.execute(`return document.querySelector(arguments[0]).value;`, layerName), 'Rigging');
		await setField(app, layerName, 'Rig <FOH>');
		await until(
			app,
			'the angle-bracket message',
			`document.querySelector('[data-testid=layer-card]').textContent.includes('Angle brackets < and > are not allowed')`
		);
		assert.equal(await saveLayer(), true);
		await painted(app);
		await app.screenshot('properties-layer-card');
		await setField(app, layerName, 'Rigging FOH');
		assert.equal(await saveLayer(), false);
		await pressButton(app, 'Save Layer', '//dialog');
		await closed();
		assert.ok(
			await app.execute(`return ${E}.engine().layerManager.getLayers().some((l) => l.name === 'Rigging FOH');`)
		);
	});

	test('the fixture card patches through the patch manager: a move that did not fit, then an overlap', async () => {
		const first = '00000000-0000-4000-8000-0000000000a3';
		const second = await uuidOf(`sm.getObjectByProperty('type', 'MVRFixture')`);
		const footprint = await app.execute(
			`const sm = ${E}.engine(); return sm.patchManager.getFootprint(sm.getObjectByProperty('uuid', arguments[0]));`,
			first
		);
		assert.ok(footprint > 1, `footprint ${footprint}`);
		// The last channel that cannot hold the footprint: it moves to the start of universe 2.
		const address = 512 - footprint + 2;
		await app.execute(
			`${E}.editor.dialogs.openObjectProperties(${E}.engine().getObjectByProperty('uuid', arguments[0]));`,
			first
		);
		await until(app, 'the card', `${dialogTitle} === 'Fixture Properties'`);
		const steps = await app.execute(`return ${E}.engine().history.undoStack.length;`);
		await setField(app, '[aria-label="Fixture ID"]', '7');
		await setField(app, '[aria-label="Address"]', address);
		await pressButton(app, 'Save Changes', '//dialog');
		await untilToast(app, `Footprint didn't fit at U1.${address} — moved to U2.1.`);
		await closed();
		const patched = await app.execute(
			`const f = ${E}.engine().getObjectByProperty('uuid', arguments[0]); return [f.addresses[0], f.fixtureID, f.color ?? null];`,
			first
		);
		// The picker was not touched: a fixture without colour stays without one.
		assert.deepEqual(patched, [{ break: 0, universe: 2, address: 1 }, '7', null]);
		assert.equal(await app.execute(`return ${E}.engine().history.undoStack.length;`), steps + 1);
		assert.equal(await app.execute(`return ${E}.editor.hasUnsavedChanges;`), true);
		await closeToasts(app);

		await app.execute(
			`${E}.editor.dialogs.openObjectProperties(${E}.engine().getObjectByProperty('uuid', arguments[0]));`,
			second
		);
		await until(app, 'the card', `${dialogTitle} === 'Fixture Properties'`);
		await setField(app, '[aria-label="Universe"]', '2');
		await setField(app, '[aria-label="Address"]', '1');
		await pressButton(app, 'Save Changes', '//dialog');
		await untilToast(app, 'Patch overlap at U2.1 — Light Source Pendant 44deg conflicts with 7.');
		await painted(app);
		await app.screenshot('properties-patch-overlap');
		await closed();
		await app.execute(
			`${E}.editor.dialogs.openObjectProperties(${E}.engine().getObjectByProperty('uuid', arguments[0]));`,
			first
		);
		await until(app, 'the card', `${dialogTitle} === 'Fixture Properties'`);
		assert.deepEqual([await fieldValue('Universe'), await fieldValue('Address')], ['2', '1']);
		await cancel();
		await closeToasts(app);
	});

	test('renaming an imported fixture keeps its xyY colour and its place in the saved show file', async () => {
		const [uuid, color, position] = await app.execute(
			`const out = []; ${E}.engine().traverse((n) => n.type === 'MVRFixture' && out.push(n));
			 const f = out[5]; return [f.uuid, f.color, [f.position.x, f.position.y, f.position.z]];`
		);
		assert.ok(color, 'the file gives the fixture a colour');
		await app.execute(
			`${E}.editor.dialogs.openObjectProperties(${E}.engine().getObjectByProperty('uuid', arguments[0]));`,
			uuid
		);
		await until(app, 'the card', `${dialogTitle} === 'Fixture Properties'`);
		await setField(app, `[data-testid=properties-modal] input[placeholder="Object name"]`, 'Pendant FOH 6');
		await pressButton(app, 'Save Changes', '//dialog');
		await until(app, 'the dialog to close', `!${E}.editor.dialogs.propertiesOpen`);
		assert.equal(await app.execute(`return ${E}.editor.hasUnsavedChanges;`), true);
		const saved = await app.executeAsync(`const done = arguments[0]; ${E}.editor.saving.handleSave().then(done);`);
		assert.equal(saved, true);
		const file = await app.execute(`return ${E}.engine().getCurrentFilePath();`);
		const record = JSON.parse(await readFile(file, 'utf8')).objects.find((o) => o.id === uuid);
		assert.equal(record.name, 'Pendant FOH 6');
		assert.deepEqual(record.color, color);
		assert.deepEqual(record.position, position);
	});

	test('a linear array of 3 at 1 m and the default arc are one undo step each, copies where they belong', async () => {
		const source = await uuidOf(`sm.getObjectByName('Upstage Truss')`);
		const pose = `const sm = ${E}.engine(); const w = (o) => { const v = new (o.position.constructor)(); o.getWorldPosition(v); return [v.x, v.y, v.z].map((n) => Math.round(n * 1000) / 1000 || 0); };`;
		await app.execute(
			`const sm = ${E}.engine(); sm.selection.selectObject(sm.getObjectByProperty('uuid', arguments[0]));`,
			source
		);
		const origin = await app.execute(`${pose} return w(sm.getObjectByProperty('uuid', arguments[0]));`, source);
		const steps = await app.execute(`return ${E}.engine().history.undoStack.length;`);
		await click(app, await css(app, '[data-group="array-actions"]'));
		await click(app, await css(app, '[data-action="array-linear"]'));
		await until(app, 'the array dialog', `!!document.querySelector('[data-testid=array-dialog]')`);
		await painted(app);
		await app.screenshot('array-dialog-linear');
		await pressButton(app, 'Apply', '//dialog');
		await until(app, 'the copies', `!!${E}.engine().getObjectByName('Upstage Truss_2')`);
		const linear = await app.execute(`${pose} return [1, 2].map((i) => w(sm.getObjectByName('Upstage Truss_' + i)));`);
		const r = (n) => Math.round(n * 1000) / 1000 || 0;
		assert.deepEqual(linear, [
			[r(origin[0] + 1), origin[1], origin[2]],
			[r(origin[0] + 2), origin[1], origin[2]]
		]);
		assert.equal(await app.execute(`return ${E}.engine().history.undoStack.length;`), steps + 1);

		await app.execute(
			`const sm = ${E}.engine(); sm.selection.selectObject(sm.getObjectByProperty('uuid', arguments[0]));`,
			source
		);
		await click(app, await css(app, '[data-group="array-actions"]'));
		await click(app, await css(app, '[data-action="array-arc"]'));
		await until(
			app,
			'the arc section',
			`document.querySelector('[data-testid=array-dialog]')?.textContent.includes('Radius (m)')`
		);
		await painted(app);
		await app.screenshot('array-dialog-arc');
		await pressButton(app, 'Apply', '//dialog');
		await until(app, 'the arc copies', `!!${E}.engine().getObjectByName('Upstage Truss_arc3')`);
		const arc = await app.execute(
			`${pose} return [1, 2, 3].map((i) => w(sm.getObjectByName('Upstage Truss_arc' + i)));`
		);
		// Radius 3 in the XZ plane from 0° round the full turn: 90°, 180° and 270°, none on the truss.
		assert.deepEqual(arc, [
			[r(origin[0] + 3), origin[1], r(origin[2] - 3)],
			[r(origin[0]), origin[1], r(origin[2] - 6)],
			[r(origin[0] - 3), origin[1], r(origin[2] - 3)]
		]);
		assert.equal(await app.execute(`return ${E}.engine().history.undoStack.length;`), steps + 2);
		// Pictured alone: the venue's walls and ceiling would hide the trusses.
		const hidden = await app.execute(
			`const sm = ${E}.engine(); const hidden = [];
			 for (const l of sm.layerManager.getLayers()) if (!l.name.startsWith('Rigging') && l.visible) { sm.setLayerVisibility(l.uuid, false); hidden.push(l.uuid); }
			 const trusses = []; sm.traverse((n) => n.type === 'MVRTruss' && n.name.startsWith('Upstage Truss') && trusses.push(n));
			 sm.selection.clearSelection(); sm.cameraManager.frameAll(trusses);
			 // Closer than the framing's margin, so the copies read as trusses.
			 const c = sm.cameraManager; c.getActiveCamera().position.lerp(c.controls.target, 0.55); c.controls.update();
			 return hidden;`
		);
		await painted(app);
		await app.screenshot('array-result');
		await app.execute(
			`const sm = ${E}.engine(); for (const uuid of arguments[0]) sm.setLayerVisibility(uuid, true);`,
			hidden
		);
	});

	test('Add Ruler with a minor tick above the major one shows why and creates nothing; the ruler card', async () => {
		const rulers = `(() => { let n = 0; ${E}.engine().traverse((o) => o.userData?.quarvine?.isRuler && n++); return n; })()`;
		const before = await app.execute(`return ${rulers};`);
		await app.execute(`${E}.editor.dialogs.openRulerDialog();`);
		await until(app, 'the ruler dialog', `!!document.querySelector('[data-testid=ruler-dialog]')`);
		const minor = `[data-testid=ruler-dialog] input[step="0.05"]`;
		await setField(app, minor, '2');
		await until(
			app,
			'the note',
			`document.querySelector('[data-testid=ruler-dialog]').textContent.includes('Minor tick must be ≤ major tick.')`
		);
		const create = await button(app, 'Create', '//dialog');
		assert.equal(
			await app.execute(`return arguments[0].disabled;`, { 'element-6066-11e4-a52e-4f735466cecf': create }),
			true
		);
		await app.screenshot('ruler-dialog-invalid');
		await pressButton(app, 'Cancel', '//dialog');
		assert.equal(await app.execute(`return ${rulers};`), before);

		await app.execute(`${E}.editor.dialogs.openRulerDialog();`);
		await until(app, 'the ruler dialog', `!!document.querySelector('[data-testid=ruler-dialog]')`);
		await setField(app, minor, '0.5');
		await pressButton(app, 'Create', '//dialog');
		await until(app, 'the ruler', `${rulers} === ${before + 1}`);
		const ruler = await app.execute(
			`let r = null; ${E}.engine().traverse((o) => { if (o.userData?.quarvine?.isRuler) r = o; }); ${E}.editor.dialogs.openObjectProperties(r); return r.userData.quarvine;`
		);
		assert.deepEqual([ruler.length, ruler.tickSpacing, ruler.minorTickSpacing, ruler.axis], [5, 1, 0.5, 'x']);
		await until(app, 'the ruler card', `${dialogTitle} === 'SceneObject Properties'`);
		assert.match(
			await app.execute(`return document.querySelector('[data-testid=property-form-heading]').textContent.trim();`),
			/^Ruler: /
		);
		// An invalid spec disables Save, so nothing of the ruler moves.
		await setField(app, '[data-testid=properties-modal] input[min="0"]', '3');
		await until(
			app,
			'the note',
			`document.querySelector('[data-testid=properties-modal]').textContent.includes('Minor tick must be ≤ major tick.')`
		);
		assert.equal(await saveDisabled(app), true);
		await showInDialog(app, saveButton);
		await app.screenshot('properties-ruler-card');
		await cancel();
	});

	test('the truss creator places parametric trusses and keeps templates in the scene library', async () => {
		await app.navigate(`${ORIGIN}/e2e/truss-creator`);
		await app.waitForPage(30000, '/e2e/truss-creator');
		await until(app, 'the test page', `!!window.__quarvineTruss`);
		await app.execute(`window.__quarvineTruss.openDialog();`);
		await until(app, 'the dialog', `!!document.querySelector('[data-testid=placement-modal]')`);
		await app.execute(
			`const s = document.querySelectorAll('[data-testid=placement-modal] select'); s[1].value = 'custom'; s[1].dispatchEvent(new Event('change', { bubbles: true }));`
		);
		await until(
			app,
			'the custom fields',
			`document.querySelector('[data-testid=placement-modal]').textContent.includes('Width (m)')`
		);
		await setField(app, '[data-testid=placement-modal] input[min="0.01"]', '');
		await setField(app, '[data-testid=placement-modal] input[min="0.1"]', '-2');
		await painted(app);
		await app.screenshot('truss-new-dialog');
		await pressButton(app, 'Place Truss', '//dialog');
		await until(app, 'the truss', `window.__quarvineTruss.placed().length === 1`);
		const [made] = await app.execute(`return window.__quarvineTruss.placed();`);
		assert.match(made.name, /^Truss_\d+$/);
		assert.deepEqual(
			[made.shape, made.section.width, made.length, made.position],
			['rectangular', 0.29, 10, [0, 4, 0]]
		);

		await app.execute(`window.__quarvineTruss.select(0);`);
		const exportButton = `Export '${made.name}' to local library`;
		await pressButton(app, exportButton);
		await untilToast(app, `Exported '${made.name}' to local library`);
		const library = JSON.parse(await readFile(path.join(data, 'scene library', 'scene-library-index.json'), 'utf8'));
		assert.deepEqual(Object.keys(library), [
			'trusses',
			'sceneObjects',
			'cameraTemplates',
			'layerTemplates',
			'tableSetupTemplates',
			'lastUpdate'
		]);
		assert.deepEqual(
			library.trusses.map((t) => t.name),
			[made.name]
		);
		await until(app, 'the template row', `document.querySelectorAll('[data-testid=truss-templates] li').length === 1`);
		await closeToasts(app);

		// A file spoilt by hand is never written over: the export fails with the reason, the bytes stay.
		const libraryFile = path.join(data, 'scene library', 'scene-library-index.json');
		const good = await readFile(libraryFile);
		const spoilt = good.subarray(0, good.length - 20);
		await writeFile(libraryFile, spoilt);
		await pressButton(app, exportButton);
		await untilToast(app, /^The scene library file cannot be read \(.+\); it was left unchanged$/);
		assert.ok((await readFile(libraryFile)).equals(spoilt), 'the spoilt file is as it was');
		await painted(app);
		await app.screenshot('truss-library-unreadable');
		await closeToasts(app);
		await writeFile(libraryFile, good);
		// Saves started together run one after another, so none loses another's template.
		const results = await app.executeAsync(
			`const done = arguments[0]; window.__quarvineTruss.saveAtOnce(['Left Wing', 'Right Wing', 'Mid']).then(done);`
		);
		assert.deepEqual(
			results.map((r) => r.success),
			[true, true, true]
		);
		assert.deepEqual(
			JSON.parse(await readFile(libraryFile, 'utf8')).trusses.map((t) => t.name),
			[made.name, 'Left Wing', 'Right Wing', 'Mid']
		);
		await app.execute(`window.__quarvineTruss.remount();`);
		await until(app, 'the template rows', `document.querySelectorAll('[data-testid=truss-templates] li').length === 4`);
		await click(app, await css(app, `[title="Place '${made.name}' into the scene"]`));
		await until(app, 'the placed copy', `window.__quarvineTruss.placed().length === 2`);
		const copy = (await app.execute(`return window.__quarvineTruss.placed();`))[1];
		assert.notEqual(copy.uuid, made.uuid);
		assert.deepEqual([copy.name, copy.length, copy.position], [made.name, 10, [0, 4, 0]]);
		await painted(app);
		await app.screenshot('truss-templates-panel');
	});
});
