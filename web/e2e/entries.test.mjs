// What a designer types and what a hand-edited file holds, in the real window with real pointer and
// keyboard input: universes that are no universe number are refused with a notice in the patch drawer,
// the scene table and the fixture card; a show read with such universes exports to MVR and names the
// addresses it could not write; a single click on a scene-table cell keeps the letters typed next from
// the canvas shortcuts; a scene library holding two templates of one name opens and lists both.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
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
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const XSD = path.resolve(ROOT, '../shared/standards/mvr.xsd');
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
const refusal = (typed) => `Invalid universe "${typed}" — use a whole number from 1 to 63999`;
const REFUSED = ['0', '64000', '1e300', 'Infinity'];
const SPOT_A = '00000000-0000-4000-8000-000000000201';
const SPOT_B = '00000000-0000-4000-8000-000000000202';
const rowOf = (uuid) => `[data-drawer=hierarchy] tr[data-uuid="${uuid}"]`;

/** The first address of the fixture named so, as "U.A", or "" when it has none. */
const patchOf = (name) =>
	`(() => { const f = window.__quarvineEditor.engine().getObjectByName(${JSON.stringify(name)}); const a = f.addresses[0]; return a ? a.universe + '.' + a.address : ''; })()`;

const pose = { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] };
const layer = { type: 'MVRLayer', id: '00000000-0000-4000-8000-000000000001', name: 'Stage', parentId: null, ...pose };
const fixture = (name, id, universe) => ({
	type: 'MVRFixture',
	id,
	name,
	parentId: layer.id,
	...pose,
	position: [0, 6, 0],
	gdtfSpec: 'Bench@Spot.gdtf',
	gdtfMode: 'Standard',
	fixtureID: '',
	fixtureIDNumeric: 0,
	addresses: universe === undefined ? [] : [{ break: 0, universe, address: 1 }]
});

