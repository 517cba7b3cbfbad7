// First use of the editor in the real window: every MVR of ../shared/testdata/mvr/ imported through the
// shows list lands in view without a touch of the camera, a gizmo drag is undone by Ctrl+Z, the shows
// table keeps its actions in view at 1280 and 1920 pixels, and a toast stands over an open drawer
// (the editor's, without hiding its tabs, and the home page's modal ones).
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	holdTimers,
	open,
	painted,
	pressEscape,
	settleScaleCheck,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const SHARED_MVR = path.resolve(ROOT, '../shared/testdata/mvr');
const mvrFiles = existsSync(SHARED_MVR)
	? readdirSync(SHARED_MVR)
			.filter((f) => /\.mvr$/i.test(f))
			.sort()
	: [];
const noShared = mvrFiles.length === 0 ? `no MVR files in ${SHARED_MVR}` : false;

const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;

/** How many of the plan's fixtures (or, without fixtures, its objects) the active camera sees, and the camera's height. */
const inView = `
	const sm = window.__quarvineEditor.engine();
	const camera = sm.cameraManager.getActiveCamera();
	camera.updateMatrixWorld();
	sm.updateMatrixWorld(true);
	const Vector = sm.position.constructor;
	const kinds = ['MVRFixture', 'MVRTruss', 'MVRSceneObject', 'MVRSupport', 'MVRVideoScreen', 'MVRProjector'];
	const fixtures = [], others = [];
	sm.traverse((o) => {
		if (o.type === 'MVRFixture') fixtures.push(o);
		else if (kinds.includes(o.type)) others.push(o);
	});
	const objects = fixtures.length > 0 ? fixtures : others;
	const seen = objects.filter((o) => {
		const p = o.getWorldPosition(new Vector()).project(camera);
		return Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1 && Math.abs(p.z) <= 1;
	});
	return { kind: fixtures.length > 0 ? 'fixtures' : 'objects', total: objects.length, seen: seen.length, cameraY: camera.position.y };`;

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

