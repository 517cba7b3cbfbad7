// Show files in the real window with the real file plugin: a plan built through the engine is saved,
// the application is closed and started again, and the file restores to the same text. Damaged files
// (a cut-off end, a bad label configuration, matrices that are not numbers) restore what they can and
// say what they could not.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import { openTestPage, until } from './testPages.mjs';

const T = 'window.__quarvineShows';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const READY = `!!${T} && !!${T}.sm`;

/** The fields a save makes anew each time: the time of the save and the snapshot's ids and time. */
function withoutRegenerated(text) {
	const doc = JSON.parse(text);
	doc.modifiedAt = '<save time>';
	doc.lastViewState.id = '<snapshot>';
	doc.lastViewState.createdAt = 0;
	doc.lastViewState.camera.id = '<snapshot camera>';
	return JSON.stringify(doc, null, 2);
}

async function call(app, expression, ...args) {
	const r = await app.executeAsync(
		`const done = arguments[arguments.length - 1];
		 const args = Array.prototype.slice.call(arguments, 0, -1);
		 Promise.resolve().then(() => (${expression})(...args)).then(
		   (value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.stack || e) }));`,
		...args
	);
	if (!r.ok) throw new Error(r.error);
	return r.value;
}

const status = (app) =>
	until(app, 'the status line', `document.querySelector('[data-testid=show-status]')?.textContent.trim()`);

