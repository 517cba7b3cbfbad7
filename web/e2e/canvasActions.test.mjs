// The canvas's right-click menu and what it starts, in the real window: on a show imported from
// ../shared/testdata/mvr/spec__proposal_basic_gdtf.mvr the entries for nothing, one fixture and grouped
// fixtures, the "Group Selection" modal, placement near the window's edges and closing; on a rig made
// here (two trusses, four 16-channel fixtures of a GDTF file made here) the entries for trusses only and
// for rigged fixtures, Patch Next past a gap too narrow, and distributing on a truss with its hover
// highlight and messages;
// and an OBJ scene object drawn in millimetres, whose scale check opens by itself and is applied, while
// the shared scenes' models (a theatre's floor and walls in glTF, a truss in millimetre 3DS) pass it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT } from './harness.mjs';
import { obj } from './modelFiles.mjs';
import { storedZip } from './syntheticMvr.mjs';
import {
	button,
	click,
	clickAt,
	closeToasts,
	css,
	importedModelsLoaded,
	open,
	painted,
	pressEscape,
	startOnShowsList,
	typeInto,
	until,
	untilToast
} from './ui.mjs';

const PROPOSAL = path.resolve(ROOT, '../shared/testdata/mvr/spec__proposal_basic_gdtf.mvr');
const SCENE_OBJECTS = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const engine = (app, body, ...args) =>
	app.execute(`const sm = ${E}.engine(); const editor = ${E}.editor; ${body}`, ...args);
const menuOpen = `!!document.querySelector('[data-testid=context-menu]')`;

/** A fixture type of one 0.3 m cube whose mode "16ch" has sixteen channels. */
function spotGdtf() {
	const channels = Array.from(
		{ length: 16 },
		(_, i) =>
			`<DMXChannel DMXBreak="1" Offset="${i + 1}" Highlight="None" Geometry="Body"><LogicalChannel Attribute="Dimmer"><ChannelFunction Name="F${i + 1}" Attribute="Dimmer" DMXFrom="0/1"/></LogicalChannel></DMXChannel>`
	).join('');
	const description = `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="Spot16" ShortName="S16" Manufacturer="Test" FixtureTypeID="6B2F5A6E-0000-4000-8000-000000001616">
<AttributeDefinitions><Attributes><Attribute Name="Dimmer" Pretty="Dim"/></Attributes></AttributeDefinitions>
<Models><Model Name="Body" Length="0.3" Width="0.3" Height="0.3" PrimitiveType="Cube" File=""/></Models>
<Geometries><Geometry Name="Body" Model="Body"/></Geometries>
<DMXModes><DMXMode Name="16ch" Geometry="Body"><DMXChannels>${channels}</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>`;
	return storedZip([{ name: 'description.xml', data: Buffer.from(description) }]);
}

const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const matrix = (x, y, z) => `<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}</Matrix>`;

/** Two 10 m trusses (the back one in a layer of its own), "Spot 0" patched at 1.020, three spots unpatched. */
function rigMvr() {
	const spot = (n, x, address) =>
		`<Fixture uuid="${uuid(10 + n)}" name="Spot ${n}">${matrix(x, -3000, 1000)}<GDTFSpec>Test@Spot16.gdtf</GDTFSpec><GDTFMode>16ch</GDTFMode><FixtureID>${n + 1}</FixtureID><UnitNumber>0</UnitNumber>${address ? `<Addresses><Address break="0">${address}</Address></Addresses>` : ''}</Fixture>`;
	const scene =
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		`<Layer uuid="${uuid(1)}" name="Rig"><ChildList>` +
		`<Truss uuid="${uuid(2)}" name="Front Truss">${matrix(0, 0, 6000)}</Truss>` +
		spot(0, 6000, 20) +
		spot(1, -2000) +
		spot(2, 0) +
		spot(3, 2000) +
		'</ChildList></Layer>' +
		`<Layer uuid="${uuid(3)}" name="Upstage"><ChildList><Truss uuid="${uuid(4)}" name="Back Truss">${matrix(0, 8000, 6000)}</Truss></ChildList></Layer>` +
		'</Layers></Scene></GeneralSceneDescription>\n';
	return storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'Test@Spot16.gdtf', data: spotGdtf() }
	]);
}

/** A 6 m × 2 m × 1 m stage deck drawn in millimetres, as an OBJ scene object. */
function deckMvr() {
	const scene =
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		`<Layer uuid="${uuid(1)}" name="Set"><ChildList><SceneObject uuid="${uuid(5)}" name="Stage Deck">${matrix(0, 0, 0)}<Geometries><Geometry3D fileName="deck.obj"/></Geometries></SceneObject></ChildList></Layer>` +
		'</Layers></Scene></GeneralSceneDescription>\n';
	return storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'deck.obj', data: Buffer.from(obj(6000, 1000, 2000)) }
	]);
}

