// The frame, the first-start dialog, the shows list and the about page in the
// real application, driven through WebDriver with scripted dialog answers.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import {
	button,
	click,
	clickAt,
	css,
	dataFolder,
	dialogAnswered,
	holdTimers,
	markDocument,
	open,
	painted,
	pressEscape,
	reloaded,
	settings,
	text,
	typeInto,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const dialogShown = `!!document.querySelector('dialog[open][data-testid=data-directory-setup]')`;

describe('first start', () => {
	let profile;
	let app;
	let dataRoot;
	before(async () => {
		profile = await makeProfile();
		dataRoot = path.join(profile.home, 'Light Plots');
		await mkdir(dataRoot, { recursive: true });
		app = await startApp(profile);
		await open(app, '/shows');
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('shows the page and the dialog together; it cannot be dismissed', async () => {
		await until(app, 'the setup dialog', dialogShown);
		assert.equal(await app.execute(`return ${text('#data-directory-setup-title')};`), 'Initial Setup');
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=setup-info]').dataset.kind;`),
			'first-start'
		);
		assert.equal(await app.execute(`return document.querySelector('h1')?.textContent;`), 'All Shows');
		assert.equal(await app.execute(`return document.querySelector('[data-testid=setup-confirm]').disabled;`), true);
		await app.screenshot('setup-first-start');
		await pressEscape(app);
		await pressEscape(app);
		await clickAt(app, 10, 780);
		await painted(app);
		assert.equal(await app.execute(`return ${dialogShown};`), true);
	});

	test('a cancelled picker keeps the selection; a picked folder shows where the data goes', async () => {
		await profile.setDialogAnswers({ folder: [null, dataRoot] });
		const picker = await css(app, '[data-testid=directory-picker]');
		await click(app, picker);
		await dialogAnswered(app, profile, 'folder', 1);
		await until(
			app,
			'the picker to be ready again',
			`!document.querySelector('[data-testid=directory-picker]').disabled`
		);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=setup-target]');`), false);
		await click(app, picker);
		await until(app, 'the target line', `document.querySelector('[data-testid=setup-target]')`);
		assert.equal(
			await app.execute(
				`return document.querySelector('[data-testid=setup-target]').innerText.replace(/\\s+/g, ' ').trim();`
			),
			`Data will be stored in: ${dataRoot}/QUARVINE_data`
		);
		assert.equal(await app.execute(`return ${text('[data-testid=directory-picker]')};`), 'Select a directory');
		assert.equal(await app.execute(`return document.querySelector('[data-testid=setup-confirm]').disabled;`), false);
	});

	test('confirming creates the structure, stores the folder and reloads without the dialog', async () => {
		await markDocument(app);
		// The success box shows until the reload 1500 ms later: hold that timer while it is checked.
		await holdTimers(app, 1500);
		await click(app, await css(app, '[data-testid=setup-confirm]'));
		await until(app, 'the success box', text('[data-testid=setup-done]'));
		assert.equal(await app.execute(`return ${text('[data-testid=setup-done]')};`), '✓ Structure created successfully!');
		assert.equal(await app.execute(`return ${text('[data-testid=setup-confirm]')};`), '✓ Done');
		await app.screenshot('setup-done');
		assert.equal(await app.execute('return window.__qvHeld.length;'), 1);
		await app.execute('window.__qvRelease();');
		await reloaded(app);
		assert.equal(await app.execute(`return ${dialogShown};`), false);
		assert.deepEqual(await settings(app), { dataDirectory: dataRoot });
		for (const folder of ['fixture library/gdtf-files', 'settings', 'shows/json', 'shows/MVR'])
			assert.ok(existsSync(path.join(dataRoot, 'QUARVINE_data', folder)), folder);
	});
});

