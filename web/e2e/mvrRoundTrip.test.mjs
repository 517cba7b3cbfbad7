// The MVR round trip in the real window, compared element by element: every MVR file of
// ../shared/testdata/mvr/ and a synthetic scene holding every element kind MVR 1.6 gives its objects
// are imported through the shows list, saved, read back after a restart and exported from the File
// menu. The export validates against mvr.xsd, and its XML differs from the original only in what
// KNOWN_DIFFERENCES lists with its reason; the comparison is printed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { everyElementScene } from './fullMvr.mjs';
import { compareScenes, formatDiffs } from './mvrCompare.mjs';
import { gltfParts, modelFiles } from './modelFiles.mjs';
import { storedZip } from './syntheticMvr.mjs';
import {
	button,
	click,
	css,
	dataFolder,
	open,
	painted,
	settleScaleCheck,
	untilToast,
	until,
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

describe('MVR round trip', () => {
	let profile;
	let app;
	let data;

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	/** Imports the file as a new show through the shows list and saves it; the show's id. */
	async function importAndSave(mvrPath, stem) {
		await open(app, '/shows');
		const showFile = path.join(data, 'shows', 'json', `${stem}.json`);
		await profile.setDialogAnswers({ open: [mvrPath], save: [showFile] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		const id = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
		await click(app, await css(app, 'canvas'));
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		return id;
	}

	/** Import, save, restart, reopen and export; the original's and the export's scene texts. */
	async function roundTrip(mvrPath, stem) {
		const id = await importAndSave(mvrPath, stem);
		await app.quit();
		app = await startApp(profile);
		await open(app, `/shows/${id}`);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		const exported = path.join(profile.home, `${stem}-export.mvr`);
		await profile.setDialogAnswers({ save: [exported] });
		await menu(app, 'file-actions', 'export-mvr');
		await untilToast(app, `MVR exported: ${path.basename(exported)}`, 60000);
		const xml = path.join(profile.root, `${stem}-export.xml`);
		await writeFile(xml, execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']));
		// The schema comes with the shared standards; without them the synthetic scene is still compared.
		if (existsSync(XSD)) execFileSync('xmllint', ['--noout', '--schema', XSD, xml], { stdio: 'pipe' });
		else console.log(`# schema check left out: no ${XSD}`);
		return {
			original: execFileSync('unzip', ['-p', mvrPath, 'GeneralSceneDescription.xml']).toString('utf8'),
			exported: execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']).toString('utf8')
		};
	}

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
		for (const v of venues) ids.push(await importAndSave(v.file, v.stem));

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
		await untilToast(app, `MVR exported: ${path.basename(exported)}`, 60000);
		for (const [name, content] of Object.entries(venues[0].files))
			assert.ok(execFileSync('unzip', ['-p', exported, name]).equals(content), `exported ${name}`);
		assert.match(
			execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml']).toString('utf8'),
			/<Geometry3D fileName="stage\.gltf"/
		);
	});

	test(
		'each MVR file of the shared test data comes back, differing only in the listed ways',
		{ skip: sharedFiles.length === 0 ? `no MVR files in ${SHARED_MVR}` : false },
		async () => {
			const unexplained = [];
			for (const file of sharedFiles) {
				const stem = path.basename(file, path.extname(file));
				const { original, exported } = await roundTrip(path.join(SHARED_MVR, file), stem);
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
});