/** The top level of the open menu as text: "label", "label ▸" for a submenu, "label (off)" when disabled, "—". */
const menuTexts = (app) =>
	app.execute(`
		const list = document.querySelector('[data-testid=context-menu] > [role=menu]');
		return [...list.children].map((e) =>
			e.tagName === 'HR' ? '—' : e.dataset.submenu ? e.dataset.submenu + ' ▸' : e.textContent.trim() + (e.disabled ? ' (off)' : ''));`);

async function pointer(app, actions) {
	await app.request('POST', '/actions', {
		actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]
	});
	await app.request('DELETE', '/actions').catch(() => {});
}

/**
 * A right click on the canvas at a window point. The pointer goes there for real; the "contextmenu"
 * event is the page's own, because WebKitWebDriver releases a right button as the left one (a mouseup
 * of button 0 and a click after the menu opened), which no mouse does.
 */
async function rightClick(app, x, y) {
	const [px, py] = [Math.round(x), Math.round(y)];
	await pointer(app, [{ type: 'pointerMove', x: px, y: py, origin: 'viewport' }]);
	// A modal that was just closed keeps the rest of the page inert until it is gone.
	await until(app, 'the canvas under the pointer', `document.elementFromPoint(${px}, ${py})?.tagName === 'CANVAS'`);
	const taken = await app.execute(
		`const [x, y] = arguments;
		 const target = document.elementFromPoint(x, y);

		 const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y });
		 target.dispatchEvent(event);
		 return { target: target.tagName, suppressed: event.defaultPrevented };`,
		px,
		py
	);
	assert.deepEqual(taken, { target: 'CANVAS', suppressed: true }, 'the canvas takes the right click');
	await until(app, 'the context menu', menuOpen);
	await painted(app);
}

const hover = (app, x, y) =>
	pointer(app, [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }]);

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

/** The middle of a menu row (an entry or a submenu row) by its text. */
const rowCentre = (app, label, within = '[data-testid=context-menu]') =>
	app.execute(
		`const [label, within] = arguments;
		 const rows = [...document.querySelectorAll(within + ' [role=menuitem]')];
		 const row = rows.find((r) => (r.firstElementChild?.tagName === 'SPAN' ? r.firstElementChild : r).textContent.trim() === label);
		 if (!row) return null;
		 const r = row.getBoundingClientRect();
		 return { x: r.x + r.width / 2, y: r.y + r.height / 2, left: r.left, right: r.right };`,
		label,
		within
	);

/** Hovers a row that holds a submenu (at `at`, by default its centre) until the submenu shows. */
async function openSubmenu(app, label, at) {
	const row = at ?? (await rowCentre(app, label));
	assert.ok(row, `no menu row ${label}`);
	await hover(app, row.x, row.y);
	await until(
		app,
		`the ${label} submenu`,
		`!!document.querySelector('[data-submenu="${label}"] [data-testid=context-submenu]')`
	);
}

async function chooseEntry(app, ...labels) {
	for (const [i, label] of labels.entries()) {
		if (i < labels.length - 1) {
			await openSubmenu(app, label);
			continue;
		}
		const at = await rowCentre(app, label);
		assert.ok(at, `no menu row ${label}`);
		await clickAt(app, at.x, at.y);
	}
	await until(app, 'the menu to close', `!${menuOpen}`);
}

/** A point where the canvas itself takes the click (no overlay, tab or notice over it), the nearest to its middle; `empty` with no object under it either. */
const canvasPoint = (app, empty = false) =>
	engine(
		app,
		`const canvas = sm.viewport.renderer.domElement;
		 const c = canvas.getBoundingClientRect();
		 const points = [];
		 for (let y = c.top + 80; y < c.bottom - 40; y += 40) for (let x = c.left + 40; x < c.right - 120; x += 40) points.push({ x, y });
		 const mid = { x: c.left + c.width / 2, y: c.top + c.height / 2 };
		 points.sort((a, b) => Math.hypot(a.x - mid.x, a.y - mid.y) - Math.hypot(b.x - mid.x, b.y - mid.y));
		 return points.find((p) => document.elementFromPoint(p.x, p.y) === canvas && (!arguments[0] || sm.events.intersectionsAt(p.x, p.y).length === 0)) ?? null;`,
		empty
	);
const emptyPoint = (app) => canvasPoint(app, true);