describe('repair mode', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('a folder that lost its "settings" folder is pre-selected and completed, other settings kept', async () => {
		const root = await dataFolder(app, profile, 'data');
		const keep = path.join(root, 'QUARVINE_data', 'shows', 'keep.txt');
		await writeFile(keep, 'kept');
		await rm(path.join(root, 'QUARVINE_data', 'settings'), { recursive: true });
		await useSettings(app, { gdtfName: 'ana', dataDirectory: root });
		await open(app, '/shows');
		await until(app, 'the repair dialog', dialogShown);
		assert.equal(await app.execute(`return ${text('#data-directory-setup-title')};`), 'Data Directory Configuration');
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=setup-info]').dataset.kind;`),
			'repair'
		);
		assert.match(
			await app.execute(`return ${text('[data-testid=setup-target]')};`),
			new RegExp(`${root}/QUARVINE_data$`)
		);
		assert.equal(await app.execute(`return ${text('[data-testid=setup-confirm]')};`), 'Validate and create structure');
		await app.screenshot('setup-repair');
		await markDocument(app);
		await click(app, await css(app, '[data-testid=setup-confirm]'));
		// Only a confirmed set-up reloads the page.
		await reloaded(app);
		assert.equal(await app.execute(`return ${dialogShown};`), false);
		assert.ok(existsSync(path.join(root, 'QUARVINE_data', 'settings')));
		assert.equal(await readFile(keep, 'utf8'), 'kept');
		assert.deepEqual(await settings(app), { gdtfName: 'ana', dataDirectory: root });
	});

	test('a settings text that is not JSON opens the first-start dialog and is kept aside after set-up', async () => {
		const root = path.join(profile.home, 'fresh');
		await mkdir(root, { recursive: true });
		await app.execute(`localStorage.clear(); localStorage.setItem('quarvine_settings', '{"dataDirectory": ');`);
		await open(app, '/shows');
		await until(app, 'the setup dialog', dialogShown);
		assert.equal(await app.execute(`return ${text('#data-directory-setup-title')};`), 'Initial Setup');
		await profile.setDialogAnswers({ folder: [root] });
		await click(app, await css(app, '[data-testid=directory-picker]'));
		await until(app, 'the target line', `document.querySelector('[data-testid=setup-target]')`);
		await markDocument(app);
		await click(app, await css(app, '[data-testid=setup-confirm]'));
		await reloaded(app);
		assert.equal(await app.execute(`return ${dialogShown};`), false);
		assert.deepEqual(await settings(app), { dataDirectory: root });
		const aside = await app.execute(
			`return Object.keys(localStorage).filter((k) => k.startsWith('quarvine_settings_unreadable_')).map((k) => localStorage.getItem(k));`
		);
		assert.deepEqual(aside, ['{"dataDirectory": ']);
	});
});

