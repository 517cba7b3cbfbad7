// The MVR round trip in the real window, compared element by element and file by file: every MVR
// file of ../shared/testdata/mvr/ and a synthetic scene holding every element kind MVR 1.6 gives its
// objects are imported through the shows list, saved, read back after a restart and exported from the
// File menu. The export validates against mvr.xsd, its XML differs from the original only in what
// KNOWN_DIFFERENCES lists with its reason, its archive holds every file the scene names that the
// original carried (the export's notice names the others), and imported again in a fresh profile it
// draws every model and fixture type the original drew. The comparison is printed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { everyElementScene, lossesMvr } from './fullMvr.mjs';
import { compareArchiveFiles, compareScenes, formatDiffs } from './mvrCompare.mjs';
import { gltfParts, modelFiles } from './modelFiles.mjs';
import { storedZip } from './syntheticMvr.mjs';
import {
	button,
	click,
	css,
	dataFolder,
	element,
	open,
	painted,
	settleScaleCheck,
	startOnShowsList,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const SHARED_MVR = path.resolve(ROOT, '../shared/testdata/mvr');
const XSD = path.resolve(ROOT, '../shared/standards/mvr.xsd');
const sharedFiles = existsSync(SHARED_MVR)
	? readdirSync(SHARED_MVR)
			.filter((f) => /\.mvr$/i.test(f))
			.sort()
	: [];

const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;

// What an export may differ in from the file it came from, each with its reason.
const parentOf = (d) => d.path.split('/').pop().split(' ')[0];
const KNOWN_DIFFERENCES = [
	{
		reason: 'the export names its own MVR version and provider',
		match: (d) => d.kind === 'attribute' && d.element === 'GeneralSceneDescription'
	},
	{
		reason: 'MVR 1.6 defines no GDTFSpec or GDTFMode in a Layer or a Geometry3D (named in the import report)',
		match: (d) =>
			d.kind === 'missing' &&
			['GDTFSpec', 'GDTFMode'].includes(d.element) &&
			['Layer', 'Geometry3D'].includes(parentOf(d))
	},
	{
		reason: 'an empty element is written as absent, which means the same (no fixture type, no children)',
		match: (d) => d.kind === 'missing' && ['GDTFSpec', 'GDTFMode', 'ChildList'].includes(d.element) && d.value === ''
	},
	{
		reason: 'written with the value its absence means (ids 0 or empty, no DMX inversion)',
		match: (d) =>
			d.kind === 'added' &&
			((['FixtureIDNumeric'].includes(d.element) && d.value === '0') ||
				(['FixtureID'].includes(d.element) && d.value === '') ||
				(['DMXInvertPan', 'DMXInvertTilt'].includes(d.element) && d.value === 'false'))
	},
	{
		reason: 'the schema requires Geometries on every scene object (empty when it has none)',
		match: (d) => d.kind === 'added' && d.element === 'Geometries' && d.value === ''
	}
];

/** How often each kind of difference occurs: "missing GDTFSpec in Geometry3D", by kind, element and parent. */
function tally(diffs) {
	const counts = new Map();
	for (const d of diffs) {
		const what =
			d.kind === 'attribute'
				? `attribute ${d.detail.split(':')[0]} of ${d.element}`
				: `${d.kind} ${d.element} in ${parentOf(d)}`;
		counts.set(what, (counts.get(what) ?? 0) + 1);
	}
	return [...counts];
}

/** The differences of one file, each with the reason that admits it (or none). */
function explain(diffs) {
	return diffs.map((d) => ({ ...d, reason: KNOWN_DIFFERENCES.find((k) => k.match(d))?.reason }));
}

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

async function menu(app, groupId, actionId) {
	await click(app, await css(app, `[data-group="${groupId}"]`));
	await click(app, await css(app, `[data-action="${actionId}"]`));
}

/** Each entry of an archive with its CRC-32, as the independent reader lists them. */
function archiveEntries(file) {
	const entries = new Map();
	for (const line of execFileSync('unzip', ['-lv', file], { encoding: 'utf8', maxBuffer: 64 << 20 }).split('\n')) {
		const m = /^\s*\d+\s+\S+\s+\d+\s+\S+\s+\S+\s+\S+\s+([0-9a-f]{8})\s\s(.+)$/.exec(line);
		if (m) entries.set(m[2], m[1]);
	}
	return entries;
}

/**
 * What the plan draws, by object: for a fixture "type" (its fixture type's model) or "placeholder"
 * (the cone), for an object with model files the count of parts drawn and of red boxes.
 */
const drawnScript = `
	const sm = window.__quarvineEditor.engine();
	const out = {};
	const owner = (n) => { let o = n.parent; while (o && !(o.type?.startsWith('MVR') && o.type !== 'MVRLayer')) o = o.parent; return o; };
	sm.traverse((n) => {
		if (n.type === 'MVRFixture') out[n.uuid] ??= 'type';
		const o = owner(n);
		if (!o) return;
		if (n.userData.isPlaceholder && n.name === 'missing model') out[o.uuid] = 'placeholder';
		if (o.type === 'MVRFixture') return;
		const seen = (out[o.uuid] ??= { drawn: 0, failed: 0 });
		if (n.userData.isImportWrapper || n.userData.flattenedModel) seen.drawn++;
		if (n.userData.isSymbolInstance && n.children.some((c) => c.isInstancedMesh)) seen.drawn++;
		if (n.userData.isPlaceholder && n.name === 'failed model') seen.failed++;
	});
	return out;`;

/** What `before` drew that `after` does not: objects missing, fixture types become cones, fewer parts. */
function drawingLost(before, after) {
	const lost = [];
	for (const [uuid, was] of Object.entries(before)) {
		const now = after[uuid] ?? after[uuid.toUpperCase()] ?? after[uuid.toLowerCase()];
		if (now === undefined) lost.push(`${uuid}: gone`);
		else if (was === 'type' && now !== 'type') lost.push(`${uuid}: fixture type now ${now}`);
		else if (typeof was === 'object' && (typeof now !== 'object' || now.drawn < was.drawn))
			lost.push(`${uuid}: ${was.drawn} part(s) drawn before, ${now.drawn ?? 0} now`);
	}
	return lost;
}

const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
/** The export's notice: plain success, or the missing files it names. */
const exportNotice = (name) => new RegExp(`^MVR (exported: ${escapeRe(name)}$|${escapeRe(name)} exported with )`);

describe('MVR round trip', () => {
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

	/** Imports the file as a new show through the shows list: the show's id and what the plan draws. */
	async function importShow(session, mvrPath) {
		await open(session.app, '/shows');
		await session.profile.setDialogAnswers({ open: [mvrPath] });
		await click(session.app, await button(session.app, 'Import MVR'));
		await untilToast(session.app, /^MVR imported — /, 120000);
		await until(session.app, 'the editor', editorReady, 120000);
		await settleScaleCheck(session.app);
		return {
			id: await session.app.execute('return window.__quarvineEditor.editor.showEntry.id;'),
			drawn: await session.app.execute(drawnScript)
		};
	}

	/** Imports the file as a new show and saves it; the show's id and what its plan draws. */
	async function importAndSave(mvrPath, stem) {
		const showFile = path.join(data, 'shows', 'json', `${stem}.json`);
		const imported = await importShow({ app, profile }, mvrPath);
		await profile.setDialogAnswers({ save: [showFile] });
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		return imported;
	}

	/**
	 * Import, save, restart, reopen and export: the original's and the export's scene texts, the
	 * export's file and notice, and what the import drew. The export must hold every file the scene
	 * names that the original carried, with the same bytes, and its notice must name the others.
	 */
	async function roundTrip(mvrPath, stem, beforeExport = async () => {}) {
		const { id, drawn } = await importAndSave(mvrPath, stem);
		await beforeExport();
		await app.quit();
		app = await startApp(profile);
		await open(app, `/shows/${id}`);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		const exported = path.join(profile.home, `${stem}-export.mvr`);
		await profile.setDialogAnswers({ save: [exported] });
		await menu(app, 'file-actions', 'export-mvr');
		const notice = await untilToast(app, exportNotice(path.basename(exported)), 60000);
		const xml = path.join(profile.root, `${stem}-export.xml`);
		await writeFile(xml, execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']));
		// The schema comes with the shared standards; without them the synthetic scene is still compared.
		if (existsSync(XSD)) execFileSync('xmllint', ['--noout', '--schema', XSD, xml], { stdio: 'pipe' });
		else console.log(`# schema check left out: no ${XSD}`);
		// The independent reader takes every entry, stored or deflated.
		execFileSync('unzip', ['-tq', exported], { stdio: 'pipe' });
		const original = execFileSync('unzip', ['-p', mvrPath, 'GeneralSceneDescription.xml']).toString('utf8');
		const files = compareArchiveFiles(original, archiveEntries(mvrPath), archiveEntries(exported));
		console.log(
			`# ${stem}: the scene names ${files.absent.length} file(s) its archive lacks; export notice: ${notice.slice(0, 160)}`
		);
		assert.deepEqual(files.lost, [], `${stem}: the export holds every file of the original its scene names`);
		if (files.absent.length > 0)
			assert.match(notice, new RegExp(` exported with ${files.absent.length} missing files?: `), stem);
		exports.push({ stem, file: exported, drawn });
		return {
			original,
			exported: execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']).toString('utf8'),
			exportedFile: exported,
			id
		};
	}
	// Each export with what its original drew, for the import in a fresh profile.
	const exports = [];

	test('a scene holding every element kind comes back with every element equal', async () => {
		const dir = path.join(profile.root, 'synthetic');
		await mkdir(dir, { recursive: true });
		const file = path.join(dir, 'every-element.mvr');
		const glb = modelFiles().find((c) => c.main === 'box.glb');
		await writeFile(
			file,
			storedZip([
				{ name: 'GeneralSceneDescription.xml', data: Buffer.from(everyElementScene()) },
				{ name: 'box.glb', data: glb.files['box.glb'] }
			])
		);
		const { original, exported } = await roundTrip(file, 'every-element');
		const diffs = explain(compareScenes(original, exported));
		console.log(`# every-element.mvr: ${diffs.length} difference(s)`);
		for (const line of formatDiffs(diffs)) console.log(`#   ${line}`);
		assert.deepEqual(
			diffs.filter((d) => !d.reason).map((d) => formatDiffs([d])[0]),
			[],
			'every element of the synthetic scene comes back'
		);
	});

	test('two shows whose MVR files hold different models of one name each keep their own', async () => {
		const dir = path.join(profile.root, 'same-name');
		await mkdir(dir, { recursive: true });
		// Each venue's "stage.gltf" names its buffer "stage.bin"; the two boxes differ in size.
		const venues = [
			{ stem: 'venue-a', size: [2, 1, 0.5] },
			{ stem: 'venue-b', size: [6, 3, 0.25] }
		];
		for (const v of venues) {
			const { json, bin } = gltfParts(...v.size, 'stage.bin');
			v.files = { 'stage.gltf': Buffer.from(JSON.stringify(json)), 'stage.bin': bin };
			v.file = path.join(dir, `${v.stem}.mvr`);
			const scene =
				'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
				'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
				'<Layer uuid="00000000-0000-4000-9000-0000000000a1" name="Set"><ChildList>' +
				'<SceneObject uuid="00000000-0000-4000-8000-0000000000a2" name="Stage"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>' +
				'<Geometries><Geometry3D fileName="stage.gltf"/></Geometries></SceneObject>' +
				'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
			await writeFile(
				v.file,
				storedZip([
					{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
					...Object.entries(v.files).map(([name, content]) => ({ name, data: content }))
				])
			);
		}
		const ids = [];
		for (const v of venues) ids.push((await importAndSave(v.file, v.stem)).id);

		// The longest sides of the stage's drawn model, in metres, and the model file the show names.
		const stage = `
			const sm = window.__quarvineEditor.engine();
			sm.updateMatrixWorld(true);
			let stage = null;
			sm.traverse((n) => { if (n.type === 'MVRSceneObject' && n.name === 'Stage') stage = n; });
			const wrapper = stage?.children.find((c) => c.userData.isImportWrapper);
			if (!wrapper) return null;
			let lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
			wrapper.traverse((m) => {
				if (!m.isMesh) return;
				m.geometry.computeBoundingBox();
				const b = m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld);
				lo = lo.map((v, i) => Math.min(v, b.min.getComponent(i)));
				hi = hi.map((v, i) => Math.max(v, b.max.getComponent(i)));
			});
			return {
				size: hi.map((v, i) => Math.round((v - lo[i]) * 1000) / 1000).sort((a, b) => b - a),
				relativePath: stage.userData.geometry.relativePath
			};`;
		await open(app, `/shows/${ids[0]}`);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		const first = await app.execute(stage);
		assert.deepEqual(first?.size, venues[0].size, 'the first show draws its own stage');
		await app.execute(
			`const sm = window.__quarvineEditor.engine(); sm.cameraManager.focusOn(sm.layerManager.getLayers());`
		);
		await painted(app);
		await app.screenshot('mvr-same-name-first-show');

		// Each show's model and its buffer lie in a folder of that import's own inside "3d files".
		const files3d = path.join(data, '3d files');
		const paths = [];
		for (const v of venues) {
			const show = JSON.parse(await readFile(path.join(data, 'shows', 'json', `${v.stem}.json`), 'utf8'));
			paths.push(show.objects.find((o) => o.name === 'Stage').userData.geometry.relativePath);
		}
		assert.equal(paths[0], first.relativePath);
		assert.notEqual(path.dirname(paths[0]), path.dirname(paths[1]));
		venues.forEach((v, i) => {
			assert.match(paths[i], new RegExp(`^${v.stem}_\\d+/stage\\.gltf$`));
			for (const [name, content] of Object.entries(v.files))
				assert.ok(readFileSync(path.join(files3d, path.dirname(paths[i]), name)).equals(content), `${v.stem}: ${name}`);
		});
		assert.equal(existsSync(path.join(files3d, 'stage.gltf')), false, 'nothing lands loose in "3d files"');

		// Its export finds the files and packs them at the archive's root, under the names the MVR gave them.
		const exported = path.join(profile.home, 'venue-a-export.mvr');
		await profile.setDialogAnswers({ save: [exported] });
		await menu(app, 'file-actions', 'export-mvr');
		await untilToast(app, exportNotice(path.basename(exported)), 60000);
		for (const [name, content] of Object.entries(venues[0].files))
			assert.ok(execFileSync('unzip', ['-p', exported, name]).equals(content), `exported ${name}`);
		assert.match(
			execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']).toString('utf8'),
			/<Geometry3D fileName="stage\.gltf"/
		);
	});

	/** The Library drawer, opened by its key, lists the fixture type the scene_objects file carries. */
	async function libraryListsImportedType() {
		await click(app, await css(app, 'canvas'));
		await keys(app, '9');
		await until(app, 'the Library drawer', `window.__quarvineEditor.editor.openDrawerId === 'library'`);
		await until(
			app,
			'the imported type in the Library',
			`[...document.querySelectorAll('[data-testid=library-manufacturer] > button')].some((b) => b.textContent.trim().startsWith('Custom'))`,
			30000
		);
		await click(
			app,
			await element(
				app,
				'xpath',
				'//*[@data-testid="library-manufacturer"]/button[starts-with(normalize-space(.), "Custom")]'
			)
		);
		await until(
			app,
			'the type listed',
			`document.querySelector('[data-testid=library-drawer]').textContent.includes('Light Source Pendant 44deg')`
		);
		await app.screenshot('mvr-library-after-import');
	}

	test('a group of one, model-less scene objects, a connection, unnamed objects and textured models all come back', async () => {
		const dir = path.join(profile.root, 'losses');
		await mkdir(dir, { recursive: true });
		const file = path.join(dir, 'losses.mvr');
		const losses = lossesMvr(modelFiles().find((c) => c.main === 'box.glb').files['box.glb']);
		await writeFile(file, storedZip(losses.entries));
		// Names the import makes up, and every picture a model carries, drawn in its own colour.
		const planNames = `const out = {}; window.__quarvineEditor.engine().traverse((n) => { if (n.userData.mvrGeneratedName !== undefined) out[n.uuid] = n.name; }); return out;`;
		const pictures = `const sm = window.__quarvineEditor.engine(); const out = {};
			for (const uuid of ${JSON.stringify(Object.keys(losses.textured))}) {
				const maps = [];
				sm.getObjectByProperty('uuid', uuid)?.traverse((m) => { for (const mat of [m.material ?? []].flat()) if (mat.map) maps.push(mat.map); });
				const map = maps[0];
				const image = map?.image;
				let rgb = null;
				if (image?.width > 1) { const c = document.createElement('canvas'); c.width = c.height = 1; const g = c.getContext('2d'); g.drawImage(image, 0, 0, 1, 1); rgb = [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)]; }
				out[uuid] = { maps: maps.length, width: image?.width ?? 0, colorSpace: map?.colorSpace ?? null, rgb };
			}
			return out;`;
		let firstNames;
		const { exported, exportedFile } = await roundTrip(file, 'losses', async () => {
			firstNames = await app.execute(planNames);
			await until(
				app,
				'the pictures to load',
				`Object.values((() => { ${pictures} })()).every((p) => p.width > 1)`,
				30000
			);
			const seen = await app.execute(pictures);
			for (const [uuid, rgb] of Object.entries(losses.textured))
				assert.deepEqual(seen[uuid], { maps: 1, width: 4, colorSpace: 'srgb', rgb }, `the picture of ${uuid}`);
			await app.execute(
				`const sm = window.__quarvineEditor.engine(); sm.cameraManager.focusOn(sm.layerManager.getLayers());`
			);
			await painted(app);
			await app.screenshot('mvr-losses-textured');
		});
		// No two names the import made up are equal, and a second import of the file gives the same ones.
		const generated = Object.values(firstNames);
		assert.ok(generated.length >= 6, JSON.stringify(firstNames));
		assert.equal(new Set(generated).size, generated.length, JSON.stringify(firstNames));
		await importShow({ app, profile }, file);
		assert.deepEqual(await app.execute(planNames), firstNames, 'a second import names them alike');

		// The group of one went; everything it held, with its connection, stayed where it was.
		const byUuid = new Map();
		const walk = (el, parent) => {
			if (el.attributes?.uuid) byUuid.set(el.attributes.uuid.toLowerCase(), { el, parent });
			for (const c of el.children ?? []) walk(c, el.attributes?.uuid ? el : parent);
		};
		const { parseXml } = await import('./mvrCompare.mjs');
		walk(parseXml(exported), null);
		assert.equal(byUuid.has(losses.group), false, 'the group of one is dissolved');
		for (const uuid of losses.kept) assert.ok(byUuid.has(uuid), `${uuid} kept`);
		const marker = byUuid.get(losses.connection.from).el;
		const connection = JSON.stringify(marker);
		assert.match(connection, new RegExp(`"toObject":"${losses.connection.to}"`, 'i'));
		assert.match(JSON.stringify(marker.children.find((c) => c.name === 'Matrix')), /\{1000,0,250\}/);
		assert.match(
			JSON.stringify(byUuid.get(losses.kept[0]).el.children.find((c) => c.name === 'Matrix')),
			/\{1000,500,0\}/
		);
		// The names it made up are the plan's; the file gets its objects back unnamed.
		for (const uuid of Object.keys(firstNames))
			assert.equal(byUuid.get(uuid.toLowerCase())?.el.attributes.name ?? '', '', uuid);
		// The pictures and libraries the models name travel with them.
		const packed = archiveEntries(exportedFile);
		for (const name of losses.companions)
			assert.ok(packed.has(name), `${name} packed: ${[...packed.keys()].join(', ')}`);
	});

	test(
		'each MVR file of the shared test data comes back, differing only in the listed ways',
		{ skip: sharedFiles.length === 0 ? `no MVR files in ${SHARED_MVR}` : false },
		async () => {
			const unexplained = [];
			for (const file of sharedFiles) {
				const stem = path.basename(file, path.extname(file));
				const { original, exported } = await roundTrip(path.join(SHARED_MVR, file), stem, async () => {
					if (file === 'pymvr__scene_objects.mvr') await libraryListsImportedType();
				});
				const diffs = explain(compareScenes(original, exported));
				const byReason = new Map();
				for (const d of diffs)
					byReason.set(d.reason ?? 'UNEXPLAINED', [...(byReason.get(d.reason ?? 'UNEXPLAINED') ?? []), d]);
				console.log(`# ${file}: ${diffs.length} difference(s)`);
				for (const [reason, list] of byReason) {
					console.log(`#   ${list.length} × ${reason}`);
					for (const [what, n] of tally(list)) console.log(`#     ${n} × ${what}`);
					for (const line of formatDiffs(list.slice(0, 2))) console.log(`#     e.g. ${line}`);
				}
				unexplained.push(...diffs.filter((d) => !d.reason).map((d) => `${file}: ${formatDiffs([d])[0]}`));
			}
			assert.deepEqual(unexplained, [], 'no difference without a listed reason');
		}
	);
	test(
		'each export, imported in a fresh profile, draws every model and fixture type its original drew',
		{ skip: sharedFiles.length === 0 ? `no MVR files in ${SHARED_MVR}` : false },
		async () => {
			assert.ok(exports.length > 0, 'the round trips ran');
			const fresh = { profile: await makeProfile() };
			try {
				fresh.app = await startApp(fresh.profile);
				const root = await dataFolder(fresh.app, fresh.profile, 'data');
				await open(fresh.app, '/shows');
				await useSettings(fresh.app, { dataDirectory: root });
				const lost = [];
				for (const e of exports) {
					const { drawn } = await importShow(fresh, e.file);
					const missing = drawingLost(e.drawn, drawn);
					const count = (d, test) => Object.values(d).filter(test).length;
					console.log(
						`# ${e.stem}: fixture types drawn ${count(e.drawn, (v) => v === 'type')} → ${count(drawn, (v) => v === 'type')}, ` +
							`objects with models drawn ${count(e.drawn, (v) => v.drawn > 0)} → ${count(drawn, (v) => v.drawn > 0)}`
					);
					lost.push(...missing.map((m) => `${e.stem}: ${m}`));
					if (e.stem === 'spec__proposal_basic_gdtf') {
						await fresh.app.execute(
							`const sm = window.__quarvineEditor.engine(); sm.cameraManager.focusOn(sm.layerManager.getLayers());`
						);
						await painted(fresh.app);
						await fresh.app.screenshot('mvr-reimported-proposal');
					}
				}
				assert.deepEqual(lost, [], 'nothing the original drew is a placeholder after the round trip');
			} finally {
				await fresh.app?.quit();
				await fresh.profile.remove();
			}
		}
	);
});