describe('canvas actions', { skip: existsSync(PROPOSAL) ? false : `no ${PROPOSAL}` }, () => {
	let profile;
	let app;
	let data;

	before(async () => {
		({ profile, app, data } = await startOnShowsList());
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	async function importMvr(file, name) {
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [file], save: [path.join(data, 'shows', 'json', `${name}.json`)] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await closeToasts(app);
	}

	const canvasCentre = () => canvasPoint(app);
	const select = (script) =>
		engine(app, `sm.selection.selectMultiple(${script}); return sm.getSelectedObjects().length;`);
	const fixtures = `(() => { const f = []; sm.traverse((n) => n.type === 'MVRFixture' && f.push(n)); return f; })()`;

	test('the menu for nothing, one fixture and grouped fixtures; the group modal; edges, Escape and an outside click', async () => {
		await importMvr(PROPOSAL, 'proposal');
		// The page hands the menu the selection it was last told of.
		const selectAndWait = async (script, n) => {
			assert.equal(await select(script), n);
			await until(app, 'the page to see the selection', `${E}.editor.selectedObjects.length === ${n}`);
		};
		await selectAndWait('[]', 0);
		const centre = await canvasCentre();
		await rightClick(app, centre.x, centre.y);
		assert.deepEqual(await menuTexts(app), [
			'Focus Camera on Selection (off)',
			'—',
			'Select ▸',
			'—',
			'Deselect All (off)'
		]);
		await pressEscape(app);
		await until(app, 'Escape to close the menu', `!${menuOpen}`);

		await selectAndWait(`${fixtures}.slice(0, 1)`, 1);
		// While the menu is open the canvas takes no pointer: find the free point first.
		const free = await emptyPoint(app);
		assert.ok(free, 'an empty point of the canvas');
		await rightClick(app, centre.x, centre.y);
		assert.deepEqual(await menuTexts(app), [
			'Focus Camera on Selection',
			'Object Properties',
			'—',
			'Assign to Focus Point ▸',
			'Patch Next',
			'Switch Fixture Type…',
			'Add to Group ▸',
			'Detach from Truss (off)',
			'—',
			'Select ▸',
			'—',
			'Deselect All'
		]);
		// A click outside closes it, and the canvas under it takes no click meanwhile.
		await clickAt(app, free.x, free.y);
		await until(app, 'the outside click to close the menu', `!${menuOpen}`);
		assert.equal(await engine(app, 'return sm.getSelectedObjects().length;'), 1);
		// So does a click on the menu bar, whose buttons keep their clicks to themselves; the group opens.
		await rightClick(app, centre.x, centre.y);
		await click(app, await css(app, '[data-testid=menu-bar] [data-group]'));
		await until(app, 'the menu bar click to close the menu', `!${menuOpen}`);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=menu-bar] [data-group]').ariaExpanded;`),
			'true'
		);
		await click(app, await css(app, '[data-testid=menu-bar] [data-group]'));
		await until(
			app,
			'the menu bar group to close',
			`!document.querySelector('[data-testid=menu-bar] [aria-expanded=true]')`
		);

		// Its entries: the fixture's card, the camera on it, the type switch for it.
		const selectedUuid = await engine(app, 'return sm.getSelectedObjects()[0].uuid;');
		await rightClick(app, centre.x, centre.y);
		await chooseEntry(app, 'Object Properties');
		await until(app, 'the card', `!!document.querySelector('[data-testid=properties-modal]')`);
		assert.equal(await app.execute(`return ${E}.editor.dialogs.propertiesObject?.uuid;`), selectedUuid);
		await click(app, await button(app, 'Close', '//*[@data-testid="properties-modal"]'));
		await until(app, 'the card to close', `!document.querySelector('[data-testid=properties-modal]')`);
		await engine(app, 'sm.setCameraView("reset");');
		await rightClick(app, centre.x, centre.y);
		await chooseEntry(app, 'Focus Camera on Selection');
		const framed = await engine(
			app,
			`const o = sm.getSelectedObjects()[0];
			 o.updateWorldMatrix(true, true);
			 let lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
			 o.traverse((m) => { if (!m.isMesh) return; m.geometry.computeBoundingBox(); const b = m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld); lo = lo.map((v, i) => Math.min(v, b.min.getComponent(i))); hi = hi.map((v, i) => Math.max(v, b.max.getComponent(i))); });
			 const centre = lo.map((v, i) => (v + hi[i]) / 2);
			 const t = sm.viewport.controls.target;
			 return Math.hypot(t.x - centre[0], t.y - centre[1], t.z - centre[2]) < 0.01;`
		);
		assert.equal(framed, true, 'the orbit centres on the fixture');
		await rightClick(app, centre.x, centre.y);
		await chooseEntry(app, 'Switch Fixture Type…');
		await until(app, 'the switch dialog', `!!document.querySelector('[data-testid=switch-fixture-type-dialog]')`);
		assert.deepEqual(await app.execute(`return ${E}.editor.dialogs.switchFixtures.map((f) => f.uuid);`), [
			selectedUuid
		]);
		await click(app, await button(app, 'Close', '//*[@data-testid="switch-fixture-type-dialog"]'));
		await until(
			app,
			'the switch dialog to close',
			`!document.querySelector('[data-testid=switch-fixture-type-dialog]')`
		);

		// "Group Selection": the modal proposes "Group 1"; the group holds the two and is selected.
		await selectAndWait(`${fixtures}.slice(0, 2)`, 2);
		await rightClick(app, centre.x, centre.y);
		await chooseEntry(app, 'Group Selection');
		await until(app, 'the group modal', `!!document.querySelector('[data-testid=group-selection-modal] input')`);
		assert.deepEqual(
			await app.execute(
				`const input = document.querySelector('[data-testid=group-selection-modal] input'); return [input.value, document.activeElement === input];`
			),
			['Group 1', true],
			'the name is proposed and its field has the focus'
		);
		await painted(app);
		await app.screenshot('canvas-group-modal');
		await click(app, await button(app, 'Create Group', '//*[@data-testid="group-selection-modal"]'));
		await until(app, 'the group', `${E}.engine().groupManager.getGroups().length === 1`);
		const grouped = await engine(
			app,
			`const g = sm.groupManager.getGroups()[0]; const members = sm.transform.getDisplayChildren(g).map((o) => o.uuid);
			 return { name: g.name, members: members.length, selected: sm.getSelectedObjects().every((o) => members.includes(o.uuid)) && sm.getSelectedObjects().length };`
		);
		assert.deepEqual(grouped, { name: 'Group 1', members: 2, selected: 2 });
		await until(app, 'the page to see the selection', `${E}.editor.selectedObjects.length === 2`);
		await rightClick(app, centre.x, centre.y);
		assert.deepEqual(await menuTexts(app), [
			'Focus Camera on Selection',
			'—',
			'Assign to Focus Point ▸',
			'Patch Next',
			'Switch Fixture Type…',
			'Add to Group ▸',
			'Remove from Group ▸',
			'Group Selection',
			'Ungroup',
			'Detach from Truss (off)',
			'—',
			'Select ▸',
			'—',
			'Deselect All'
		]);
		// Opened at the left, a submenu opens to the right; its fixture types are the plan's.
		await openSubmenu(app, 'Select');
		await openSubmenu(app, 'By Fixture Type');
		assert.equal(
			await app.execute(
				`return document.querySelector('[data-submenu=Select] [data-testid=context-submenu]').dataset.opens;`
			),
			'right'
		);
		assert.deepEqual(
			await app.execute(
				`return [...document.querySelectorAll('[data-submenu="By Fixture Type"] [data-testid=context-submenu] [role=menuitem]')].map((b) => b.textContent.trim());`
			),
			['Robin MegaPointe.gdtf']
		);
		await painted(app);
		await app.screenshot('canvas-context-menu-submenu');
		await pressEscape(app);
		await until(app, 'the menu to close', `!${menuOpen}`);

		// Near the bottom right corner: the menu is pushed into the window, its submenu opens to the left
		// and ends at the window's bottom.
		// The canvas's point nearest the corner (the drawer tabs stand at the right edge).
		const corner = await app.execute(
			`const canvas = document.querySelector('canvas');
			 let best = null;
			 for (let dx = 2; dx < 240; dx += 4) for (let dy = 2; dy < 240; dy += 4) {
			   const [x, y] = [innerWidth - dx, innerHeight - dy];
			   if (document.elementFromPoint(x, y) === canvas && (!best || Math.hypot(dx, dy) < best.d)) best = { x, y, d: Math.hypot(dx, dy) };
			 }
			 return { x: best.x, y: best.y, w: innerWidth, h: innerHeight };`
		);
		await rightClick(app, corner.x, corner.y);
		const box = await app.execute(
			`const r = document.querySelector('[data-testid=context-menu]').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];`
		);
		assert.ok(
			box[2] <= corner.w && box[3] <= corner.h && box[0] >= 0 && box[1] >= 0,
			`menu at ${box} in ${corner.w}×${corner.h}`
		);
		assert.ok(box[0] < corner.x && box[1] < corner.y, 'pushed left and up');
		const row = await rowCentre(app, 'Select');
		assert.ok(corner.w - row.right < 350);
		await openSubmenu(app, 'Select', row);
		const sub = await app.execute(
			`const s = document.querySelector('[data-submenu=Select] [data-testid=context-submenu]'); const r = s.getBoundingClientRect(); return { opens: s.dataset.opens, left: r.left, right: r.right, bottom: r.bottom };`
		);
		assert.equal(sub.opens, 'left');
		assert.ok(sub.right <= row.left + 1 && sub.left >= 0 && sub.bottom <= corner.h + 0.5, JSON.stringify({ sub, row }));
		await app.screenshot('canvas-context-menu-corner');
		await pressEscape(app);
		await until(app, 'the menu to close', `!${menuOpen}`);
	});

	test('trusses only; Patch Next past a narrow gap, one undo step each; distributing on a truss', async () => {
		const rig = path.join(profile.root, 'Rig.mvr');
		await writeFile(rig, rigMvr());
		await importMvr(rig, 'rig');
		const facts = await engine(
			app,
			`const spots = [0, 1, 2, 3].map((n) => sm.getObjectByName('Spot ' + n));
			 return { footprints: spots.map((f) => sm.patchManager.getFootprint(f)), trusses: ['Front Truss', 'Back Truss'].map((n) => sm.getObjectByName(n)?.type) };`
		);
		assert.deepEqual(facts, { footprints: [16, 16, 16, 16], trusses: ['MVRTruss', 'MVRTruss'] });
		const centre = await canvasCentre();
		const selectNamed = async (...names) => {
			assert.equal(await select(`${JSON.stringify(names)}.map((n) => sm.getObjectByName(n))`), names.length);
			await until(app, 'the page to see the selection', `${E}.editor.selectedObjects.length === ${names.length}`);
		};

		await selectNamed('Front Truss', 'Back Truss');
		await rightClick(app, centre.x, centre.y);
		assert.deepEqual(await menuTexts(app), ['Focus Camera on Selection', '—', 'Select ▸', '—', 'Deselect All']);
		await pressEscape(app);

		// Spot 0 holds 1.020–1.035: the gap 1.017–1.019 holds no 16 channels.
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');
		const steps = await engine(app, 'return sm.history.undoStack.length;');
		await rightClick(app, centre.x, centre.y);
		await chooseEntry(app, 'Patch Next');
		await untilToast(app, 'Patched 3 fixtures starting at 1/001');
		const patched = await engine(
			app,
			`const at = (n) => { const a = sm.getObjectByName(n).addresses[0]; return a ? a.universe + '.' + a.address : null; };
			 return { at: ['Spot 0', 'Spot 1', 'Spot 2', 'Spot 3'].map(at), steps: sm.history.undoStack.slice(arguments[0]).map((c) => c.label), collisions: sm.patchManager.getCollisions().length };`,
			steps
		);
		assert.deepEqual(patched, {
			at: ['1.20', '1.1', '1.36', '1.52'],
			steps: ['Set address 1.1', 'Set address 1.36', 'Set address 1.52'],
			collisions: 0
		});
		// Three steps: Ctrl+Z takes them back one at a time.
		await click(app, await css(app, 'canvas'));
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');
		const unpatched = [];
		for (let i = 0; i < 3; i++) {
			await keys(app, 'Control+z');
			unpatched.push(
				await engine(
					app,
					`return ['Spot 1', 'Spot 2', 'Spot 3'].filter((n) => !sm.getObjectByName(n).addresses[0]).length;`
				)
			);
		}
		assert.deepEqual(unpatched, [1, 2, 3]);
		await closeToasts(app);

		// The pixel of a chord of a truss at a truss-local x, with that truss nearest under it.
		const chordPixel = (name, x) =>
			engine(
				app,
				`const [name, x] = arguments;
				 const truss = sm.getObjectByName(name);
				 const cam = sm.cameraManager.getActiveCamera();
				 const V = cam.position.constructor;
				 const rect = sm.viewport.renderer.domElement.getBoundingClientRect();
				 sm.updateMatrixWorld(true);
				 const inTruss = (o) => { for (let n = o; n; n = n.parent) if (n === truss) return true; return false; };
				 const chords = [[0.145, 0.145], [0.145, -0.145], [-0.145, 0.145], [-0.145, -0.145]]
				   .map(([y, z]) => truss.localToWorld(new V(x, y, z)))
				   .sort((a, b) => a.distanceTo(cam.position) - b.distanceTo(cam.position));
				 for (const w of chords) {
				   const v = w.clone().project(cam);
				   const cx = Math.round(rect.left + (v.x + 1) / 2 * rect.width), cy = Math.round(rect.top + (1 - v.y) / 2 * rect.height);
				   for (const [dx, dy] of [[0, 0], [0, 1], [0, -1], [1, 0], [-1, 0], [0, 2], [0, -2], [2, 0], [-2, 0]]) {
				     const hits = sm.events.intersectionsAt(cx + dx, cy + dy);
				     const on = document.elementFromPoint(cx + dx, cy + dy) === sm.viewport.renderer.domElement;
				     if (on && hits[0] && inTruss(hits[0].object) && hits[0].object.userData.trussPart === 'chord') return { x: cx + dx, y: cy + dy };
				   }
				 }
				 return null;`,
				name,
				x
			);
		/** The camera `distance` m in front of a truss-local x, a little below the truss, looking at it. */
		const closeUp = async (name, x, distance) => {
			await engine(
				app,
				`const [name, x, distance] = arguments;
				 const truss = sm.getObjectByName(name);
				 const V = sm.camera.position.constructor;
				 sm.updateMatrixWorld(true);
				 const target = truss.localToWorld(new V(x, 0, 0));
				 const cam = sm.cameraManager.getActiveCamera();
				 cam.position.copy(target).add(new V(0.4 * distance, -0.35 * distance, distance));
				 sm.viewport.controls.target.copy(target);
				 sm.viewport.controls.update();
				 sm.viewport.requestRender();`,
				name,
				x,
				distance
			);
			await painted(app);
		};
		const localXs = () =>
			engine(
				app,
				`return ['Spot 1', 'Spot 2', 'Spot 3'].map((n) => { const r = sm.getObjectByName(n).rigging; return r && r.trussUuid === sm.getObjectByName('Front Truss').uuid ? Math.round(r.localPosition[0] * 100) / 100 : null; });`
			);
		const arm = async (entry) => {
			await rightClick(app, centre.x, centre.y);
			await chooseEntry(app, 'Distribute on Truss', entry);
		};
		const armed = () => app.execute(`return ${E}.editor.picking.armed;`);

		// A truss in a locked layer refuses the pick.
		await engine(app, `sm.setLayerLocked(sm.layerManager.getLayers().find((l) => l.name === 'Upstage').uuid, true);`);
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');
		await closeUp('Back Truss', 1, 4);
		const back = await chordPixel('Back Truss', 1);
		assert.ok(back, 'a pixel on the back truss');
		await arm('Full Length');
		await untilToast(app, 'Click a truss chord to distribute the selected fixtures (Esc to cancel)');
		await clickAt(app, back.x, back.y);
		await untilToast(app, 'That truss is in a locked layer — unlock it to distribute');
		assert.equal(await armed(), false);

		// A miss; Escape; a click on a drawer tab switches the drawer and picks nothing.
		await closeUp('Front Truss', 0, 8);
		await arm('Full Length');
		const free = await emptyPoint(app);
		await clickAt(app, free.x, free.y);
		await untilToast(app, 'No truss chord under the cursor — distribute cancelled');
		await arm('Between Two Points');
		await untilToast(app, 'Click the first point on a truss chord — Esc to cancel');
		assert.equal(await armed(), true);
		await pressEscape(app);
		assert.equal(await armed(), false);
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');
		await arm('Full Length');
		await click(app, await css(app, '[data-tab=layers]'));
		await until(app, 'the Layers drawer', `!!document.querySelector('[data-drawer=layers][data-open=true]')`);
		assert.deepEqual([await armed(), await localXs()], [false, [null, null, null]]);
		await click(app, await css(app, '[data-tab=layers]'));
		await until(app, 'the drawer to close', `!document.querySelector('[data-drawer=layers][data-open=true]')`);

		// Full length: the chord under the pointer lights up; the three spread with equal gaps to the ends.
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');
		await closeUp('Front Truss', 2, 4);
		const on = await chordPixel('Front Truss', 2);
		assert.ok(on, 'a pixel on the front truss');
		await arm('Full Length');
		await closeToasts(app);
		await hover(app, on.x, on.y);
		await until(
			app,
			'the chord highlight',
			`(() => { let lit = 0; ${E}.engine().getObjectByName('Front Truss').traverse((m) => { if (m.userData.trussPart === 'chord' && m.material?.emissive?.getHex() === 0x4488ff) lit++; }); return lit === 1; })()`
		);
		await painted(app);
		await app.screenshot('canvas-distribute-highlight');
		await clickAt(app, on.x, on.y);
		await until(
			app,
			'the distribution',
			`${E}.engine().getObjectByName('Spot 1').rigging?.trussUuid === ${E}.engine().getObjectByName('Front Truss').uuid`
		);
		const length = await engine(app, `return sm.getObjectByName('Front Truss').length;`);
		assert.deepEqual(await localXs(), [-length / 4, 0, length / 4]);
		assert.equal(await engine(app, 'return sm.history.undoStack.at(-1).label;'), 'Distribute on truss');
		assert.equal(await engine(app, 'return sm.getSelectedObjects().length;'), 3, 'the pick changed no selection');
		// Rigged fixtures in a plan with trusses: the truss entries, and Detach enabled.
		await until(app, 'the page to see the selection', `${E}.editor.selectedObjects.length === 3`);
		await rightClick(app, centre.x, centre.y);
		assert.deepEqual(await menuTexts(app), [
			'Focus Camera on Selection',
			'—',
			'Assign to Focus Point ▸',
			'Patch Next',
			'Switch Fixture Type…',
			'Add to Group ▸',
			'Group Selection',
			'Attach to Truss ▸',
			'Distribute on Truss ▸',
			'Detach from Truss',
			'—',
			'Select ▸',
			'—',
			'Deselect All'
		]);
		await openSubmenu(app, 'Attach to Truss');
		assert.deepEqual(
			await app.execute(
				`return [...document.querySelectorAll('[data-submenu="Attach to Truss"] [data-testid=context-submenu] [role=menuitem]')].map((b) => b.textContent.trim());`
			),
			['Front Truss', 'Back Truss']
		);
		await pressEscape(app);
		await until(app, 'the menu to close', `!${menuOpen}`);
		await selectNamed('Spot 1', 'Spot 2', 'Spot 3');

		// Between two points; then a span too short for three.
		await closeUp('Front Truss', 0, 8);
		const [a, b] = [await chordPixel('Front Truss', -3.5), await chordPixel('Front Truss', 3.5)];
		assert.ok(a && b, 'two points on the front truss');
		await arm('Between Two Points');
		await clickAt(app, a.x, a.y);
		await untilToast(app, 'Click the second point on the same chord');
		await clickAt(app, b.x, b.y);
		await until(app, 'the spread', `${E}.editor.picking.armed === false`);
		const spread = await localXs();
		assert.ok(
			Math.abs(spread[0] + 3.5) < 0.1 && Math.abs(spread[1]) < 0.1 && Math.abs(spread[2] - 3.5) < 0.1,
			`${spread}`
		);
		await closeUp('Front Truss', -1, 3);
		const [c, d] = [await chordPixel('Front Truss', -1.2), await chordPixel('Front Truss', -0.9)];
		assert.ok(c && d, 'two close points on the front truss');
		await arm('Between Two Points');
		await clickAt(app, c.x, c.y);
		await untilToast(app, 'Click the second point on the same chord');
		await clickAt(app, d.x, d.y);
		await untilToast(app, "Span too short: 3 fixtures don't fit between the two points");
		assert.deepEqual(await localXs(), spread);
	});

	test('an OBJ drawn in millimetres: the scale check opens by itself; "Apply" with mm rescales it and marks the show changed', async () => {
		const deck = path.join(profile.root, 'Deck.mvr');
		await writeFile(deck, deckMvr());
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [deck], save: [path.join(data, 'shows', 'json', 'deck.json')] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, 'Some imported models look mis-scaled — review their scale.', 120000);
		await until(app, 'the editor', editorReady, 120000);
		await until(app, 'the scale check', `!!document.querySelector('[data-testid=scale-check-item]')`);
		const card = await app.execute(`
			const d = document.querySelector('[data-testid=scale-check-dialog]');
			return {
				title: d.querySelector('h3')?.textContent.trim(),
				summary: d.querySelector('[data-testid=scale-check-summary]').textContent.replace(/\\s+/g, ' ').trim(),
				file: d.querySelector('[data-testid=scale-check-item] .font-mono').textContent.trim(),
				name: d.querySelector('[data-testid=scale-check-item] .font-mono').nextElementSibling.textContent.trim(),
				renders: d.querySelector('[data-testid=scale-check-renders]').textContent.trim(),
				units: [...d.querySelectorAll('[data-testid=scale-check-item] [aria-pressed]')].map((b) => b.textContent.trim()),
				pressed: [...d.querySelectorAll('[aria-pressed=true]')].map((b) => b.textContent.trim()),
				preview: d.querySelector('[data-testid=scale-check-preview]').textContent.trim()
			};`);
		// Thousands are written as the page's locale writes them.
		const thousands = await app.execute('return (6000).toLocaleString();');
		assert.deepEqual(card, {
			title: 'Scale check — imported scenery',
			summary: "1 model imported at an unusual scale. Declare each model's source unit, or keep it as-is.",
			file: 'deck.obj',
			name: 'Stage Deck',
			renders: `renders at ${thousands} m`,
			units: ['mm', 'cm', 'm'],
			pressed: ['mm'],
			preview: '→ 6.00 m'
		});
		await painted(app);
		await app.screenshot('canvas-scale-check');

		// Closed, the floating button brings it back.
		await pressEscape(app);
		await until(
			app,
			'the button',
			`document.querySelector('[data-testid=scale-check-button]')?.textContent.trim() === '⚠ Scale check (1)'`
		);
		await painted(app);
		await app.screenshot('canvas-scale-check-button');
		await closeToasts(app);
		await engine(app, 'sm.markClean(); editor.hasUnsavedChanges = false;');
		await click(app, await css(app, '[data-testid=scale-check-button]'));
		// An exact size must be a number above 0: "Set size" waits for one.
		await click(app, await button(app, 'Advanced ▾', '//*[@data-testid="scale-check-dialog"]'));
		const exact = async (text) => {
			await typeInto(app, await css(app, '[data-testid=scale-check-item] input[type=number]'), text);
			await painted(app);
			return app.execute(
				`const d = document.querySelector('[data-testid=scale-check-item]');
				 return [[...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Set size').disabled, d.textContent.includes('Enter a size greater than 0')];`
			);
		};
		assert.deepEqual(await exact('-2'), [true, true]);
		assert.deepEqual(await exact(''), [true, false]);
		assert.deepEqual(await exact('6'), [false, false]);
		await click(app, await button(app, 'Apply', '//*[@data-testid="scale-check-dialog"]'));
		await until(
			app,
			'the empty review',
			`document.querySelector('[data-testid=scale-check-dialog]')?.textContent.includes('No scale issues to review.')`
		);
		const after = await engine(
			app,
			`const o = sm.getObjectByName('Stage Deck'); o.updateWorldMatrix(true, true);
			 let lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
			 o.traverse((m) => { if (!m.isMesh) return; m.geometry.computeBoundingBox(); const b = m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld); lo = lo.map((v, i) => Math.min(v, b.min.getComponent(i))); hi = hi.map((v, i) => Math.max(v, b.max.getComponent(i))); });
			 return { unit: o.userData.geometry.sourceUnit, longest: Math.round(Math.max(...hi.map((v, i) => v - lo[i])) * 1000) / 1000, changed: sm.hasUnsavedChanges(), page: editor.hasUnsavedChanges };`
		);
		assert.deepEqual(after, { unit: 'mm', longest: 6, changed: true, page: true });
		await pressEscape(app);
		await until(app, 'the dialog to close', `!${E}.editor.scaleCheckOpen`);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=scale-check-button]');`), false);
	});

	// Each shared scene: its models drawn, the longest side of any of them in the plan, in metres.
	const sharedScenes = [
		// A theatre of 100 ft by 60 ft: stage floor, carpets and house walls of 30.48 m, glTF in metres.
		['scene_objects', SCENE_OBJECTS, 28, 30.48],
		// A 3 m truss, a generator and a distribution box, 3DS in millimetres.
		['proposal', PROPOSAL, 3, 3]
	];
	for (const [name, file, models, longest] of sharedScenes) {
		test(
			`the shared ${name} scene: its models keep the size their files give, and none is sent to the scale check`,
			{
				skip: existsSync(file) ? false : `no ${file}`
			},
			async () => {
				await importMvr(file, `${name}-scale`);
				await until(app, 'the imported models to load', importedModelsLoaded, 120000);
				const seen = await engine(
					app,
					`sm.updateMatrixWorld(true);
				 let drawn = 0, failed = 0, longest = 0;
				 sm.traverse((w) => {
					 if (w.userData.isPlaceholder && w.name === 'failed model') failed++;
					 // A model is drawn in its wrapper, or as its meshes alone in a part of an object of several, or
					 // by a symbol instance at its definition's placements (each placement's box counts).
					 if (!w.userData.isImportWrapper && !w.userData.flattenedModel && !w.userData.isSymbolInstance) return;
					 if (w.userData.isSymbolInstance && !w.userData.symbolDrawn) return;
					 drawn++;
					 let lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
					 const grow = (b) => { lo = lo.map((v, i) => Math.min(v, b.min.getComponent(i))); hi = hi.map((v, i) => Math.max(v, b.max.getComponent(i))); };
					 w.traverse((m) => {
						 if (!m.isMesh) return;
						 m.geometry.computeBoundingBox();
						 if (!m.isInstancedMesh) return grow(m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld));
						 const at = new m.matrixWorld.constructor();
						 for (let i = 0; i < m.count; i++) { m.getMatrixAt(i, at); grow(m.geometry.boundingBox.clone().applyMatrix4(at.premultiply(m.matrixWorld))); }
					 });
					 longest = Math.max(longest, ...hi.map((v, i) => v - lo[i]));
				 });
				 return { drawn, failed, longest: Math.round(longest * 1000) / 1000, review: editor.scaleReviewCount, open: editor.scaleCheckOpen, button: !!document.querySelector('[data-testid=scale-check-button]') };`
				);
				assert.deepEqual(seen, { drawn: models, failed: 0, longest, review: 0, open: false, button: false });
				await painted(app);
				await app.screenshot(`canvas-scale-check-${name}`);
			}
		);
	}
});