describe('entries and hand-edited files', () => {
	let profile;
	let app;
	let data;
	let indexFile;

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		indexFile = path.join(data, 'shows', 'shows-index.json');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	/**
	 * Opens a scene-table cell's editor as a designer does: a click selects the row (and opens nothing),
	 * then a double-click. Under software GL the frame after a new selection can outlast the window's
	 * double-click time and split the two clicks; the designer then double-clicks again, and so does this.
	 */
	async function openCell(selector, editorLabel) {
		await pointerClick(app, await css(app, selector));
		await painted(app);
		const focused = `document.activeElement?.getAttribute('aria-label') === ${JSON.stringify(editorLabel)}`;
		for (let attempt = 1; attempt <= 3; attempt++) {
			await pointerClick(app, await css(app, selector), 2);
			if (await until(app, `the ${editorLabel} editor`, focused, 5000).catch(() => false)) return;
		}
		assert.fail(`no ${editorLabel} editor after three double-clicks on ${selector}`);
	}

	/** The Scene drawer open, whichever drawer was before. */
	async function openHierarchy() {
		if ((await app.execute('return window.__quarvineEditor.editor.openDrawerId;')) !== 'hierarchy')
			await pressKeys(app, '1');
		await until(app, 'the scene drawer', `document.querySelector('[data-drawer=hierarchy]')?.dataset.open === 'true'`);
	}

	/** A show file written by hand, in the shows index, opened in the editor. */
	async function openShowFile(name, objects) {
		const file = path.join(data, 'shows', 'json', `${name.toLowerCase().replace(/\W+/g, '_')}.json`);
		await mkdir(path.dirname(file), { recursive: true });
		// "Infinity" is how a file can spell a universe JSON cannot write as a number.
		await writeFile(file, JSON.stringify({ name, objects }, null, 2).replace('"<Infinity>"', '"Infinity"'));
		const now = new Date().toISOString();
		const entry = {
			id: `show-${name.replace(/\W/g, '')}`,
			name,
			description: '',
			created: now,
			modified: now,
			jsonUrl: file,
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		};
		const shows = existsSync(indexFile) ? JSON.parse(await readFile(indexFile, 'utf8')).shows : [];
		await writeFile(indexFile, JSON.stringify({ shows: [...shows, entry] }));
		await open(app, `/shows/${entry.id}`);
		await until(app, 'the editor', editorReady, 60000);
		return file;
	}

	test('a show read with universes MVR cannot hold opens, exports, and names each address it did not write', async () => {
		await openShowFile('Bad Universes', [
			layer,
			fixture('Zero', '00000000-0000-4000-8000-000000000100', 0),
			fixture('Past', '00000000-0000-4000-8000-000000000101', 64000),
			fixture('Huge', '00000000-0000-4000-8000-000000000102', 1e300),
			fixture('Endless', '00000000-0000-4000-8000-000000000103', '<Infinity>'),
			fixture('Fine', '00000000-0000-4000-8000-000000000104', 7)
		]);
		await untilToast(
			app,
			/^Show restored with 4 problems: DMX address U0\.1 of "Zero" .*U64000\.1 of "Past" .*U1e\+300\.1 of "Huge" .*UInfinity\.1 of "Endless" /
		);
		await app.screenshot('entries-bad-universes-opened');
		await closeToasts(app);
		const exported = path.join(profile.home, 'bad_universes.mvr');
		await profile.setDialogAnswers({ save: [exported] });
		await holdTimers(app, 4000);
		await pointerClick(app, await css(app, '[data-group="file-actions"]'));
		await pointerClick(app, await css(app, '[data-action="export-mvr"]'));
		// Its fixture type is in no GDTF folder: the notice names it as missing.
		await untilToast(app, /^MVR (exported: )?bad_universes\.mvr/, 60000);
		const named = await untilToast(app, /^Not written to the MVR file /);
		assert.equal(
			named,
			'Not written to the MVR file (universes are whole numbers from 1 to 63999): U0.1 (Zero), U64000.1 (Past), U1e+300.1 (Huge), UInfinity.1 (Endless)'
		);
		await painted(app);
		await app.screenshot('entries-bad-universes-exported');
		await app.execute('window.__qvRelease();');
		const xml = execFileSync('unzip', ['-p', exported, 'GeneralSceneDescription.xml'], { encoding: 'utf8' });
		// Only the fine fixture is patched: universe 7, channel 1 is the absolute address 6 × 512 + 1.
		assert.deepEqual(
			[...xml.matchAll(/<Address break="(\d+)">(\d+)<\/Address>/g)].map((m) => m[2]),
			['3073']
		);
		if (existsSync(XSD)) {
			const file = path.join(profile.root, 'bad_universes.xml');
			await writeFile(file, xml);
			execFileSync('xmllint', ['--noout', '--schema', XSD, file], { stdio: 'pipe' });
		}
	});

	test('universes 0, 64000, 1e300 and Infinity are refused in the patch drawer, the scene table and the card', async () => {
		await openShowFile('Entries', [layer, fixture('Spot A', SPOT_A, 3), fixture('Spot B', SPOT_B, 4)]);
		await closeToasts(app);
		await holdTimers(app, 4000);

		// The patch drawer's address entry, on the fixture of universe 3.
		await pointerClick(app, await css(app, 'canvas'));
		await pressKeys(app, '6');
		await until(app, 'the patch drawer', `document.querySelector('[data-drawer=patch]')?.dataset.open === 'true'`);
		await pointerClick(app, await button(app, 'U3', `//*[@data-drawer='patch']`));
		for (const typed of REFUSED) {
			const field = await css(app, '[data-drawer=patch] [data-testid=patch-address]');
			await pointerClick(app, field);
			await pressKeys(app, 'Control+a', ...`${typed}.9`, '\uE007');
			await untilToast(app, refusal(typed));
			assert.equal(await app.execute(`return ${patchOf('Spot A')};`), '3.1', typed);
		}
		await app.screenshot('entries-patch-drawer-refused');

		// The scene table's patch cell: a double-click opens it, Enter commits.
		await pressKeys(app, '1');
		await until(
			app,
			'the scene table',
			`!!document.querySelector(${JSON.stringify(`${rowOf(SPOT_A)} [data-column=patch]`)})`
		);
		for (const typed of REFUSED) {
			await openCell(`${rowOf(SPOT_A)} [data-column=patch]`, 'Patch (universe.address)');
			await pressKeys(app, 'Control+a', ...`${typed}.5`, '\uE007');
			await untilToast(app, refusal(typed));
			assert.equal(await app.execute(`return ${patchOf('Spot A')};`), '3.1', typed);
		}
		await app.screenshot('entries-scene-table-refused');

		// The fixture card: its universe field says why and its Save stays off.
		await pointerClick(app, await button(app, 'Edit', `//*[@data-drawer='hierarchy']//tr[@data-uuid='${SPOT_A}']`));
		await until(app, 'the fixture card', `!!document.querySelector('input[aria-label=Universe]')`);
		for (const typed of ['0', '64000', '1e300', 'Infinity']) {
			await pointerClick(app, await css(app, 'input[aria-label=Universe]'));
			await pressKeys(app, 'Control+a', '\uE003', ...typed);
			await until(
				app,
				`the refusal of ${typed}`,
				`[...document.querySelectorAll('[role=alert]')].some((e) => e.textContent.trim() === 'A universe is a whole number from 1 to 63999')`
			);
			assert.equal(
				await app.execute(`return document.querySelector('input[aria-label=Universe]').getAttribute('aria-invalid');`),
				'true',
				typed
			);
			assert.equal(
				await app.execute(
					`return [...document.querySelectorAll('[data-testid=property-form] button')].find((b) => b.textContent.trim() === 'Save Changes')?.disabled;`
				),
				true,
				typed
			);
		}
		await app.screenshot('entries-card-refused');
		await pressKeys(app, '\uE00C');
		await until(app, 'the card to close', `!document.querySelector('input[aria-label=Universe]')`);
		assert.equal(await app.execute(`return ${patchOf('Spot A')};`), '3.1');
		await app.execute('window.__qvRelease();');
	});

	test('a single click on a scene-table cell starts no edit, and the letters typed next reach no shortcut', async () => {
		await pointerClick(app, await css(app, 'canvas'));
		await pressKeys(app, 't');
		const state = `(() => { const e = window.__quarvineEditor.editor; return [e.sceneManager.getTransformMode(), e.openDrawerId, e.sceneManager.labelManager ? 'labels' : '']; })()`;
		await openHierarchy();
		const before = await app.execute(`return ${state};`);
		assert.deepEqual(before.slice(0, 2), ['translate', 'hierarchy']);
		await pointerClick(app, await css(app, `${rowOf(SPOT_A)} [data-column=mvrName]`));
		assert.equal(
			await app.execute(`return !!document.querySelector('[data-drawer=hierarchy] input[aria-label=Name]');`),
			false
		);
		// "r" and "s" would switch the gizmo, "2" open the Layers drawer, Delete remove the selection.
		await pressKeys(app, 'r', 's', '2', 'l', '\uE017');
		assert.deepEqual(await app.execute(`return ${state};`), before);
		assert.equal(await app.execute(`return !!window.__quarvineEditor.engine().getObjectByName('Spot A');`), true);
		// A double-click opens the cell, as the table's rule says.
		await openCell(`${rowOf(SPOT_A)} [data-column=mvrName]`, 'Name');
		await app.screenshot('entries-cell-double-click');
		await pressKeys(app, '\uE00C');
	});

	test('a scene library with two templates of one name opens and lists both', async () => {
		const library = path.join(data, 'scene library', 'scene-library-index.json');
		await mkdir(path.dirname(library), { recursive: true });
		const setup = (columns) => ({ name: 'Rig', visibleColumnIds: columns, sort: [] });
		await writeFile(
			library,
			JSON.stringify(
				{
					trusses: [],
					sceneObjects: [],
					cameraTemplates: [],
					layerTemplates: [
						{ name: 'Stage', layers: [{ name: 'Front', color: '#ff0000', locked: false }] },
						{
							name: 'Stage',
							layers: [
								{ name: 'Mid', color: '#00ff00', locked: false },
								{ name: 'Back', color: '#0000ff', locked: true }
							]
						}
					],
					tableSetupTemplates: [setup(['mvrName', 'patch']), setup(['mvrName', 'fixtureID', 'patch'])],
					lastUpdate: 0
				},
				null,
				2
			)
		);
		await open(app, '/shows/show-Entries');
		await until(app, 'the editor', editorReady, 60000);
		await closeToasts(app);
		await pointerClick(app, await css(app, 'canvas'));
		await openHierarchy();
		await pointerClick(app, await button(app, 'Import Template', `//*[@data-testid='table-setup-templates']`));
		await until(app, 'the picker', `document.querySelectorAll('[data-testid=template-picker] li').length === 2`);
		const rows = await app.execute(
			`return [...document.querySelectorAll('[data-testid=template-picker] li')].map((li) => li.textContent.trim());`
		);
		assert.deepEqual(rows, ['Rig', 'Rig']);
		await app.screenshot('entries-two-setup-templates');
		await pressKeys(app, '\uE00C');
		await until(app, 'the picker to close', `!document.querySelector('[data-testid=template-picker]')`);

		await pressKeys(app, '2');
		await pointerClick(app, await button(app, 'Import Template', `//*[@data-testid='layer-templates']`));
		await until(app, 'the picker', `document.querySelectorAll('[data-testid=template-picker] li').length === 2`);
		assert.deepEqual(
			await app.execute(
				`return [...document.querySelectorAll('[data-testid=template-picker] li')].map((li) => li.textContent.replace(/\\s+/g, ' ').trim());`
			),
			['Stage (1)', 'Stage (2)']
		);
		// The second one of the name is the one imported.
		await pointerClick(app, await css(app, '[data-testid=template-picker] li:nth-child(2) button'));
		await until(app, 'the import list', `document.querySelectorAll('[data-testid=template-import] li').length === 2`);
		assert.deepEqual(
			await app.execute(
				`return [...document.querySelectorAll('[data-testid=template-import] li')].map((li) => li.textContent.trim());`
			),
			['Mid', 'Back']
		);
		await app.screenshot('entries-two-layer-templates');
		await pressKeys(app, '\uE00C');
	});
});
