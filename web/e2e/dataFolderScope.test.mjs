// The user's files and the data folder in the real window. A page script that names a file of the home
// folder outside the data folder, through any native command that takes a path, is refused and nothing
// is read, written, copied or made; the same commands work on the data folder and on what the designer
// picked in a dialog. Two application windows (two processes) on one data folder, each saving 20
// templates at once, keep all 40.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { storedZip } from './archives.mjs';
import { makeProfile, startApp } from './harness.mjs';
import { gdtfDescription } from './hostileFiles.mjs';
import { sceneXml } from './syntheticMvr.mjs';
import { callInPage } from './testPages.mjs';
import { ORIGIN, dataFolder, open, until, useSettings } from './ui.mjs';

/** Every file below `dir` with its size and content, leaving out the web view's own folders. */
async function tree(dir, skip) {
	const out = {};
	const walk = async (at) => {
		for (const entry of await readdir(at, { withFileTypes: true })) {
			const full = path.join(at, entry.name);
			if (skip.some((s) => full === s || full.startsWith(`${s}/`))) continue;
			if (entry.isDirectory()) {
				out[path.relative(dir, full)] = '<folder>';
				await walk(full);
			} else out[path.relative(dir, full)] = (await readFile(full)).toString('base64');
		}
	};
	await walk(dir);
	return out;
}

const answerText = (r) => (r.ok ? JSON.stringify(r.value) : String(r.error));

