// The GDTF Share browser in the real window against the stand-in share
// service on loopback (its "catalogue" of 120 revisions), with the saved
// account's password in a real keyring.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, rename } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { keyringUnavailable, startKeyring, startStandIn } from './peers.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	followNavLink,
	open,
	text,
	typeInto,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const rowRids = (app) =>
	app.execute(`return [...document.querySelectorAll('tr[data-rid]')].map((r) => Number(r.dataset.rid));`);
const countLine = (app) => app.execute(`return ${text('[data-testid=count-line]')};`);

async function untilTable(app) {
	await until(app, 'the list', `document.querySelectorAll('tr[data-rid]').length > 0`, 20000);
}

/** Confirms a dialog and waits until it has gone (a closing dialog still holds the page). */
async function confirmDialog(app, label, testid) {
	await click(app, await button(app, label, '//dialog'));
	await until(app, `the ${testid} to close`, `!document.querySelector('dialog[data-testid=${testid}]')`);
}

async function selectRow(app, rid) {
	await click(app, await css(app, `tr[data-rid="${rid}"] input[type=checkbox]`));
	await until(
		app,
		`row ${rid} selected`,
		`document.querySelector('tr[data-rid="${rid}"] input[type=checkbox]').checked`
	);
}

describe('GDTF Share browser', { skip: keyringUnavailable() ?? false }, () => {
	let profile;
	let app;
	let keyring;
	let share;
	let root;
	let gdtfDir;
	const logins = async () => (await share.requests()).filter((r) => r.path.endsWith('/login.php')).length;
	const lists = async () => (await share.requests()).filter((r) => r.path.endsWith('/getList.php')).length;
	const library = async () =>
		JSON.parse(await readFile(path.join(root, 'QUARVINE_data', 'fixture library', 'user-library-index.json'), 'utf8'));

	before(async () => {
		share = await startStandIn();
		profile = await makeProfile();
		keyring = await startKeyring(profile);
		profile.env.QUARVINE_SHARE_BASE_URL = share.baseUrl('catalogue');
		app = await startApp(profile);
		root = await dataFolder(app, profile);
		gdtfDir = path.join(root, 'QUARVINE_data', 'fixture library', 'gdtf-files');
		await useSettings(app, { dataDirectory: root, gdtfName: 'alice' });
		keyring.store('not-the-password');
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
		await keyring?.stop();
		await share?.stop();
	});

	test('a wrong saved password: the automatic log-in fails and the form shows the service text', async () => {
		await open(app, '/gdtf-browser');
		await until(app, 'the log-in form', text('[data-testid=login-error]'));
		assert.equal(
			await app.execute(`return ${text('[data-testid=login-error]')};`),
			'No valid user or password provided.'
		);
		assert.equal(await app.execute(`return document.querySelector('#email').value;`), 'alice');
		assert.equal(await logins(), 1);
		assert.equal(await app.execute(`return ${text('h1')};`), 'GDTF Share Browser');
		await app.screenshot('share-login');
	});

	test('logging in from the form loads the list; pages of 50 with the count line', async () => {
		await typeInto(app, await css(app, '#password'), 's3cret');
		await click(app, await css(app, '[data-testid=login-submit]'));
		await untilTable(app);
		assert.equal(await app.execute(`return ${text('[data-testid=share-connected]')};`), 'Connected');
		assert.match(
			await app.execute(`return ${text('[data-testid=share-last-update]')};`),
			/^Last update: \d+\/\d+\/\d{4}, /
		);
		assert.equal((await rowRids(app)).length, 50);
		assert.equal(await countLine(app), 'Affichage 1 à 50 sur 120 fixture(s)');
		assert.match(await app.execute(`return ${text('[data-testid=pager] span')};`), /^Page 1 of 3$/);
		await app.screenshot('share-list');
		await click(app, await button(app, 'Next'));
		await until(app, 'page 2', `${text('[data-testid=count-line]')} === 'Affichage 51 à 100 sur 120 fixture(s)'`);
		assert.equal((await rowRids(app))[0], 9051);
		await click(app, await button(app, 'Last'));
		await until(app, 'page 3', `${text('[data-testid=count-line]')} === 'Affichage 101 à 120 sur 120 fixture(s)'`);
		assert.equal(
			await app.execute(
				`return [...document.querySelectorAll('[data-testid=pager] button')].map((b) => b.disabled).join();`
			),
			'false,false,true,true'
		);
	});

	test('filters and the paused search return to page 1; the selection survives them', async () => {
		await selectRow(app, 9101);
		await click(app, await button(app, 'First'));
		await selectRow(app, 9005);
		const search = await css(app, '[data-testid=share-search]');
		await typeInto(app, search, 'beam 1');
		await until(
			app,
			'the search after its pause',
			`${text('[data-testid=count-line]')}?.endsWith('sur 18 fixture(s)')`
		);
		const fixtures = await app.execute(
			`return [...document.querySelectorAll('tr[data-rid] td:nth-child(3)')].map((c) => c.textContent.trim());`
		);
		assert.ok(
			fixtures.every((f) => /^Beam 1\d\d$/.test(f)),
			JSON.stringify(fixtures)
		);
		assert.equal(await app.execute(`return ${text('[data-testid=selection-count]')};`), '2 fixture(s) selected');
		// A term may span two fields: the end of the fixture name and the start of the manufacturer.
		await typeInto(app, search, '100 acme');
		await until(app, 'a search across fields', `${text('[data-testid=count-line]')}?.endsWith('sur 2 fixture(s)')`);
		await typeInto(app, search, '');
		await until(app, 'the whole list', `${text('[data-testid=count-line]')} === 'Affichage 1 à 50 sur 120 fixture(s)'`);

		await click(app, await css(app, '[data-testid=filter-trusted]'));
		await until(app, 'trusted only', `${text('[data-testid=count-line]')}?.endsWith('sur 9 fixture(s)')`);
		await click(app, await css(app, '[data-testid=filter-trusted]'));
		await click(app, await css(app, '[data-testid=filter-manufacturer-upload]'));
		await until(app, 'maker uploads', `${text('[data-testid=count-line]')}?.endsWith('sur 25 fixture(s)')`);
		await click(app, await css(app, '[data-testid=filter-manufacturer-upload]'));
		await app.execute(`const s = document.querySelector('[data-testid=share-manufacturer]');
			s.value = 'Zenith'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
		await until(app, 'one maker', `${text('[data-testid=count-line]')}?.endsWith('sur 30 fixture(s)')`);
		await app.execute(`const s = document.querySelector('[data-testid=share-manufacturer]');
			s.value = 'all'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
		await until(app, 'the whole list', `${text('[data-testid=count-line]')} === 'Affichage 1 à 50 sur 120 fixture(s)'`);
		const chips = await app.execute(
			`return [...document.querySelectorAll('[data-chip]')].map((c) => Number(c.dataset.chip));`
		);
		assert.deepEqual(chips, [9101, 9005]);
		await click(app, await button(app, 'Clear selection'));
		await until(app, 'no selection', `!document.querySelector('[data-testid=selection-bar]')`);
	});

	test('a saved account logs in by itself; a second visit reuses the session', async () => {
		keyring.store('s3cret');
		const before = await logins();
		await open(app, '/gdtf-browser'); // a reload: the page starts without a session
		await untilTable(app);
		assert.equal(await logins(), before + 1);
		const listsBefore = await lists();
		await followNavLink(app, '/about');
		await followNavLink(app, '/gdtf-browser');
		await untilTable(app);
		assert.equal(await logins(), before + 1, 'no second log-in');
		assert.equal(await lists(), listsBefore + 1, 'the list is loaded again');
	});

	test('a single download goes into "gdtf-files" and into the library', async () => {
		await click(app, await css(app, 'tr[data-rid="9010"] button[aria-label^=Download]'));
		await until(app, 'the dialog', text('[data-testid=download-destination]'));
		assert.equal(
			await app.execute(`return ${text('[data-testid=download-destination]')};`),
			`📁 Destination : ${gdtfDir}`
		);
		await confirmDialog(app, 'Download', 'download-dialog');
		assert.equal(await untilToast(app, /^GDTF downloaded/), 'GDTF downloaded: Profile 109');
		const file = path.join(gdtfDir, 'Beamworks_Profile_109_R1.gdtf');
		assert.equal((await readFile(file)).subarray(22).toString(), '9010');
		const [entry] = (await library()).fixtures;
		assert.deepEqual([entry.rid, entry.filePath, entry.fixture, entry.uploader], [9010, file, 'Profile 109', 'User']);
	});

	test('a bulk download shows its progress, outlives leaving the page and gives equal names distinct files', async () => {
		for (const rid of [9001, 9002, 9003, 9004]) await selectRow(app, rid);
		await share.hold();
		await click(app, await button(app, 'Download selection'));
		await until(app, 'the bulk dialog', `!!document.querySelector('dialog[open][data-testid=bulk-dialog]')`);
		assert.match(
			await app.execute(`return ${text('[data-testid=bulk-dialog]')};`),
			/Do you want to download 4 fixture\(s\)\?/
		);
		await confirmDialog(app, 'Download all', 'bulk-dialog');
		await until(app, 'the progress', `${text('[data-testid=download-count]')} === '1 / 4'`);
		assert.equal(
			await app.execute(
				`return [...document.querySelectorAll('tr[data-rid] button[aria-label^=Download]')].every((b) => b.disabled);`
			),
			true
		);
		await app.screenshot('share-bulk-progress');

		await followNavLink(app, '/about');
		await followNavLink(app, '/gdtf-browser');
		// The list waits behind the download on the native side; the progress shows meanwhile.
		await until(app, 'the progress, still', `${text('[data-testid=download-count]')} === '1 / 4'`);
		await share.release();
		assert.equal(await untilToast(app, /^Download complete/, 30000), 'Download complete: 3 succeeded, 1 failed');
		await until(app, 'the panel to go', `!document.querySelector('[data-testid=download-progress]')`);
		await untilTable(app);

		const plain = path.join(gdtfDir, 'Acme_Lights_Beam_100_R1.gdtf');
		const twin = path.join(gdtfDir, 'Acme_Lights_Beam_100_R1_9002.gdtf');
		assert.equal((await readFile(plain)).subarray(22).toString(), '9001');
		assert.equal((await readFile(twin)).subarray(22).toString(), '9002');
		const entries = (await library()).fixtures.map((f) => [f.rid, f.filePath]);
		assert.deepEqual(entries, [
			[9010, path.join(gdtfDir, 'Beamworks_Profile_109_R1.gdtf')],
			[9001, plain],
			[9002, twin],
			[9004, path.join(gdtfDir, 'Zenith_Profile_103_R1.gdtf')]
		]);
		assert.equal(existsSync(path.join(gdtfDir, 'Lumen___Co_Spot_102_R3.gdtf')), false);
		assert.equal(await app.execute(`return !!document.querySelector('[data-testid=selection-bar]');`), false);

		// Downloading a listed revision again replaces its own file and entry, under its own name.
		await click(app, await css(app, 'tr[data-rid="9002"] button[aria-label^=Download]'));
		await confirmDialog(app, 'Download', 'download-dialog');
		await untilToast(app, 'GDTF downloaded: Beam 100');
		assert.deepEqual(
			(await library()).fixtures.map((f) => f.rid),
			[9010, 9001, 9002, 9004]
		);
		assert.equal((await library()).fixtures[2].filePath, twin);
	});

	test('a data folder that lost its structure: the download is refused with the readiness text', async () => {
		const settingsDir = path.join(root, 'QUARVINE_data', 'settings');
		await rename(settingsDir, `${settingsDir}.away`);
		try {
			await click(app, await css(app, 'tr[data-rid="9020"] button[aria-label^=Download]'));
			await confirmDialog(app, 'Download', 'download-dialog');
			assert.equal(
				await untilToast(app, /^Download unavailable/),
				"Download unavailable: La structure de répertoires n'existe pas — check data directory in settings."
			);
		} finally {
			await rename(`${settingsDir}.away`, settingsDir);
		}
	});

	test('Disconnect shows the form again, emptied; the saved account is kept', async () => {
		await closeToasts(app);
		await click(app, await button(app, 'Disconnect'));
		await until(app, 'the form', `!!document.querySelector('[data-testid=share-login]')`);
		assert.deepEqual(
			await app.execute(`return [document.querySelector('#email').value, document.querySelector('#password').value];`),
			['', '']
		);
		assert.equal(keyring.lookup(), 's3cret');
	});
});
