// The home page, its drawers (fixture library, settings form with the share
// password in a real keyring) and its announcement feed, in the real window
// against peers on this machine.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { keyringUnavailable, noKeyring, startFeed, startKeyring, startStandIn } from './peers.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	makeDataFolder,
	open,
	pressEscape,
	settings,
	sleep,
	text,
	toasts,
	typeInto,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const show = (id, name, description) => ({
	id,
	name,
	description,
	created: '2025-03-05T14:07:00.000Z',
	modified: '2025-03-05T14:07:00.000Z',
	jsonUrl: '',
	provider: 'QUARVINE',
	providerVersion: '0.1.0',
	mvr: { verMajor: 1, verMinor: 6, provider: 'QUARVINE', providerVersion: '0.1.0' }
});

// The names in the table, without their badge ("not saved", "damaged").
const homeRows = (app) =>
	app.execute(
		`return [...document.querySelectorAll('tr[data-show-id]')].map((r) => r.querySelector('td a')?.textContent.trim());`
	);

/** Waits for a condition on this side (a peer's state), not in the page. */
async function untilPeer(what, check, timeoutMs = 10000) {
	for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) if (check()) return;
	assert.fail(`timed out waiting for ${what}`);
}

async function untilOpened(profile) {
	for (let i = 0; i < 100; i++) {
		const opened = await profile.openerRequests();
		if (opened.length > 0) return opened;
		await sleep(100);
	}
	return [];
}

async function openDrawer(app, label, testid) {
	await click(app, await button(app, label));
	// Open, and done sliding in.
	await until(
		app,
		`the ${testid}`,
		`(() => { const d = document.querySelector('dialog[open][data-testid=${testid}]');
			if (!d || d.getAnimations({ subtree: true }).length > 0) return false;
			const r = d.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth + 1; })()`
	);
}

async function openShareSection(app) {
	await click(app, await css(app, 'button[data-section=share]'));
	await until(app, 'the share section', `!!document.querySelector('#settings-gdtf-name')`);
}

