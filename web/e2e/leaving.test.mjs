// Every way out of the editor with unsaved changes, in the real window with real pointer and keyboard
// input: the Library drawer's share-browser link, the same link in "Switch Fixture Type…", the window's
// back navigation and Exit each ask "Unsaved changes — Save before leaving?" and stay; "Leave anyway"
// leaves and "Save" saves, then leaves. A save to a place outside the shows folder is refused before
// anything is written, and the designer stays in the editor with the changes still marked.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { sceneXml, storedZip } from './syntheticMvr.mjs';
import {
	button,
	closeToasts,
	css,
	dataFolder,
	holdTimers,
	open,
	painted,
	pointerClick,
	pressKeys,
	settleScaleCheck,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const QUESTION = 'Unsaved changes — Save before leaving?';
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
const unsavedDot = `!!document.querySelector('[data-testid=unsaved-dot]')`;

async function actions(app, list) {
	await app.request('POST', '/actions', { actions: list });
	await app.request('DELETE', '/actions').catch(() => {});
}

const keys = pressKeys;

/** Clicks one of the question's answers. */
async function answer(app, label) {
	await pointerClick(app, await button(app, label, `//*[@data-testid='toast-message']/..`));
}

describe('leaving the editor with unsaved changes', () => {
	let profile;
	let app;
	let data;
	let showId;
	let showFile;
	const pathname = () => app.execute('return location.pathname;');

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		await open(app, '/shows');
		// A small rig imported as a new show: its fixtures are unsaved changes until the first save.
		const mvr = path.join(profile.home, 'Small Rig.mvr');
		await writeFile(
			mvr,
			storedZip([
				{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(3), 'utf8') },
				{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
			])
		);
		await profile.setDialogAnswers({ open: [mvr] });
		await pointerClick(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — 3 fixtures/, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		showId = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
		showFile = path.join(data, 'shows', 'json', 'small_rig.json');
		await until(app, 'the unsaved dot', unsavedDot);
		await closeToasts(app);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('a save outside the shows folder is refused before writing; Exit then asks, and stays', async () => {
		const outside = path.join(profile.home, 'Desktop', 'small_rig.json');
		await profile.setDialogAnswers({ save: [outside, outside] });
		await pointerClick(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(
			app,
			/^saveAsJSON failed: .*small_rig\.json is not a \.json file in the shows folder .*nothing was written$/
		);
		assert.equal(existsSync(outside), false);
		assert.equal(await pathname(), `/shows/${showId}`);
		await until(app, 'the unsaved dot', unsavedDot);
		await app.screenshot('leaving-refused-outside-shows');
		await closeToasts(app);

		// Exit, then "Save" with the same refused place: the save fails and the page stays.
		await holdTimers(app, 4000);
		await pointerClick(app, await css(app, '[data-group="file-actions"]'));
		await pointerClick(app, await css(app, '[data-action="quit-editor"]'));
		await untilToast(app, QUESTION);
		await answer(app, 'Save');
		await untilToast(app, /^saveAsJSON failed: /);
		assert.equal(await pathname(), `/shows/${showId}`);
		assert.equal(existsSync(outside), false);
		await app.execute('window.__qvRelease();');
		await closeToasts(app);
	});

	test('the link in "Switch Fixture Type…" closes the dialog, asks and stays; "Save" saves, then leaves', async () => {
		// The dialog for one of the imported fixtures, from the canvas's right-click menu.
		await app.execute(`
			const sm = window.__quarvineEditor.engine();
			const spots = [];
			sm.traverse((n) => { if (n.type === 'MVRFixture') spots.push(n); });
			sm.selection.selectMultiple([spots[0]]);`);
		await painted(app);
		const centre = await app.execute(
			`const r = document.querySelector('canvas').getBoundingClientRect(); return [Math.round(r.x + r.width / 3), Math.round(r.y + r.height / 2)];`
		);
		await actions(app, [
			{
				type: 'pointer',
				id: 'mouse',
				parameters: { pointerType: 'mouse' },
				actions: [{ type: 'pointerMove', x: centre[0], y: centre[1], origin: 'viewport' }]
			}
		]);
		// WebKitWebDriver releases a right button as the left one, which no mouse does: the menu's event is
		// the page's own, at the pointer.
		await app.execute(
			`const [x, y] = arguments;
			 document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));`,
			centre[0],
			centre[1]
		);
		await pointerClick(app, await button(app, 'Switch Fixture Type…'));
		await until(
			app,
			'the switch dialog and its link',
			`!!document.querySelector('[data-testid=switch-fixture-type-dialog] a[href="/gdtf-browser"]')`
		);
		await holdTimers(app, 4000);
		await pointerClick(app, await css(app, '[data-testid=switch-fixture-type-dialog] a[href="/gdtf-browser"]'));
		await untilToast(app, QUESTION);
		await until(app, 'the dialog to close', `!document.querySelector('[data-testid=switch-fixture-type-dialog]')`);
		await painted(app);
		assert.equal(await pathname(), `/shows/${showId}`);
		await app.screenshot('leaving-switch-dialog-link-asks');
		await profile.setDialogAnswers({ save: [showFile] });
		await answer(app, 'Save');
		await until(app, 'the share browser', `location.pathname === '/gdtf-browser'`, 30000);
		await app.waitForPage(30000, '/gdtf-browser');
		const saved = JSON.parse(await readFile(showFile, 'utf8'));
		assert.equal(saved.objects.filter((o) => o.type === 'MVRFixture').length, 3, 'the imported rig was saved');
	});

	/** Places a primitive from the Library drawer: a change of the show. */
	async function placeShape(label) {
		await pointerClick(app, await css(app, 'canvas'));
		await keys(app, '9');
		await until(app, 'the library drawer', `document.querySelector('[data-drawer=library]')?.dataset.open === 'true'`);
		await pointerClick(app, await button(app, 'Scene Objects', `//*[@data-drawer='library']`));
		await pointerClick(app, await css(app, `[data-drawer=library] button[title="Add ${label} scene object"]`));
		await until(app, 'the unsaved dot', unsavedDot);
	}

	test('the Library drawer link asks and stays; "Leave anyway" leaves without saving', async () => {
		await open(app, `/shows/${showId}`);
		await until(app, 'the editor', editorReady, 60000);
		await placeShape('Box');
		await pointerClick(app, await button(app, 'Fixtures', `//*[@data-drawer='library']`));
		await holdTimers(app, 4000);
		await pointerClick(app, await css(app, '[data-drawer=library] a[href="/gdtf-browser"]'));
		await untilToast(app, QUESTION);
		await painted(app);
		assert.equal(await pathname(), `/shows/${showId}`);
		await app.screenshot('leaving-library-link-asks');
		await answer(app, 'Leave anyway');
		await until(app, 'the share browser', `location.pathname === '/gdtf-browser'`, 30000);
		await app.waitForPage(30000, '/gdtf-browser');
		const saved = JSON.parse(await readFile(showFile, 'utf8'));
		assert.equal(saved.objects.filter((o) => o.type === 'MVRSceneObject').length, 0, 'the box was not saved');
	});

	test('the window\'s back navigation asks and stays; "Leave anyway" then leaves', async () => {
		await open(app, '/shows');
		// Into the editor through the shows list's link: a route change inside the running page.
		await app.execute('window.__qvSameDocument = true;');
		await pointerClick(app, await css(app, `a[href="/shows/${showId}"]`));
		await until(app, 'the editor', editorReady, 60000);
		assert.equal(await app.execute('return window.__qvSameDocument === true;'), true);
		await placeShape('Sphere');
		await holdTimers(app, 4000);
		await app.request('POST', '/back', {});
		await untilToast(app, QUESTION);
		await painted(app);
		assert.equal(await pathname(), `/shows/${showId}`);
		assert.equal(await app.execute(`return ${editorReady};`), true);
		await app.screenshot('leaving-back-asks');
		await answer(app, 'Leave anyway');
		await until(app, 'the shows list', `location.pathname === '/shows'`, 30000);
		await app.waitForPage(30000, '/shows');
		const saved = JSON.parse(await readFile(showFile, 'utf8'));
		assert.equal(saved.objects.filter((o) => o.type === 'MVRSceneObject').length, 0, 'the sphere was not saved');
	});
});