/** A command with a channel argument, called from the page. */
function invokeWithChannel(app, cmd, args) {
	return app.executeAsync(
		`const [cmd, args, done] = arguments;
		 const I = window.__QUARVINE_INTERNALS__;
		 const id = I.transformCallback(() => {});
		 I.invoke(cmd, { ...args, onProgress: '__CHANNEL__:' + id })
		   .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
		cmd,
		args
	);
}

describe('native commands and the user’s files', () => {
	let profile;
	let app;
	let root;
	let data;
	const home = {};

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		root = await dataFolder(app, profile, 'plots');
		data = path.join(root, 'QUARVINE_data');
		await useSettings(app, { dataDirectory: root });
		await open(app, '/shows');
		const spot = storedZip([{ name: 'description.xml', data: Buffer.from(gdtfDescription('Spot', '')) }]);
		home.secret = path.join(profile.home, '.ssh', 'id_ed25519');
		home.model = path.join(profile.home, 'models', 'chair.glb');
		home.gdtf = path.join(profile.home, 'Downloads', 'Crafted@Spot.gdtf');
		home.mvr = path.join(profile.home, 'Downloads', 'rig.mvr');
		home.export = path.join(profile.home, 'Desktop', 'rig-export.mvr');
		for (const f of [home.secret, home.model, home.gdtf, home.export])
			await mkdir(path.dirname(f), { recursive: true });
		await writeFile(home.secret, 'PRIVATE KEY');
		await writeFile(path.join(profile.home, '.bashrc'), '# mine');
		await writeFile(home.model, 'glTF-binary stand-in');
		await writeFile(home.gdtf, spot);
		await writeFile(
			home.mvr,
			storedZip([
				{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(2, ['Crafted@Spot.gdtf'])) },
				{ name: 'Crafted@Spot.gdtf', data: spot }
			])
		);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('a page script naming a file outside the data folder is refused, and nothing is read, written or copied', async () => {
		const h = profile.home;
		const show = JSON.stringify({ name: 'S', objects: [] });
		const cases = [
			['read_show_index', { indexPath: home.secret }],
			['write_show_index', { indexPath: path.join(h, '.bashrc'), content: 'x' }],
			['write_show_index', { indexPath: path.join(h, '.config', 'autostart', 'x.desktop'), content: 'x' }],
			['check_file_exists', { path: home.secret }],
			['read_user_library', { path: path.join(h, 'evil', 'QUARVINE_data', 'scene library', 's.json') }],
			[
				'write_user_library',
				{ path: path.join(h, 'evil', 'QUARVINE_data', 'fixture library', 'u.json'), content: '{}' }
			],
			['read_settings_file', { path: path.join(h, 'evil', 'QUARVINE_data', 'settings', 'a.json') }],
			['write_settings_file', { path: path.join(h, 'evil', 'QUARVINE_data', 'settings', 'a.json'), content: '{}' }],
			['read_cached_mesh', { dataDir: root, sourcePath: home.secret, cacheKey: 'k' }],
			['write_cached_mesh', { dataDir: h, sourcePath: path.join(data, 'shows'), cacheKey: 'k', data: [1] }],
			['copy_3d_asset', { sourcePath: home.secret, dataDir: root }],
			['copy_3d_asset', { sourcePath: home.model, dataDir: root }],
			['parse_gdtf_file', { path: home.gdtf }],
			['read_gdtf_file', { gdtfPath: home.gdtf, filePath: 'description.xml' }],
			['extract_gdtf_resources', { path: home.gdtf }],
			['resolve_gdtf_specs', { dir: path.dirname(home.gdtf), specs: ['Crafted@Spot.gdtf'] }],
			['check_data_directory_structure', { rootPath: h }],
			['create_data_directory_structure', { rootPath: path.join(h, '.config') }],
			['export_mvr', { showJson: show, outputPath: home.export, filesToEmbed: [] }],
			['gdtf_download_file', { rid: 7, outputPath: path.join(h, '.bashrc') }]
		];
		const webView = [path.join(h, '.local', 'share', 'com.talvo.quarv'), path.join(h, '.cache')];
		const before = await tree(h, webView);
		for (const [cmd, args] of cases) {
			const r = await app.invoke(cmd, args);
			const text = answerText(r);
			assert.match(text, /forbidden path: /, `${cmd} ${JSON.stringify(args)}: ${text}`);
			assert.ok(!text.includes('PRIVATE KEY'), cmd);
		}
		for (const args of [{ filePath: home.mvr }, { filePath: path.join(data, 'x.mvr'), modelsOutputDir: h }]) {
			const r = await invokeWithChannel(app, 'import_mvr', args);
			assert.equal(r.ok, true, JSON.stringify(r));
			assert.match(r.value.error, /^Cannot (read file|extract files): forbidden path: /);
		}
		assert.deepEqual(await tree(h, webView), before);
	});

	test('the same commands work on the data folder and on what the designer picked', async () => {
		const index = path.join(data, 'shows', 'shows-index.json');
		assert.deepEqual(await app.invoke('write_show_index', { indexPath: index, content: '{"shows":[]}' }), {
			ok: true,
			value: null
		});
		assert.deepEqual(await app.invoke('read_show_index', { indexPath: index }), { ok: true, value: '{"shows":[]}' });
		assert.deepEqual((await app.invoke('check_file_exists', { path: index })).value, { exists: true });
		const library = path.join(data, 'scene library', 'scene-library-index.json');
		assert.equal((await app.invoke('write_user_library', { path: library, content: '{}' })).value.success, true);
		assert.equal((await app.invoke('read_user_library', { path: library })).value.content, '{}');

		// Picked in the open dialog: the model, the fixture file and the MVR become readable.
		await profile.setDialogAnswers({ open: [home.model, home.gdtf, home.mvr], save: [home.export] });
		for (const picked of [home.model, home.gdtf, home.mvr])
			assert.deepEqual(await app.invoke('plugin:dialog|open', { options: {} }), { ok: true, value: picked });
		const copied = await app.invoke('copy_3d_asset', { sourcePath: home.model, dataDir: root });
		assert.equal(copied.value?.success, true, JSON.stringify(copied));
		assert.equal(
			await readFile(path.join(data, '3d files', copied.value.relative_path), 'utf8'),
			'glTF-binary stand-in'
		);
		const parsed = await app.invoke('parse_gdtf_file', { path: home.gdtf });
		assert.equal(parsed.value?.success, true, JSON.stringify(parsed));
		const imported = await invokeWithChannel(app, 'import_mvr', {
			filePath: home.mvr,
			gdtfOutputDir: path.join(data, 'fixture library', 'gdtf-files'),
			modelsOutputDir: path.join(data, '3d files', 'rig')
		});
		assert.equal(imported.value?.success, true, JSON.stringify(imported));
		assert.equal(imported.value.fixtureCount, 2);
		assert.ok(existsSync(path.join(data, 'fixture library', 'gdtf-files', 'Crafted@Spot.gdtf')));
		// Chosen in the save dialog: the export may write there.
		assert.deepEqual(await app.invoke('plugin:dialog|save', { options: {} }), { ok: true, value: home.export });
		const exported = await app.invoke('export_mvr', {
			showJson: JSON.stringify({ name: 'S', objects: [] }),
			outputPath: home.export,
			filesToEmbed: []
		});
		assert.equal(exported.value?.success, true, JSON.stringify(exported));
		assert.ok((await stat(home.export)).size > 0);
		// A pick admits that file, not its folder's other files.
		assert.match(
			answerText(await app.invoke('check_file_exists', { path: path.dirname(home.model) })),
			/forbidden path: /
		);
	});

	describe('two windows on one data folder', () => {
		let other;
		let otherApp;
		const page = `${ORIGIN}/e2e/scene-templates`;
		const ready = `!!window.__quarvineTemplates`;

		before(async () => {
			other = await makeProfile();
			otherApp = await startApp(other);
			for (const a of [app, otherApp]) {
				await useSettings(a, { dataDirectory: root });
				await a.navigate(page);
				await a.waitForPage(30000, '/e2e/scene-templates');
				await until(a, 'the templates page', ready, 30000);
			}
		});
		after(async () => {
			await otherApp?.quit();
			await other?.remove();
		});

		test('saving 20 templates each at once keeps all 40', async () => {
			const names = (who) => Array.from({ length: 20 }, (_, i) => `${who} ${i + 1}`);
			const save = (a, who) => callInPage(a, `(names) => window.__quarvineTemplates.saveAtOnce(names)`, names(who));
			const [mine, theirs] = await Promise.all([save(app, 'Left'), save(otherApp, 'Right')]);
			for (const result of [...mine, ...theirs]) assert.deepEqual(result, { success: true });
			const stored = JSON.parse(await readFile(path.join(data, 'scene library', 'scene-library-index.json'), 'utf8'));
			const kept = [...stored.layerTemplates, ...stored.tableSetupTemplates].map((t) => t.name).sort();
			assert.deepEqual(kept, [...names('Left'), ...names('Right')].sort());
			assert.deepEqual((await callInPage(otherApp, `() => window.__quarvineTemplates.names()`)).sort(), kept);
			await otherApp.screenshot('two-windows-templates');
		});
	});
});