describe('home page', () => {
	let profile;
	let app;
	let feed;
	let feedReplies;
	let root;
	before(async () => {
		feedReplies = [];
		feed = await startFeed(() => feedReplies.shift() ?? { status: 404, body: {} });
		profile = await makeProfile();
		profile.env.QUARVINE_ANNOUNCEMENT_FEED_URL = feed.url;
		app = await startApp(profile);
		root = await dataFolder(app, profile);
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
		await feed?.stop();
	});

	test('with no show: the empty state, no search field, the + menu opens the create dialog', async () => {
		await open(app, '/');
		await until(app, 'the empty state', text('[data-testid=home-empty]'));
		assert.equal(
			await app.execute(`return ${text('[data-testid=home-count]')};`),
			'No shows yet — hit + to create one'
		);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=home-search]');`), false);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=announcements]');`), false);
		await until(
			app,
			'the idea picture',
			`[...document.images].some((i) => i.src.endsWith('/quarvic/idea.png') && i.complete && i.naturalWidth > 0)`
		);
		await app.screenshot('home-empty');

		await click(app, await button(app, 'Create or import'));
		await until(app, 'the menu', `!!document.querySelector('[data-testid=create-menu]')`);
		const items = await app.execute(
			`return [...document.querySelectorAll('[data-testid=create-menu] button')].map((b) => b.textContent.trim());`
		);
		assert.deepEqual(items, ['Import MVR', 'New Show']);
		await click(app, await button(app, 'New Show'));
		await until(app, 'the create dialog', `!!document.querySelector('#show-name')`);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=create-menu]');`), false);
		await typeInto(app, await css(app, '#show-name'), 'First Night');
		await click(app, await button(app, 'Create Show', '//dialog'));
		await until(app, 'the table', `document.querySelectorAll('tr[data-show-id]').length === 1`);
		assert.equal(await app.execute(`return ${text('[data-testid=home-count]')};`), '1 show');
	});

	test('search: blanks show every show, a leading blank must match, no match says so; the table only deletes', async () => {
		const indexFile = path.join(root, 'QUARVINE_data', 'shows', 'shows-index.json');
		await writeFile(
			indexFile,
			JSON.stringify(
				{
					shows: [
						show('a', 'Main Stage', 'Summer tour'),
						show('b', 'Club Night', ''),
						show('c', 'Theatre', 'Opera house, main hall')
					],
					lastUpdate: 0
				},
				null,
				2
			)
		);
		feedReplies.push({
			body: [
				{ id: '1', type: 'release', message: 'Version 0.2 is out', url: 'https://example.org/releases/0.2' },
				{ id: '2', type: 'tip', message: 'Hold Shift to snap to the truss' },
				{ id: '3', type: 'maintenance', message: 'A link that is no web page', url: 'file:///etc/passwd' },
				{ id: '4', type: 'info', message: 'fourth, not shown' },
				{ id: '5', type: 'info', message: 'fifth, not shown' }
			]
		});
		await open(app, '/');
		await until(app, 'three rows', `document.querySelectorAll('tr[data-show-id]').length === 3`);
		assert.equal(await app.execute(`return ${text('[data-testid=home-count]')};`), '3 shows');
		const search = await css(app, '[data-testid=home-search]');
		const cases = [
			['   ', ['Main Stage', 'Club Night', 'Theatre']],
			['MAIN', ['Main Stage', 'Theatre']],
			[' tour', ['Main Stage']],
			[' main', ['Theatre']],
			['night', ['Club Night']]
		];
		for (const [typed, names] of cases) {
			await typeInto(app, search, typed);
			await until(
				app,
				`the search ${JSON.stringify(typed)}`,
				`document.querySelectorAll('tr[data-show-id]').length === ${names.length}`
			);
			assert.deepEqual(await homeRows(app), names, typed);
		}
		await typeInto(app, search, 'zzz');
		await until(app, 'the no-match line', text('[data-testid=home-no-match]'));
		assert.equal(await app.execute(`return ${text('[data-testid=home-no-match]')};`), 'No shows match "zzz"');
		await typeInto(app, search, '');
		await until(app, 'rows again', `document.querySelectorAll('tr[data-show-id]').length === 3`);
		const actions = await app.execute(
			`return [...document.querySelector('tr[data-show-id]').querySelectorAll('a[aria-label], button[aria-label]')].map((b) => b.getAttribute('aria-label'));`
		);
		assert.deepEqual(actions, ['Open', 'Delete']);

		await until(app, 'the feed', `document.querySelectorAll('[data-testid=announcements] li').length === 3`);
		const entries =
			await app.execute(`return [...document.querySelectorAll('[data-testid=announcements] li')].map((li) =>
			[li.querySelector('p').textContent.trim(), li.querySelectorAll('p')[1].textContent.trim(), [...li.querySelectorAll('button')].map((b) => b.textContent.trim())]);`);
		assert.deepEqual(entries, [
			['New release', 'Version 0.2 is out', ['More →']],
			['Tip', 'Hold Shift to snap to the truss', []],
			['maintenance', 'A link that is no web page', []]
		]);
		await app.screenshot('home');
		await click(app, await button(app, 'More →'));
		assert.deepEqual(await untilOpened(profile), [{ url: 'https://example.org/releases/0.2', with: null }]);
	});

	test('the library drawer lists the library, refreshes it from the folder and says what changed', async () => {
		const libraryDir = path.join(root, 'QUARVINE_data', 'fixture library');
		const gone = path.join(libraryDir, 'gdtf-files', 'gone.gdtf');
		await writeFile(
			path.join(libraryDir, 'user-library-index.json'),
			JSON.stringify(
				{
					fixtures: [
						{
							rid: 4711,
							fixture: 'Beam 7R',
							manufacturer: 'Acme Lights',
							revision: 'R2',
							uploader: 'Manuf.',
							rating: '4.5',
							version: '1.2',
							filesize: 1536000,
							filePath: gone,
							downloadedAt: Date.UTC(2025, 2, 5, 14, 7)
						},
						{
							rid: 12,
							fixture: 'Wash 19',
							manufacturer: 'Beamworks',
							revision: 'R1',
							uploader: 'User',
							rating: '3',
							version: '1.1',
							filePath: gone,
							downloadedAt: Date.UTC(2025, 2, 6, 9, 30)
						}
					],
					lastUpdate: Date.UTC(2025, 2, 6, 9, 30)
				},
				null,
				2
			)
		);
		await writeFile(path.join(libraryDir, 'gdtf-files', 'not a fixture.gdtf'), 'not a zip archive');
		await open(app, '/');
		await openDrawer(app, 'Open fixture library', 'library-drawer');
		await until(
			app,
			'the library rows',
			`document.querySelectorAll('[data-testid=library-panel] tr[data-rid]').length === 2`
		);
		assert.equal(await app.execute(`return ${text('[data-testid=library-count]')};`), '2');
		const rows = await app.execute(
			`return [...document.querySelectorAll('[data-testid=library-panel] tr[data-rid]')].map((r) => [...r.querySelectorAll('td')].map((c) => c.innerText.trim()));`
		);
		assert.deepEqual(rows[0].slice(0, 5), ['Acme Lights', 'Beam 7R', 'R2', '⭐ 4.5', '1.5 MB']);
		assert.equal(rows[1][4], '0 B');
		assert.match(rows[0][5], /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/);
		await app.screenshot('home-library');

		await typeInto(app, await css(app, '[data-testid=library-search]'), 'wash');
		await until(app, 'one row', `document.querySelectorAll('[data-testid=library-panel] tr[data-rid]').length === 1`);
		await typeInto(app, await css(app, '[data-testid=library-search]'), 'nothing like it');
		await until(app, 'no results', `${text('[data-testid=library-empty]')} === 'No results found'`);

		await click(app, await css(app, '[data-testid=library-refresh]'));
		assert.equal(
			await untilToast(app, /^Library sync complete/),
			'Library sync complete: 2 fixtures removed, 1 file skipped'
		);
		await until(app, 'the emptied library', `${text('[data-testid=library-count]')} === '0'`);
		const kept = JSON.parse(await readFile(path.join(libraryDir, 'user-library-index.json'), 'utf8'));
		assert.deepEqual(kept.fixtures, []);

		// Closed and opened again, the drawer reads the library afresh.
		await pressEscape(app);
		await until(app, 'the drawer to close', `!document.querySelector('dialog[open][data-testid=library-drawer]')`);
		kept.fixtures.push({ rid: 5, fixture: 'Spot 5', manufacturer: 'Zenith', revision: 'R1', filePath: gone });
		await writeFile(path.join(libraryDir, 'user-library-index.json'), JSON.stringify(kept));
		await openDrawer(app, 'Open fixture library', 'library-drawer');
		await until(app, 'the library read again', `${text('[data-testid=library-count]')} === '1'`);
	});

	test('the feed shows nothing for an object, nor for a list that comes after 4000 ms, and says nothing', async () => {
		const footer = `!!document.querySelector('[data-testid=announcements]')`;
		const quiet = async (what) => {
			// Nothing is to appear: give the page a moment to show what it wrongly would.
			await sleep(500);
			assert.equal(await app.execute(`return ${footer};`), false, what);
			assert.deepEqual(await toasts(app), [], what);
		};
		await closeToasts(app);
		const asked = feed.requests();
		feedReplies.push({ body: { id: '1', type: 'info', message: 'an object, not a list' } });
		await open(app, '/');
		await untilPeer('the feed request', () => feed.requests() === asked + 1);
		await quiet('an object');

		feedReplies.push({ hold: true });
		await open(app, '/');
		await untilPeer('the page to give the feed up', () => feed.heldGivenUp() === 1, 15000);
		const late = [{ id: '9', type: 'release', message: 'too late to be shown' }];
		assert.equal(feed.answerHeld({ body: late }), 0, 'the request was abandoned, not still waiting');
		await quiet('a late reply');
		await app.screenshot('home-no-feed');
	});
});