/** Presses at a point of the viewport, moves in small steps by (dx, dy) and lets go. */
async function drag(app, x, y, dx, dy) {
	const steps = [];
	for (let i = 1; i <= 8; i++)
		steps.push({
			type: 'pointerMove',
			x: Math.round(x + (dx * i) / 8),
			y: Math.round(y + (dy * i) / 8),
			origin: 'viewport',
			duration: 30
		});
	await app.request('POST', '/actions', {
		actions: [
			{
				type: 'pointer',
				id: 'mouse',
				parameters: { pointerType: 'mouse' },
				actions: [
					{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
					{ type: 'pointerMove', x: Math.round(x) + 1, y: Math.round(y), origin: 'viewport', duration: 30 },
					{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 30 },
					{ type: 'pointerDown', button: 0 },
					...steps,
					{ type: 'pointerUp', button: 0 }
				]
			}
		]
	});
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

describe('first use of the editor', () => {
	let profile;
	let app;
	let lastShowId = null;
	let root;

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		root = await dataFolder(app, profile, 'data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test(
		'each MVR imported through the shows list is in view as first drawn, from above the floor',
		{ skip: noShared },
		async () => {
			for (const file of mvrFiles) {
				await open(app, '/shows');
				const stem = path.basename(file, path.extname(file));
				await profile.setDialogAnswers({ open: [path.join(SHARED_MVR, file)] });
				await click(app, await button(app, 'Import MVR'));
				await untilToast(app, /^MVR imported — /, 120000);
				await until(app, 'the editor', editorReady, 120000);
				const view = await app.execute(inView);
				console.log(
					`# ${file}: ${view.seen} of ${view.total} ${view.kind} in view, camera ${view.cameraY.toFixed(2)} m above the floor`
				);
				assert.ok(view.total > 0, `${file}: the plan has objects`);
				assert.equal(view.seen, view.total, `${file}: every one of its ${view.kind} is in view`);
				assert.ok(view.cameraY > 0, `${file}: the camera is above the floor`);
				// The scale check a mis-scaled model opens is closed: the picture is of the plan as first framed.
				await settleScaleCheck(app);
				await app.screenshot(`first-use-imported-${stem}`);
				lastShowId = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
			}
		}
	);

	test('a gizmo drag moves the fixture and Ctrl+Z puts it back', { skip: noShared }, async () => {
		assert.ok(lastShowId, 'an imported show');
		await until(app, 'the editor', editorReady, 60000);
		await closeToasts(app);
		// The fixture's centre on screen, where the gizmo's free-move handle sits.
		const start = await app.execute(`
			const sm = window.__quarvineEditor.engine();
			let fixture = null;
			sm.traverse((o) => { if (!fixture && (o.type === 'MVRFixture' || o.type === 'MVRSceneObject' || o.type === 'MVRTruss')) fixture = o; });
			sm.selection.selectObject(fixture);
			sm.setTransformMode('translate');
			sm.cameraManager.focusOn([fixture]);
			sm.updateMatrixWorld(true);
			const camera = sm.cameraManager.getActiveCamera();
			camera.updateMatrixWorld();
			const p = fixture.getWorldPosition(new sm.position.constructor());
			const s = p.clone().project(camera);
			const r = sm.renderer.domElement.getBoundingClientRect();
			window.__dragged = fixture;
			return { x: r.left + ((s.x + 1) / 2) * r.width, y: r.top + ((1 - s.y) / 2) * r.height, world: [p.x, p.y, p.z] };`);
		await painted(app);
		await drag(app, start.x, start.y, 90, 40);
		const moved = await app.execute(
			`const p = window.__dragged.getWorldPosition(new window.__dragged.position.constructor()); return [p.x, p.y, p.z];`
		);
		const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
		assert.ok(distance(moved, start.world) > 0.05, `the drag moved the object (${moved} from ${start.world})`);
		assert.match(
			await app.execute('return window.__quarvineEditor.engine().history.undoStack.at(-1)?.label ?? "";'),
			/^Move \(1\)$/
		);
		await app.screenshot('first-use-gizmo-dragged');
		await keys(app, 'Control+z');
		const back = await app.execute(
			`const p = window.__dragged.getWorldPosition(new window.__dragged.position.constructor()); return [p.x, p.y, p.z];`
		);
		assert.ok(distance(back, start.world) < 1e-6, `Ctrl+Z put it back (${back} vs ${start.world})`);
		assert.equal(await app.execute('return window.__quarvineEditor.engine().history.canRedo();'), true);
		await app.screenshot('first-use-gizmo-undone');
	});

	test('a toast stands over an open drawer and beside the drawer tabs', { skip: noShared }, async () => {
		await until(app, 'the editor', editorReady, 60000);
		await closeToasts(app);
		await app.execute('window.__quarvineEditor.engine().clearSelection();');
		await click(app, await css(app, 'canvas'));
		await keys(app, '2');
		await until(
			app,
			'the open drawer',
			`!!document.querySelector('[role=tabpanel]') && document.querySelector('[role=tab][aria-selected=true]')`
		);
		await profile.setDialogAnswers({ save: [path.join(root, 'QUARVINE_data', 'shows', 'json', 'first-use.json')] });
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved', 30000);
		await painted(app);
		const layout = await app.execute(`
			const card = document.querySelector('[aria-label=Notifications] [role=alert]');
			const c = card.getBoundingClientRect();
			const tabs = document.querySelector('[role=tablist][aria-label="Editor panels"]').getBoundingClientRect();
			const top = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
			return { overlapsTabs: c.right > tabs.left && c.left < tabs.right, onTop: card.contains(top), card: [c.left, c.right], tabs: [tabs.left, tabs.right] };`);
		assert.equal(layout.onTop, true, 'the toast is the topmost thing where it stands');
		assert.equal(layout.overlapsTabs, false, `the toast ${layout.card} leaves the tabs ${layout.tabs} free`);
		await app.screenshot('first-use-toast-over-drawer');
	});

	test('on the home page a toast stands over the drawer it was raised in and over one opened after it', async () => {
		await open(app, '/');
		// The notice stays until released, however long the checks take on a loaded machine.
		await holdTimers(app, 4000);
		const openDrawer = async (label, testid) => {
			await click(app, await button(app, label));
			await until(
				app,
				`the ${testid}`,
				`(() => { const d = document.querySelector('dialog[open][data-testid=${testid}]');
					return !!d && d.getAnimations({ subtree: true }).length === 0; })()`
			);
		};
		// Everything outside a modal dialog is inert, so no hit test reaches the card: the window's own
		// picture tells whether the card's green edge is drawn over the drawer.
		const onTop = async () => {
			const png = await app.request('GET', '/screenshot');
			const rgb = await app.executeAsync(
				`const [png, done] = arguments;
				 const c = document.querySelector('[aria-label=Notifications] [role=alert]').getBoundingClientRect();
				 const img = new Image();
				 img.onload = () => {
					 const canvas = document.createElement('canvas');
					 canvas.width = img.width;
					 canvas.height = img.height;
					 const g = canvas.getContext('2d');
					 g.drawImage(img, 0, 0);
					 const s = img.width / innerWidth;
					 done([...g.getImageData(Math.round((c.left + 2) * s), Math.round((c.top + c.height / 2) * s), 1, 1).data].slice(0, 3));
				 };
				 img.onerror = () => done(null);
				 img.src = 'data:image/png;base64,' + png;`,
				png
			);
			assert.ok(rgb, 'the window picture decodes');
			return rgb[1] > 130 && rgb[1] > rgb[0] + 60 && rgb[1] > rgb[2] + 40 ? true : rgb.join(',');
		};
		await openDrawer('Open settings', 'settings-drawer');
		await click(app, await css(app, '[data-testid=settings-save]'));
		await untilToast(app, 'Configuration saved');
		await painted(app);
		assert.equal(await onTop(), true, 'the toast stands over the settings drawer');
		await app.screenshot('first-use-toast-over-settings');
		await pressEscape(app);
		await until(
			app,
			'the settings drawer to close',
			`!document.querySelector('dialog[open][data-testid=settings-drawer]')`
		);
		await openDrawer('Open fixture library', 'library-drawer');
		await painted(app);
		assert.equal(await onTop(), true, 'the toast stands over the drawer opened after it');
		await app.screenshot('first-use-toast-over-library');
		await pressEscape(app);
		await app.execute('window.__qvRelease();');
		await until(app, 'the notice to go', `!document.querySelector('[data-testid=toast-message]')`);
	});

	for (const width of [1280, 1920]) {
		test(`the shows table keeps its actions in view at ${width} pixels`, { skip: noShared }, async () => {
			await app.request('POST', '/window/rect', { width, height: 900 });
			await until(app, `a ${width} pixel window`, `window.innerWidth >= ${width - 40}`);
			await open(app, '/shows');
			await until(app, 'the rows', `document.querySelectorAll('tr[data-show-id]').length >= ${mvrFiles.length}`);
			const fit = await app.execute(`
				const box = document.querySelector('table').parentElement;
				const rows = [...document.querySelectorAll('tr[data-show-id]')];
				const inside = rows.every((r) => {
					const del = r.querySelector('button[aria-label=Delete]').getBoundingClientRect();
					const b = box.getBoundingClientRect();
					return del.left >= b.left && del.right <= b.right && del.right <= window.innerWidth;
				});
				return { inside, scrolls: box.scrollWidth > box.clientWidth + 1, width: window.innerWidth };`);
			assert.equal(fit.inside, true, `every Delete button is in view at ${fit.width} px`);
			assert.equal(fit.scrolls, false, 'the table needs no sideways scroll');
			await app.screenshot(`first-use-shows-${width}`);
		});
	}
});
