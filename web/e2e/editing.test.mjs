// Editing the plan with the mouse and keyboard in the real window, through WebDriver's pointer and key
// actions: click, modifier-click, Shift-drag marquee, gizmo drags (translate, rotate), Ctrl+Z and redo,
// duplicate, an arc array and a two-click ruler, each with a screenshot.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { afterFrames, openTestPage, until } from './testPages.mjs';
import { performWithKeys } from './ui.mjs';

const T = 'window.__quarvineTest';
const CTRL = '\uE009';
const SHIFT = '\uE008';

const move = (p, duration = 0) => ({ type: 'pointerMove', x: p.x, y: p.y, duration });
const down = { type: 'pointerDown', button: 0 };
const up = { type: 'pointerUp', button: 0 };

function click(app, p, keys = []) {
	return performWithKeys(app, [move(p), down, up], keys);
}

/** Pointer steps from a to b in n moves. */
function path(a, b, n = 12) {
	return Array.from({ length: n }, (_, i) =>
		move({ x: a.x + ((b.x - a.x) * (i + 1)) / n, y: a.y + ((b.y - a.y) * (i + 1)) / n })
	);
}

async function pressKey(app, value, held = []) {
	const actions = [
		...held.map((v) => ({ type: 'keyDown', value: v })),
		{ type: 'keyDown', value },
		{ type: 'keyUp', value },
		...held.map((v) => ({ type: 'keyUp', value: v }))
	];
	await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

const names = (app) => afterFrames(app, `return ${T}.names();`);
/** The status line re-read (a step's change mark runs before the history lists it), then the picture. */
async function shot(app, name) {
	await app.execute(`${T}.snapshot();`);
	await app.screenshot(name);
}
const status = (app) =>
	app.execute(`return document.querySelector('[data-testid=editing-status]').textContent.trim();`);

describe('editing the plan in the window', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		await openTestPage(app, profile, 'editing', `!!${T} && !!${T}.sm`);
		await afterFrames(app, 'return true;');
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('a click selects one fixture; Ctrl-click adds another; a click on empty floor clears', async () => {
		const spot2 = await app.execute(`return ${T}.clientOf('Spot 2');`);
		await click(app, spot2);
		assert.deepEqual(await names(app), ['Spot 2']);
		await shot(app, 'edit-click');

		const spot5 = await app.execute(`return ${T}.clientOf('Spot 5');`);
		await click(app, spot5, [CTRL]);
		assert.deepEqual(await names(app), ['Spot 2', 'Spot 5']);
		assert.equal(await app.execute(`return ${T}.sm.transform.getTransformGroup()?.children.length;`), 2);
		assert.match(await status(app), /Selected: Spot 2, Spot 5/);
		await shot(app, 'edit-modifier-click');

		// A click on a group member selects the whole group.
		await click(app, await app.execute(`return ${T}.clientOf('Boom L');`));
		assert.deepEqual(await names(app), ['Boom L', 'Boom R']);
		await click(app, { x: 40, y: 760 });
		assert.deepEqual(await names(app), []);
	});

	test('a Shift-drag draws the box and adds what lies in it', async () => {
		await click(app, await app.execute(`return ${T}.clientOf('Spot 6');`));
		const a = await app.execute(`return ${T}.clientOfPoint(-6, 1.2, 1.5);`);
		const b = await app.execute(`return ${T}.clientOfPoint(-0.2, -0.4, 1.5);`);
		await performWithKeys(app, [move(a), down, ...path(a, b)], [SHIFT]);
		const overlay = await app.execute(
			`const o = ${T}.sm.marquee.overlay; return { display: o.style.display, w: parseFloat(o.style.width) };`
		);
		assert.equal(overlay.display, 'block');
		assert.ok(overlay.w > 100, JSON.stringify(overlay));
		await shot(app, 'edit-marquee-drag');
		await performWithKeys(app, [move(b), up], [SHIFT]);
		// Added after what was selected, in the layer's order (which earlier releases have changed).
		const added = await names(app);
		assert.equal(added[0], 'Spot 6');
		assert.deepEqual(added.slice(1).sort(), ['Spot 1', 'Spot 2', 'Spot 3']);
		assert.equal(await app.execute(`return ${T}.sm.marquee.overlay.style.display;`), 'none');
		await shot(app, 'edit-marquee');
	});

	test('a translate drag on the gizmo moves the selection along X on the 0.1 m grid', async () => {
		// A click on one of several selected objects keeps them all: clear first.
		await click(app, { x: 40, y: 760 });
		await click(app, await app.execute(`return ${T}.clientOf('Spot 3');`));
		assert.deepEqual(await names(app), ['Spot 3']);
		await app.execute(`${T}.sm.markClean(); ${T}.snapshot();`);
		const before = await app.execute(`return ${T}.worldOf('Spot 3');`);
		const handle = await afterFrames(app, `return ${T}.gizmoHandle('x');`);
		await performWithKeys(app, [move(handle)]);
		assert.equal(await afterFrames(app, `return ${T}.sm.transform.transformControls.axis;`), 'X');
		// Hovering the handle is no edit.
		assert.equal(await app.execute(`return ${T}.sm.hasUnsavedChanges();`), false);
		const target = { x: handle.x + 80, y: handle.y };
		await performWithKeys(app, [move(handle), down, ...path(handle, target)]);
		await shot(app, 'edit-gizmo-translate');
		await performWithKeys(app, [move(target), up]);
		const after = await app.execute(`return ${T}.worldOf('Spot 3');`);
		assert.ok(after[0] - before[0] > 0.5, `moved right: ${before} → ${after}`);
		assert.ok(Math.abs(after[0] * 10 - Math.round(after[0] * 10)) < 1e-6, `on the grid: ${after[0]}`);
		assert.deepEqual([after[1], after[2]], [before[1], before[2]]);
		assert.equal(await app.execute(`return ${T}.sm.hasUnsavedChanges();`), true);
		// The click that ended the drag kept the selection.
		assert.deepEqual(await names(app), ['Spot 3']);
	});

	test('R and a rotate drag turn a multi-selection about its pivot in 15 degree steps', async () => {
		// Fixtures far apart, so that the second lies under none of the gizmo's handles on the first.
		await click(app, { x: 40, y: 760 });
		await click(app, await app.execute(`return ${T}.clientOf('Spot 1');`));
		await click(app, await app.execute(`return ${T}.clientOf('Spot 5');`), [CTRL]);
		assert.deepEqual(await names(app), ['Spot 1', 'Spot 5']);
		await pressKey(app, 'r');
		assert.equal(await app.execute(`return ${T}.sm.getTransformMode();`), 'rotate');
		const handle = await afterFrames(app, `return ${T}.gizmoHandle('y');`);
		await performWithKeys(app, [move(handle)]);
		assert.equal(await afterFrames(app, `return ${T}.sm.transform.transformControls.axis;`), 'Y');
		const before = await app.execute(`return [${T}.worldOf('Spot 1'), ${T}.worldOf('Spot 5')];`);
		const end = { x: handle.x - 90, y: handle.y + 40 };
		await performWithKeys(app, [move(handle), down, ...path(handle, end)]);
		await shot(app, 'edit-gizmo-rotate');
		await performWithKeys(app, [move(end), up]);
		const turn = await app.execute(
			`const q = ${T}.sm.transform.getTransformGroup().quaternion; return 2 * Math.acos(Math.min(1, Math.abs(q.w)));`
		);
		const steps = turn / (Math.PI / 12);
		assert.ok(turn > 0.2 && Math.abs(steps - Math.round(steps)) < 1e-6, `turned ${turn} rad`);
		const after = await app.execute(`return [${T}.worldOf('Spot 1'), ${T}.worldOf('Spot 5')];`);
		const d = (p, q) => Math.hypot(p[0] - q[0], p[2] - q[2]);
		assert.ok(Math.abs(d(after[0], after[1]) - d(before[0], before[1])) < 1e-6, 'kept their distance');
		await pressKey(app, 't');
	});

	test('Ctrl+D duplicates, Ctrl+Z takes the copies back, Ctrl+Shift+Z brings them again', async () => {
		await pressKey(app, 'd', [CTRL]);
		assert.deepEqual(await names(app), ['Spot 1_copy', 'Spot 5_copy']);
		assert.match(await status(app), /last step: Duplicate 2 object\(s\)/);
		await shot(app, 'edit-duplicate');
		await pressKey(app, 'z', [CTRL]);
		assert.equal(await app.execute(`return ${T}.sm.getObjectByName('Spot 1_copy') ?? null;`), null);
		assert.deepEqual(await names(app), []);
		await shot(app, 'edit-undo');
		await pressKey(app, 'z', [CTRL, SHIFT]);
		const back = await app.execute(`return ${T}.sm.getObjectByName('Spot 1_copy')?.parent?.name ?? null;`);
		assert.equal(back, 'Stage');
		await shot(app, 'edit-redo');
	});

	test('an arc array sets copies on a circle as one step', async () => {
		await click(app, { x: 40, y: 760 });
		await click(app, await app.execute(`return ${T}.clientOf('Spot 2');`));
		assert.deepEqual(await names(app), ['Spot 2']);
		await app.execute(`${T}.sm.cloneManager.arcArray('xz', 8, 3, 0, (2 * Math.PI * 7) / 8); ${T}.snapshot();`);
		const copies = await app.execute(
			`return ${T}.sm.layersList[0].children.filter((c) => c.name.startsWith('Spot 2_arc')).map((c) => c.name);`
		);
		assert.equal(copies.length, 7);
		assert.match(await status(app), /last step: Arc array \(7 copies\)/);
		await shot(app, 'edit-arc-array');
	});

	test('two clicks on the floor in the top view make a ruler', async () => {
		await click(app, { x: 40, y: 760 });
		await app.execute(`${T}.sm.startRulerMode('xz'); ${T}.snapshot();`);
		await until(app, 'the ruler mode', `${T}.sm.toolMode === 'ruler'`);
		const a = await afterFrames(app, `return ${T}.clientOfPoint(-4, 0, 4);`);
		const b = await app.execute(`return ${T}.clientOfPoint(4, 0, 4);`);
		await click(app, a);
		await click(app, b);
		const ruler = await afterFrames(
			app,
			`const layer = ${T}.sm.layersList.find((l) => l.name === 'measurement');
			 const r = layer.children[0];
			 return { count: layer.children.length, length: r.userData.quarvine.length,
			          labels: r.children[0].children.filter((c) => c.name === 'RulerTickLabel').length };`
		);
		assert.equal(ruler.count, 1);
		assert.ok(Math.abs(ruler.length - 8) < 0.05, JSON.stringify(ruler));
		assert.equal(ruler.labels, 9);
		assert.deepEqual(await names(app), []);
		assert.equal(await app.execute(`return ${T}.sm.toolMode;`), 'normal');
		await shot(app, 'edit-ruler');
	});
});