describe('settings form', { skip: keyringUnavailable() ?? false }, () => {
	let profile;
	let app;
	let keyring;
	let share;
	let root;
	before(async () => {
		share = await startStandIn();
		profile = await makeProfile();
		keyring = await startKeyring(profile);
		profile.env.QUARVINE_SHARE_BASE_URL = share.baseUrl();
		app = await startApp(profile);
		root = await dataFolder(app, profile);
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
		await keyring?.stop();
		await share?.stop();
	});

	test('a record with only the data folder: its folder shows, the account is empty and cannot be tested', async () => {
		await open(app, '/');
		await openDrawer(app, 'Open settings', 'settings-drawer');
		assert.equal(await app.execute(`return ${text('[data-testid=settings-form] h2')};`), 'Settings');
		await click(app, await css(app, 'button[data-section=data]'));
		await until(app, 'the folder line', text('[data-testid=settings-directory]'));
		assert.equal(await app.execute(`return ${text('[data-testid=settings-directory]')};`), root);
		await openShareSection(app);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=settings-data]');`), false);
		const state = await app.execute(`return {
			checked: document.querySelector('[data-testid=settings-share] input[type=checkbox]').checked,
			name: document.querySelector('#settings-gdtf-name').value,
			password: document.querySelector('#settings-gdtf-password').value,
			test: document.querySelector('[data-testid=settings-test]').disabled };`);
		assert.deepEqual(state, { checked: false, name: '', password: '', test: true });
	});

	test('tests the account as typed, saves the password in the keyring and never in local storage', async () => {
		await typeInto(app, await css(app, '#settings-gdtf-name'), 'alice');
		assert.equal(await app.execute(`return document.querySelector('[data-testid=settings-test]').disabled;`), true);
		await typeInto(app, await css(app, '#settings-gdtf-password'), 'wrong');
		await click(app, await css(app, '[data-testid=settings-test]'));
		await until(app, 'the result', text('[data-testid=settings-test-result]'));
		assert.equal(
			await app.execute(`return ${text('[data-testid=settings-test-result]')};`),
			'When connexion succed Gdtf-share allows you to have a smille No valid user or password provided.'
		);
		assert.equal(
			await app.execute(`return document.querySelector('[data-testid=settings-test-result]').dataset.failed;`),
			'true'
		);

		await typeInto(app, await css(app, '#settings-gdtf-password'), 's3cret');
		await click(app, await css(app, '[data-testid=settings-share] input[type=checkbox]'));
		await click(app, await css(app, '[data-testid=settings-test]'));
		await until(
			app,
			'a success',
			`document.querySelector('[data-testid=settings-test-result]')?.dataset.failed === 'false'`
		);
		assert.equal(
			await app.execute(`return ${text('[data-testid=settings-test-result]')};`),
			'When connexion succed Gdtf-share allows you to have a smille ✓ Connection successful!: Welcome alice'
		);
		await app.screenshot('settings-form');
		assert.equal(keyring.lookup(), null, 'testing saves nothing');

		await click(app, await css(app, '[data-testid=settings-save]'));
		await untilToast(app, 'Configuration saved');
		assert.deepEqual(await settings(app), { dataDirectory: root, connectGdtf: true, gdtfName: 'alice' });
		assert.equal(keyring.lookup(), 's3cret');
		const everywhere = await app.execute(`return JSON.stringify(Object.fromEntries(Object.entries(localStorage)));`);
		assert.equal(everywhere.includes('s3cret'), false);
		const logins = (await share.requests()).filter((r) => r.path.endsWith('/login.php'));
		assert.equal(logins.length, 2, 'one exchange per test');
	});

	test('reopened, the form shows the saved password from the keyring; an emptied password removes it', async () => {
		await open(app, '/');
		await openDrawer(app, 'Open settings', 'settings-drawer');
		await openShareSection(app);
		await until(app, 'the saved password', `document.querySelector('#settings-gdtf-password').value === 's3cret'`);
		assert.equal(await app.execute(`return document.querySelector('#settings-gdtf-name').value;`), 'alice');
		await typeInto(app, await css(app, '#settings-gdtf-password'), '');
		await click(app, await css(app, '[data-testid=settings-save]'));
		await untilToast(app, 'Configuration saved');
		assert.equal(keyring.lookup(), null);
	});
});