describe('show files in the window', () => {
	let profile;
	let app;
	let showsJson;
	let savedText;

	before(async () => {
		profile = await makeProfile();
		showsJson = path.join(profile.home, 'data', 'QUARVINE_data', 'shows', 'json');
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('a plan saved, the application restarted, restores to the same text', async () => {
		app = await startApp(profile);
		await openTestPage(app, profile, 'show-files', READY);
		await app.execute(`${T}.build();`);
		const file = path.join(showsJson, 'sample.json');
		assert.equal(await call(app, `(p) => ${T}.saveAs(p)`, file), true);
		savedText = await readFile(file, 'utf8');
		assert.equal(withoutRegenerated(savedText), withoutRegenerated(await app.execute(`return ${T}.text();`)));
		assert.ok(!savedText.endsWith('\n'));
		const built = await status(app);
		assert.match(built, /^\d+ plan objects? · sample\.json$/);
		await app.screenshot('show-files-built');

		await app.closeWindow();
		assert.equal(await app.exitCode(), 0);
		await app.quit();

		app = await startApp(profile);
		await openTestPage(app, profile, 'show-files', READY);
		const opened = await call(app, `(p) => ${T}.openFile(p)`, file);
		assert.equal(opened.loaded, true);
		assert.deepEqual(opened.problems, []);
		assert.equal(withoutRegenerated(opened.text), withoutRegenerated(savedText));
		assert.equal(await status(app), built);
		await app.screenshot('show-files-restored');
	});

	const damaged = [
		[
			'a truncated end',
			'cut',
			(text) => text.slice(0, Math.floor(text.length * 0.45)),
			(r, doc) => {
				assert.match(r.problems[0], /^the file ends early/);
				assert.ok(JSON.parse(r.text).objects.length > 0);
				assert.ok(JSON.parse(r.text).objects.length < doc.objects.length);
			}
		],
		[
			'a bad labelConfig',
			'labels',
			(text) => JSON.stringify({ ...JSON.parse(text), labelConfig: { enabled: true, slots: 'top' } }, null, 2),
			(r, doc) => {
				assert.deepEqual(r.problems, ['label configuration (the default one is used)']);
				const next = JSON.parse(r.text);
				assert.deepEqual(next.objects, doc.objects);
				assert.deepEqual(next.views, doc.views);
				assert.deepEqual(next.technicalFile, doc.technicalFile);
				// Recalling the last view gives back the label setup it was saved with.
				assert.deepEqual(next.labelConfig, doc.lastViewState.labels);
			}
		],
		[
			'NaN matrices',
			'nan',
			(text) => {
				const doc = JSON.parse(text);
				doc.objects[3].position = [NaN, 'NaN', 1];
				doc.objects[5].rotation = [null, 0, 0, 'XYZ'];
				return JSON.stringify(doc, null, 2);
			},
			(r, doc) => {
				assert.deepEqual(r.problems, [
					`transform of "${doc.objects[3].name}" (identity values used)`,
					`transform of "${doc.objects[5].name}" (identity values used)`
				]);
				const next = JSON.parse(r.text);
				assert.equal(next.objects.length, doc.objects.length);
				// A rigged object is placed from its rigging record once everything is in: the spot hangs from
				// its truss (its parent here) where the record says, whatever its damaged matrix held.
				const rig = doc.objects[3].rigging;
				const expected = rig ? [rig.localPosition.x, rig.localPosition.y, rig.localPosition.z] : [0, 0, 1];
				assert.deepEqual(
					next.objects[3].position.map((v) => +v.toFixed(9)),
					expected
				);
				assert.deepEqual(next.objects[5].rotation, [0, 0, 0, 'XYZ']);
			}
		]
	];

	test('a show file is read as it stands on disk, and one that cannot be read says why', async () => {
		const named = (name) => {
			const doc = JSON.parse(savedText);
			doc.objects[0].name = name;
			return JSON.stringify(doc, null, 2);
		};
		// The same path written again between two reads: the second read sees the second text.
		const again = path.join(showsJson, 'again.json');
		for (const name of ['First text', 'Second text — ü']) {
			await writeFile(again, named(name));
			const r = await call(app, `(p) => ${T}.openFile(p)`, again);
			assert.equal(r.loaded, true);
			assert.equal(JSON.parse(r.text).objects[0].name, name);
		}
		const unreadable = [
			[
				'bytes that are not UTF-8',
				path.join(showsJson, 'latin1.json'),
				Buffer.from('{"name":"Caf\xe9"}', 'latin1'),
				/valid UTF-8/
			],
			[
				'a file outside the data folder',
				path.join(profile.home, 'elsewhere.json'),
				Buffer.from(savedText),
				/forbidden path/
			],
			['a missing file', path.join(showsJson, 'missing.json'), null, /No such file/]
		];
		for (const [what, file, bytes, reason] of unreadable) {
			if (bytes) await writeFile(file, bytes);
			const r = await call(app, `(p) => ${T}.openFile(p)`, file);
			assert.equal(r.loaded, false, what);
			assert.match(r.error, /^loadFromJSON failed: /, what);
			assert.match(r.error, reason, what);
		}
	});

	for (const [what, name, damage, check] of damaged) {
		test(`a show file with ${what} restores what it can and says what it could not`, async () => {
			const file = path.join(showsJson, `${name}.json`);
			const text = damage(savedText);
			await writeFile(file, text);
			const r = await call(app, `(p) => ${T}.openFile(p)`, file);
			assert.equal(r.loaded, true);
			check(r, JSON.parse(savedText));
			const shown = await until(
				app,
				'the warning',
				`[...document.querySelectorAll('body *')].map((e) => (e.childElementCount === 0 ? e.textContent.trim() : ''))
				   .find((t) => t.startsWith('Show restored with'))`
			);
			assert.match(shown, /^Show restored with \d+ problems?: /);
			assert.match(await status(app), / · restored with \d+ problems?$/);
			await sleep(1000); // the notification fades in
			await app.screenshot(`show-files-damaged-${name}`);

			// The next save keeps the damaged original beside the file before replacing it.
			assert.equal(await call(app, `() => ${T}.save()`), true);
			const copies = (await readdir(showsJson)).filter((f) => f.startsWith(`${name}.damaged-`));
			assert.equal(copies.length, 1);
			assert.equal(await readFile(path.join(showsJson, copies[0]), 'utf8'), text);
			assert.ok(existsSync(file));
		});
	}
});