describe('shows list', () => {
	let profile;
	let app;
	let root;
	let indexFile;
	const index = async () => JSON.parse(await readFile(indexFile, 'utf8'));
	// Each row's first seven cells; the name cell without its badge ("not saved", "damaged").
	const rows = (app) =>
		app.execute(`return [...document.querySelectorAll('tr[data-show-id]')].map((r) =>
			[...r.querySelectorAll('td')].slice(0, 7).map((c) => {
				const copy = c.cloneNode(true);
				copy.querySelectorAll('[data-testid=show-unsaved], [data-testid=show-damaged]').forEach((b) => b.remove());
				return copy.textContent.replace(/\\s+/g, ' ').trim();
			}));`);

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		root = await dataFolder(app, profile);
		indexFile = path.join(root, 'QUARVINE_data', 'shows', 'shows-index.json');
		await useSettings(app, { dataDirectory: root });
		await open(app, '/shows');
		assert.equal(await app.execute(`return ${dialogShown};`), false);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('the shows list starts empty', async () => {
		await open(app, '/shows');
		await until(app, 'the shows page', text('[data-testid=empty-state]'));
		assert.match(await app.execute(`return ${text('[data-testid=empty-state]')};`), /^No shows yet\./);
		// The editor's drawing is warmed while the list stands, once a run, and leaves nothing on the page.
		await until(app, 'the editor drawing warmed', `sessionStorage.getItem('quarvine.editorDrawingWarmed') === '1'`);
		assert.equal(await app.execute(`return document.querySelectorAll('canvas').length;`), 0);
		await app.screenshot('shows-empty');
	});

	test('creates a show with trimmed texts and lists it', async () => {
		await click(app, await button(app, 'New Show'));
		await until(app, 'the create dialog', `!!document.querySelector('#show-name')`);
		assert.equal(await app.execute(`return document.activeElement?.id;`), 'show-name');
		const create = await button(app, 'Create Show', '//dialog');
		await typeInto(app, await css(app, '#show-name'), '   ');
		assert.equal(
			await app.execute(
				`return [...document.querySelectorAll('dialog button')].filter((b) => /^Create/.test(b.textContent.trim())).every((b) => b.disabled);`
			),
			true
		);
		await typeInto(app, await css(app, '#show-name'), '  Main Stage  ');
		await typeInto(app, await css(app, '#show-description'), ' Summer tour ');
		await click(app, create);
		await until(app, 'the table', `document.querySelectorAll('tr[data-show-id]').length === 1`);
		const [row] = await rows(app);
		assert.deepEqual(row.slice(0, 4), ['Main Stage', 'Summer tour', 'QUARVINE', '0.1.0']);
		// Never saved yet: the list says so.
		assert.equal(await app.execute(`return ${text('tr[data-show-id] [data-testid=show-unsaved]')};`), 'not saved');
		assert.equal(row[4], row[5]);
		assert.match(row[4], /^[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{2}:\d{2} (AM|PM)$/);
		assert.equal(row[6], 'v1.6');
		assert.equal(
			await app.execute(`return ${text('[data-testid=shows-total]')}.replace(/\\s+/g, ' ');`),
			'Total: 1 show'
		);
		const [entry] = (await index()).shows;
		assert.deepEqual([entry.name, entry.description, entry.jsonUrl], ['Main Stage', 'Summer tour', '']);
		await app.screenshot('shows-table');
	});

	test('edits a row inline: cancel drops the edit, save stores it with a new modified time', async () => {
		const before = (await index()).shows[0];
		await click(app, await button(app, 'Edit info'));
		await until(app, 'the edit fields', `!!document.querySelector('tr[data-editing] input[data-field=name]')`);
		await typeInto(app, await css(app, 'input[data-field=name]'), 'Dropped');
		await click(app, await button(app, 'Cancel'));
		await until(app, 'the row', `!document.querySelector('tr[data-editing]')`);
		assert.equal((await rows(app))[0][0], 'Main Stage');

		// The next save must be stamped later than the last one.
		await until(app, 'the clock to pass the last change', `Date.now() > ${Date.parse(before.modified)}`);
		await click(app, await button(app, 'Edit info'));
		await until(app, 'the edit fields', `!!document.querySelector('input[data-field=name]')`);
		await typeInto(app, await css(app, 'input[data-field=name]'), 'Main Stage B');
		await typeInto(app, await css(app, 'input[data-field=provider]'), 'Venue');
		// At the window's 1200 pixels the row's actions stay in view, with no sideways scrolling.
		const layout =
			await app.execute(`const wrap = document.querySelector('tr[data-editing]').closest('table').parentElement;
			const buttons = ['Save', 'Cancel'].map((l) => document.querySelector('tr[data-editing] button[aria-label=' + l + ']').getBoundingClientRect());
			return { innerWidth, overflow: wrap.scrollWidth - wrap.clientWidth, rights: buttons.map((b) => b.right), widths: buttons.map((b) => b.width) };`);
		assert.equal(layout.innerWidth, 1200);
		assert.ok(layout.overflow <= 0, JSON.stringify(layout));
		for (const [i, right] of layout.rights.entries())
			assert.ok(right <= 1200 && layout.widths[i] > 0, JSON.stringify(layout));
		await app.screenshot('shows-editing');
		await click(app, await button(app, 'Save'));
		await until(app, 'the saved row', `!document.querySelector('tr[data-editing]')`);
		const [row] = await rows(app);
		assert.deepEqual(row.slice(0, 3), ['Main Stage B', 'Summer tour', 'Venue']);
		const after = (await index()).shows[0];
		assert.equal(after.name, 'Main Stage B');
		assert.equal(after.created, before.created);
		assert.ok(after.modified > before.modified);
		assert.deepEqual(after.mvr, before.mvr);
	});

	test('deletes a show and its file only after the user agrees', async () => {
		const showFile = path.join(root, 'QUARVINE_data', 'shows', 'json', 'main_stage_b.json');
		await writeFile(showFile, '{}');
		const doc = await index();
		doc.shows[0].jsonUrl = showFile;
		await writeFile(indexFile, JSON.stringify(doc, null, 2));
		await open(app, '/shows');
		await until(app, 'the table', `document.querySelectorAll('tr[data-show-id]').length === 1`);

		await profile.setDialogAnswers({ confirm: [false, true] });
		await click(app, await button(app, 'Delete'));
		await dialogAnswered(app, profile, 'confirm', 1);
		assert.equal((await rows(app)).length, 1);
		assert.ok(existsSync(showFile));
		await click(app, await button(app, 'Delete'));
		await until(app, 'the empty state', `!!document.querySelector('[data-testid=empty-state]')`);
		assert.equal(existsSync(showFile), false);
		assert.deepEqual((await index()).shows, []);
		const asked = (await profile.dialogRequests()).filter((r) => r.kind === 'confirm');
		assert.equal(asked.length, 2);
		assert.deepEqual([asked[0].title, asked[0].message], ['Delete Show', 'Are you sure you want to delete this show?']);
	});

	test('imports an MVR file as a new show and opens it with the path pending', async () => {
		const mvr = path.join(profile.home, 'Plots', 'Main Stage.MVR');
		await profile.setDialogAnswers({ open: [null, mvr] });
		await click(app, await button(app, 'Import MVR'));
		await dialogAnswered(app, profile, 'open', 1);
		assert.equal(await app.execute('return location.pathname;'), '/shows');
		assert.deepEqual((await index()).shows, []);
		await click(app, await button(app, 'Import MVR'));
		await until(app, 'the editor route', `location.pathname.startsWith('/shows/')`);
		const [entry] = (await index()).shows;
		await app.waitForPage(30000, `/shows/${entry.id}`);
		assert.deepEqual([entry.name, entry.description], ['Main Stage', 'Imported from MVR']);
		assert.equal(await app.execute('return location.pathname;'), `/shows/${entry.id}`);
		// The editor takes the path pending for this show once: the file does not exist, so the import fails.
		await untilToast(app, /^Import failed: /, 30000);
		assert.equal(await app.execute(`return sessionStorage.getItem('quarvine:pendingMvrPath');`), null);
		const asked = (await profile.dialogRequests()).filter((r) => r.kind === 'open');
		assert.deepEqual(asked.at(-1).filters, [{ name: 'MVR Files', extensions: ['mvr'] }]);
	});

	test('a shows index that cannot be read is reported in a notification that can be closed', async () => {
		await writeFile(indexFile, '{"shows": [');
		// A notice lives 4 s; on a loaded machine the page may take longer than that to settle after the
		// load, so the message is read from the page's notice log, and the page is loaded again (up to
		// three times) until the notice is caught on screen to be closed.
		let shown = false;
		for (let attempt = 0; attempt < 3 && !shown; attempt++) {
			await open(app, '/shows');
			assert.match(await untilToast(app, /^Could not read shows list: /), /^Could not read shows list: /);
			shown = await app.execute(
				`return /^Could not read shows list: /.test(${text('[data-testid=toast-message]')} ?? '');`
			);
		}
		assert.ok(shown, 'the notice is on screen after one of three loads');
		await app.screenshot('toast-error');
		await click(app, await css(app, '[aria-label="Remove toast"]'));
		await until(app, 'the notification to go', `!document.querySelector('[data-testid=toast-message]')`);
		assert.equal(await readFile(indexFile, 'utf8'), '{"shows": [');
	});
});

describe('header and about page', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'about');
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('lists the four pages and highlights the current one; the pictures load', async () => {
		await open(app, '/about');
		await until(app, 'the header links', `document.querySelectorAll('header nav a[aria-current=page]').length === 1`);
		const links = await app.execute(`return [...document.querySelectorAll('header nav a')].map((a) =>
			[a.textContent.trim(), a.getAttribute('href'), a.getAttribute('aria-current')]);`);
		assert.deepEqual(links, [
			['Home', '/', null],
			['About', '/about', 'page'],
			['Gdtf Browser', '/gdtf-browser', null],
			['Shows', '/shows', null]
		]);
		await until(
			app,
			'the mascot pictures',
			`[...document.images].length >= 2 && [...document.images].every((i) => i.complete && i.naturalWidth > 0)`
		);
		const mascots = await app.execute(
			`return [...document.images].map((i) => [new URL(i.src).pathname, i.style.width]);`
		);
		assert.deepEqual(mascots, [
			['/quarvic/neutral.png', '3rem'],
			['/quarvic/happy.png', '15rem']
		]);
		assert.equal(await app.execute(`return document.querySelector('h1').textContent;`), 'Quarvine');
		await app.screenshot('about');
	});

	test('pages that do not exist show the error page, and a show that does not exist says so, without the header', async () => {
		await open(app, '/no-such-page');
		await until(app, 'the error page', `document.querySelector('h1')?.textContent === '404'`);
		assert.equal(await app.execute(`return !!document.querySelector('header');`), false);
		await app.screenshot('error-page');
		await open(app, '/shows/some-id');
		await until(app, 'the missing show', `!!document.querySelector('[data-testid=show-not-found]')`);
		assert.deepEqual(
			await app.execute(
				`return [!!document.querySelector('header'), document.querySelector('a[href="/shows"]')?.textContent.trim(), !!document.querySelector('canvas')];`
			),
			[false, 'Back to shows list', false]
		);
	});
});