describe('settings form without a keyring', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		noKeyring(profile);
		app = await startApp(profile);
		const root = await dataFolder(app, profile);
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('saving keeps the rest, says the password was not kept, and writes it nowhere', async () => {
		await open(app, '/');
		await openDrawer(app, 'Open settings', 'settings-drawer');
		await openShareSection(app);
		await typeInto(app, await css(app, '#settings-gdtf-name'), 'bob');
		await typeInto(app, await css(app, '#settings-gdtf-password'), 'hunter2-secret');
		await click(app, await css(app, '[data-testid=settings-save]'));
		const told = await untilToast(app, /^Configuration saved, but/);
		assert.match(
			told,
			/^Configuration saved, but the GDTF Share password was not kept: Failed to store the password in the keyring: .+/
		);
		assert.equal(told.includes('hunter2'), false);
		assert.equal((await settings(app)).gdtfName, 'bob');
		const everywhere = await app.execute(`return JSON.stringify(Object.fromEntries(Object.entries(localStorage)));`);
		assert.equal(everywhere.includes('hunter2'), false);
		const stderr = await profile.appStderr();
		assert.equal(stderr.includes('hunter2'), false);
	});
});

describe('a data folder outside the home folder', () => {
	let profile;
	let app;
	let root;
	before(async () => {
		profile = await makeProfile();
		root = path.join(profile.root, 'media', 'SSD');
		await mkdir(root, { recursive: true });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('after a restart its shows can still be opened and written, and nothing above it can', async () => {
		app = await startApp(profile);
		await makeDataFolder(app, root);
		await useSettings(app, { dataDirectory: root });
		await app.quit();

		app = await startApp(profile);
		await open(app, '/');
		const shows = path.join(root, 'QUARVINE_data', 'shows');
		const listed = await app.invoke('plugin:fs|read_dir', { path: shows, options: {} });
		assert.equal(listed.ok, true, JSON.stringify(listed));
		const file = path.join(shows, 'json', 'gig.json');
		const written = await app.executeAsync(
			`const [file, done] = arguments;
			 window.__QUARVINE_INTERNALS__.invoke('plugin:fs|write_text_file', new TextEncoder().encode('{}'),
			   { headers: { path: encodeURIComponent(file), options: '{}' } })
			   .then(() => done({ ok: true }), (error) => done({ ok: false, error }));`,
			file
		);
		assert.equal(written.ok, true, JSON.stringify(written));
		assert.ok(existsSync(file));
		const above = await app.invoke('plugin:fs|read_dir', { path: root, options: {} });
		assert.deepEqual(above, { ok: false, error: `forbidden path: ${root}` });
	});
});
