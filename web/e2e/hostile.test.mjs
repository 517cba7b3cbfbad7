// Hostile files a designer receives from others, in the real window: an MVR whose archive entries
// cannot be taken over is imported with every refused file named in its report; MVRs that expand on
// reading (nested symbols, a model of 64 MiB, groups nested 10,000 deep) import through the page with
// their parts sharing one shape, the model drawn as its placeholder with a notice, the groups collapsed;
// a fixture type's model too large to draw and a model shared by hundreds of objects that cannot be read
// give their placeholders with one notice each; a show of 25,000 equal boxes at one place and a fixture
// type whose references stack its cubes draw each stacked solid once; a mode switch on a fixture file
// replaced on disk without that mode changes nothing and says so; a technical file past its bounds opens
// cut, with the cuts named, and a show named with a NUL and 300 characters exports its PDF; a shows index
// whose entry points outside the shows folder lists it as damaged, and neither opens nor deletes that file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { storedZip } from './archives.mjs';
import { makeProfile, startApp } from './harness.mjs';
import {
	fixturesOfTypeMvr,
	largeFixtureModelMvr,
	largeModelMvr,
	longParagraphShow,
	manyPartsShow,
	manyPartsTypeMvr,
	modesGdtf,
	nestedGroupsMvr,
	nestedSymbolsMvr,
	sharedModelMvr
} from './hostileFiles.mjs';
import {
	button,
	click,
	closeToasts,
	dataFolder,
	dialogAnswered,
	importedModelsLoaded,
	open,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const engine = (app, body, ...args) => app.execute(`const sm = ${E}.engine(); ${body}`, ...args);
/** Once the editor has drawn the plan as it stands, for the screenshot. */
const frameDrawn = (app) =>
	app.executeAsync(
		`const done = arguments[0];
		${E}.engine().viewport.requestRender();
		requestAnimationFrame(() => requestAnimationFrame(() => done()));`
	);

/** A stored archive whose entry `name` declares itself deflated to `size` bytes. */
function declareLarge(zip, name, size) {
	const nameBytes = Buffer.from(name, 'utf8');
	for (let at = zip.indexOf(nameBytes); at >= 0; at = zip.indexOf(nameBytes, at + 1)) {
		// The name follows the fixed part of a local (30 bytes) or central (46 bytes) header.
		if (zip.readUInt32LE(at - 46) === 0x02014b50) {
			zip.writeUInt16LE(8, at - 46 + 10);
			zip.writeUInt32LE(size, at - 46 + 24);
		} else if (zip.readUInt32LE(at - 30) === 0x04034b50) {
			zip.writeUInt16LE(8, at - 30 + 8);
			zip.writeUInt32LE(size, at - 30 + 22);
		}
	}
	return zip;
}

const SCENE =
	'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
	'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
	'<Layer uuid="00000000-0000-4000-9000-000000000001" name="Stage"><ChildList>' +
	'<Fixture uuid="00000000-0000-4000-8000-000000000001" name="Spot 1"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,6000}</Matrix>' +
	'<GDTFSpec>Huge@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode></Fixture>' +
	'<SceneObject uuid="00000000-0000-4000-8000-000000000002" name="Set"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>' +
	'<Geometries><Geometry3D fileName="set.glb"/></Geometries></SceneObject>' +
	'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';

describe('hostile archives', () => {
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

	test('an MVR import names each GDTF and model file it refused, and why', async () => {
		const data = path.join(profile.home, 'QUARVINE_data');
		const dirs = { gdtfOutputDir: path.join(data, 'gdtf'), modelsOutputDir: path.join(data, '3d files', 'mvr') };
		for (const d of Object.values(dirs)) await mkdir(d, { recursive: true });
		assert.equal((await app.invoke('allow_data_folder', { rootPath: profile.home })).ok, true);
		// 3.9 GB declared in a few bytes: past every entry limit, so neither file is read.
		const zip = storedZip([
			{ name: 'GeneralSceneDescription.xml', data: Buffer.from(SCENE) },
			{ name: 'Huge@Spot.gdtf', data: Buffer.from('PK-not-really') },
			{ name: 'set.glb', data: Buffer.from('glTF-not-really') }
		]);
		declareLarge(zip, 'Huge@Spot.gdtf', 0xf0000000);
		declareLarge(zip, 'set.glb', 0xf0000000);
		const file = path.join(data, 'refused.mvr');
		await writeFile(file, zip);
		const result = await app.executeAsync(
			`const [args, done] = arguments;
			const internals = window.__QUARVINE_INTERNALS__;
			const id = internals.transformCallback(() => {});
			internals.invoke('import_mvr', { ...args, onProgress: '__CHANNEL__:' + id })
			  .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
			{ filePath: file, ...dirs }
		);
		assert.equal(result.ok, true, JSON.stringify(result));
		assert.equal(result.value.success, true);
		const refused = result.value.warnings.filter((w) => / file refused: /.test(w));
		assert.equal(refused.length, 2, JSON.stringify(result.value.warnings));
		assert.match(refused[0], /^GDTF file refused: Huge@Spot\.gdtf: .+/);
		assert.match(refused[1], /^Model file refused: set\.glb: .+/);
	});

	test('MVRs that expand on reading import through the page: parts share one shape, a huge model is a placeholder, deep groups collapse', async () => {
		const root = await dataFolder(app, profile, 'expanding');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		const importFile = async (name, bytes) => {
			const file = path.join(profile.root, `${name}.mvr`);
			await writeFile(file, bytes);
			await open(app, '/shows');
			await profile.setDialogAnswers({ open: [file] });
			await click(app, await button(app, 'Import MVR'));
			await until(app, 'the editor page', `location.pathname.startsWith('/shows/')`, 60000);
			await until(app, `the plan of ${name}`, editorReady, 300000);
		};

		// Five scene objects, each a symbol placing 10^5 boxes: each instance is one node drawing the
		// definition's first 10,000 placements, and the notice names the definition cut.
		await importFile('symbols', nestedSymbolsMvr());
		await untilToast(app, /^MVR imported — /, 60000);
		await untilToast(app, /symbols placing more than 10,000 parts \(the first drawn\): "Level 5"/, 60000);
		const drawn = await until(
			app,
			'every symbol drawn',
			`(() => {
				const sm = ${E}.engine();
				const objects = [];
				sm.traverse((n) => n.type === 'MVRSceneObject' && objects.push(n));
				const symbols = objects.flatMap((o) => o.children.filter((c) => c.userData.isSymbolInstance));
				if (symbols.length === 0 || symbols.some((s) => s.userData.symbolDrawn !== true)) return null;
				const meshes = symbols.flatMap((s) => s.children);
				let nodes = 0;
				for (const o of objects) o.traverse(() => void nodes++);
				return {
					objects: objects.length,
					symbols: symbols.length,
					nodes,
					instanced: meshes.every((m) => m.isInstancedMesh),
					placements: [...new Set(meshes.map((m) => m.count))],
					geometries: new Set(meshes.map((m) => m.geometry)).size,
					buffers: new Set(meshes.map((m) => m.instanceMatrix)).size
				};
			})()`,
			120000
		);
		assert.deepEqual(drawn, {
			objects: 5,
			symbols: 5,
			nodes: 15,
			instanced: true,
			placements: [10000],
			geometries: 1,
			buffers: 1
		});
		await frameDrawn(app);
		await app.screenshot('hostile-nested-symbols');
		await closeToasts(app);

		await importFile('huge-model', largeModelMvr());
		await untilToast(
			app,
			/^Object model .*venue.* is too large to draw \(64 MB, the limit is 16 MB\): a placeholder stands in its place$/,
			120000
		);
		const venue = await engine(
			app,
			`const o = sm.getObjectByName('Venue model'); return o && o.children.map((c) => !!c.userData.isPlaceholder);`
		);
		assert.deepEqual(venue, [true]);
		await app.screenshot('hostile-huge-model');
		await closeToasts(app);

		await importFile('deep-groups', nestedGroupsMvr(10000));
		await untilToast(app, /^MVR imported — 1 fixtures, 1 layers$/, 60000);
		const spot = await engine(
			app,
			`const f = sm.getObjectByName('Deep spot'); const p = new f.position.constructor(); f.getWorldPosition(p);
			return { parent: f.parent.type, x: +p.x.toFixed(6), groups: (() => { let n = 0; sm.traverse((o) => o.type === 'MVRGroupObject' && n++); return n; })() };`
		);
		// Each of the 10,000 groups moved its content one millimetre along x.
		assert.deepEqual(spot, { parent: 'MVRLayer', x: 10, groups: 0 });
		await closeToasts(app);
	});

	/** Imports `bytes` as `name`.mvr through the shows list, as a designer does, and waits for the plan. */
	async function importThroughPage(name, bytes) {
		const file = path.join(profile.root, `${name}.mvr`);
		await writeFile(file, bytes);
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [file] });
		await click(app, await button(app, 'Import MVR'));
		await until(app, 'the editor page', `location.pathname.startsWith('/shows/')`, 60000);
		await until(app, `the plan of ${name}`, `${editorReady} && ${importedModelsLoaded}`, 300000);
	}

	test('a fixture model too large to draw, and a model hundreds of objects share that cannot be read: placeholders, one notice each', async () => {
		const root = await dataFolder(app, profile, 'models');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });

		// 17 MB declared by the model entry of the fixture file: never read, the type's placeholder stands in.
		await importThroughPage('huge-fixture-model', largeFixtureModelMvr(17 * 1024 * 1024));
		await untilToast(
			app,
			'Fixture model models/3ds/Body.3ds of Crafted@Huge.gdtf is too large to draw (17 MB, the limit is 16 MB): a placeholder stands in its place',
			120000
		);
		const spot = await engine(
			app,
			`const f = sm.getObjectByName('Huge spot'); const m = f.children.find((c) => c.userData.isGDTFFixture);
			return { placeholder: m?.userData.onlyPlaceholderGeometry, meshes: (() => { let n = 0; m?.traverse((o) => o.isMesh && n++); return n; })() };`
		);
		assert.deepEqual(spot, { placeholder: true, meshes: 1 });
		await app.screenshot('hostile-huge-fixture-model');
		await closeToasts(app);

		// The archive's entry is damaged, so the model file is not there: one notice, the red box on every object.
		await importThroughPage('damaged-shared-model', sharedModelMvr(300));
		await untilToast(app, /^Object model failed to load: .*damaged\.obj$/, 60000);
		const pieces = await engine(
			app,
			`let objects = 0, boxes = 0; sm.traverse((o) => { if (o.type === 'MVRSceneObject') objects++; if (o.userData.isPlaceholder) boxes++; });
			return { objects, boxes, notices: (globalThis.__quarvineToastLog || []).filter((t) => t.startsWith('Object model failed')).length };`
		);
		assert.deepEqual(pieces, { objects: 300, boxes: 300, notices: 0 });
		await closeToasts(app);
	});

	test('solids stacked at one place draw once: a show of 25,000 equal boxes, an MVR of 2,000 fixtures of a 20,000-part type', async () => {
		const root = await dataFolder(app, profile, 'stacked');
		await useSettings(app, { dataDirectory: root });
		const shows = path.join(root, 'QUARVINE_data', 'shows');
		const jsonUrl = path.join(shows, 'json', 'boxes.json');
		await mkdir(path.dirname(jsonUrl), { recursive: true });
		await writeFile(jsonUrl, manyPartsShow(25000));
		const at = '2026-01-01T00:00:00.000Z';
		const entry = {
			id: 'boxes',
			name: 'Boxes',
			description: '',
			created: at,
			modified: at,
			jsonUrl,
			provider: 'QUARVINE'
		};
		await writeFile(path.join(shows, 'shows-index.json'), JSON.stringify({ shows: [entry], lastUpdate: 0 }));
		await open(app, '/shows');
		await open(app, '/shows/boxes');
		// Each of the 25,000 boxes drew all of its pixels 25,000 times a frame: minutes under software GL.
		await until(app, 'the show of 25,000 boxes', editorReady, 60000);
		const boxes = await engine(
			app,
			`const o = sm.getObjectByName('Parts'); let meshes = 0; o.traverse((n) => n.isMesh && meshes++);
			return { parts: o.children.filter((c) => c.userData.isGeometryPart).length, meshes };`
		);
		assert.deepEqual(boxes, { parts: 25000, meshes: 1 });
		await app.screenshot('hostile-stacked-parts');

		// The type's references stack its thousands of cubes at 46 places; nine fixtures fit the plan's bound.
		await importThroughPage('stacked-type', manyPartsTypeMvr(2000));
		await untilToast(app, /1991 fixture models past the bound of 200,000 a plan \(left out\)/, 60000);
		const fixtures = await engine(
			app,
			`const models = [];
			sm.traverse((n) => n.userData.isGDTFFixture && models.push(n));
			const meshes = models.map((m) => m.children.filter((c) => c.isMesh));
			return { models: models.length, meshes: [...new Set(meshes.map((l) => l.length))],
				cubes: [...new Set(meshes.flat().map((m) => m.geometry.attributes.position.count / 24))] };`
		);
		assert.deepEqual(fixtures.models, 9);
		assert.deepEqual(fixtures.meshes, [1]);
		assert.ok(fixtures.cubes.length === 1 && fixtures.cubes[0] <= 46, JSON.stringify(fixtures));
		await frameDrawn(app);
		await app.screenshot('hostile-stacked-type');
		await closeToasts(app);
	});

	test('a mode switch on a fixture file replaced on disk without that mode changes nothing and says so', async () => {
		const root = await dataFolder(app, profile, 'modes');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		const spec = 'Crafted@Modes.gdtf';
		await importThroughPage('modes', fixturesOfTypeMvr(spec, modesGdtf(['Standard', 'Wide']), 'Standard'));
		await closeToasts(app).catch(() => {});
		await app.execute(`${E}.editor.drawers.toggleDrawer('fixture-types');`);
		const select = `[data-testid=fixture-type-card][data-spec="${spec}"] [data-testid=fixture-type-mode]`;
		await until(app, 'the mode choice', `document.querySelector(${JSON.stringify(select)})?.options.length === 2`);
		const state = () =>
			engine(
				app,
				`return sm.patchManager.getAllFixtures().map((f) => [f.gdtfMode, f.children.find((c) => c.userData.isGDTFFixture)?.uuid]);`
			);
		const before = await state();
		// Another program writes the file anew, without the mode "Wide".
		await writeFile(path.join(root, 'QUARVINE_data', 'fixture library', 'gdtf-files', spec), modesGdtf(['Standard']));
		await app.execute(
			`const s = document.querySelector(arguments[0]); s.value = 'Wide'; s.dispatchEvent(new Event('change', { bubbles: true }));`,
			select
		);
		await untilToast(app, `Mode "Wide" is no longer in "${spec}" — nothing was changed.`, 60000);
		assert.deepEqual(await state(), before);
		assert.equal(before.length, 2);
		await app.screenshot('hostile-mode-gone');
		await closeToasts(app);
	});

	test('a technical file past its bounds opens cut, naming the cuts; a show named with a NUL and 300 characters exports its PDF', async () => {
		const root = await dataFolder(app, profile, 'techfile');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		const data = path.join(root, 'QUARVINE_data');
		// 210 pages; the first holds a text block of 600 paragraphs, the first of them 1,200 runs bold and plain in turn.
		const show = JSON.parse(longParagraphShow(1200, { bold: true }));
		const block = show.technicalFile.pages[0].blocks[0];
		for (let i = 0; i < 599; i++)
			block.config.paragraphs.push({ runs: [{ text: `Line ${i + 2}` }], fontSize: 'normal', align: 'left' });
		for (let i = 1; i < 210; i++) show.technicalFile.pages.push({ id: `p${i + 1}`, blocks: [] });
		const jsonUrl = path.join(data, 'shows', 'json', 'crafted.json');
		await writeFile(jsonUrl, JSON.stringify(show));
		const name = `Tour\u0000 ${'é'.repeat(300)}`;
		const at = '2026-01-01T00:00:00.000Z';
		await writeFile(
			path.join(data, 'shows', 'shows-index.json'),
			JSON.stringify({
				shows: [{ id: 'crafted', name, description: '', created: at, modified: at, jsonUrl, provider: 'QUARVINE' }]
			})
		);
		await open(app, '/shows');
		await app.navigate('quarvine://localhost/shows/crafted');
		await until(app, 'the editor', editorReady, 120000);
		await untilToast(
			app,
			'Show restored with 3 problems: technical file: 10 pages past the first 200 left out; ' +
				'technical file: 100 paragraphs left out (at most 500 in a text block, 1,000 runs a block, 2,000 a page); ' +
				'technical file: 700 text runs left out (at most 500 in a paragraph, 1,000 in a block, 2,000 on a page)',
			60000
		);
		await closeToasts(app);
		await app.execute(`${E}.editor.drawers.toggleDrawer('technical-file');`);
		await until(app, 'the 200 pages drawn', `document.querySelectorAll('[data-page-number]').length === 200`, 120000);
		const kept = await app.execute(
			`const p = document.querySelector('[data-page-number="1"] [data-text-area]'); return [p.querySelectorAll('p').length, p.querySelectorAll('p:first-child span').length];`
		);
		assert.deepEqual(kept, [500, 500]);
		await app.screenshot('hostile-techfile-cut');

		const day = new Date();
		const pad = (n) => String(n).padStart(2, '0');
		// The NUL left out, the blank a hyphen, and the name cut to 150 bytes: 'tour-' and 72 two-byte letters.
		const pdfName = `tour-${'é'.repeat(72)}-${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}.pdf`;
		await click(app, await button(app, 'Export PDF'));
		assert.equal(await untilToast(app, /^PDF (exported|export failed)/, 300000), `PDF exported — ${pdfName}`);
		const pdf = path.join(data, 'exports', pdfName);
		assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Pages:\s+200$/m);
		await closeToasts(app);
	});

	test('an index entry pointing outside the shows folder is damaged: not opened, and Delete removes no file', async () => {
		const root = await dataFolder(app, profile, 'plots');
		await useSettings(app, { dataDirectory: root });
		const victim = path.join(profile.home, 'Documents', 'thesis.json');
		await mkdir(path.dirname(victim), { recursive: true });
		await writeFile(victim, '{"objects": []}');
		const indexFile = path.join(root, 'QUARVINE_data', 'shows', 'shows-index.json');
		const entry = (id, name, jsonUrl) => ({
			id,
			name,
			description: '',
			created: '2026-01-01T00:00:00.000Z',
			modified: '2026-01-01T00:00:00.000Z',
			jsonUrl,
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		});
		await writeFile(indexFile, JSON.stringify({ shows: [entry('bad', 'Borrowed', victim)] }));
		await open(app, '/shows');
		await until(app, 'the damaged mark', `!!document.querySelector('[data-testid=show-damaged]')`);
		await app.screenshot('shows-damaged-entry');

		await open(app, '/shows/bad');
		await until(app, 'the refusal', `document.body.innerText.includes('lies outside the shows folder')`);
		await app.screenshot('editor-damaged-entry');

		await open(app, '/shows');
		await until(app, 'the table', `document.querySelectorAll('tr[data-show-id]').length === 1`);
		await profile.setDialogAnswers({ confirm: [true] });
		await click(app, await button(app, 'Delete'));
		await dialogAnswered(app, profile, 'confirm', 1);
		await until(app, 'the empty state', `!!document.querySelector('[data-testid=empty-state]')`);
		assert.equal(existsSync(victim), true);
		assert.equal(await readFile(victim, 'utf8'), '{"objects": []}');
		// A page script asking the file plugin for that file is refused: it is outside the data folder.
		assert.deepEqual(await app.invoke('plugin:fs|remove', { path: victim, options: {} }), {
			ok: false,
			error: `forbidden path: ${victim}`
		});
		assert.equal(existsSync(victim), true);
	});
});
