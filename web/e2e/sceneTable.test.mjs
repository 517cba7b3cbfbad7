// The Scene Hierarchy drawer and the selection overlay in the real window, on a show imported from the
// shared test data: tree, flat and selected-only modes, sorting, filters, totals, bulk entries with
// their undo, saved setups across a reopen, setup templates between shows, and the overlay's edits.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import {
	button,
	click,
	closeToasts,
	css,
	dataFolder,
	open,
	painted,
	settleScaleCheck,
	typeInto,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const MVR = path.resolve(ROOT, '../shared/testdata/mvr/pymvr__scene_objects.mvr');
const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const el = (id) => ({ [ELEMENT]: id });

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

const table = `document.querySelector('[data-drawer=hierarchy] [aria-label=Table]')`;
const mode = `(${table}?.dataset.mode ?? null)`;
/** The texts of one column's cells in row order, for the rows drawn. */
const columnTexts = (columnId) =>
	`[...document.querySelectorAll('[data-drawer=hierarchy] tbody tr[data-uuid]')].map((r) => r.querySelector('[data-column=${columnId}]')?.textContent.trim() ?? null)`;
const drawerButton = (app, label) => button(app, label, `//*[@data-drawer='hierarchy']`);

describe('scene hierarchy drawer and selection overlay', { skip: existsSync(MVR) ? false : `no ${MVR}` }, () => {
	let profile;
	let app;
	let showId;
	let indexFile;
	let patched;

	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		await open(app, '/shows');
		const data = path.join(root, 'QUARVINE_data');
		indexFile = path.join(data, 'shows', 'shows-index.json');
		await profile.setDialogAnswers({ open: [MVR], save: [path.join(data, 'shows', 'json', 'scene-objects.json')] });
		await click(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		showId = await app.execute('return window.__quarvineEditor.editor.showEntry.id;');
		// Three patched fixtures in one layer, out of order.
		patched = await app.execute(`
			const sm = window.__quarvineEditor.engine();
			const fixtures = [];
			sm.traverse((n) => { if (n.type === 'MVRFixture') fixtures.push(n); });
			const [a, b, c] = fixtures;
			sm.patchManager.setAddress(a, 2, 1);
			sm.patchManager.setAddress(b, 1, 100);
			sm.patchManager.setAddress(c, 1, 5);
			sm.history.clear();
			return [a.uuid, b.uuid, c.uuid];`);
		await closeToasts(app);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	async function applySetup(change) {
		await click(app, await drawerButton(app, 'Setup'));
		await until(app, 'the setup dialog', `!!document.querySelector('[data-testid=table-setup-editor]')`);
		await change();
		await click(app, await button(app, 'Apply Setup'));
		await until(app, 'the dialog to close', `!document.querySelector('[data-testid=table-setup-editor]')`);
		await painted(app);
	}

	test('key 1 shows the layers; sort, filters, Selected, totals and the breakdown', async () => {
		await app.execute(`document.activeElement?.blur();`);
		await keys(app, '1');
		await until(app, 'the drawer', `document.querySelector('[data-drawer=hierarchy]')?.dataset.open === 'true'`);
		await until(app, 'the tree', `${mode} === 'tree'`);
		// Every layer with its objects, drawn as far as the table's window reaches.
		const expected = await app.execute(`
			const sm = window.__quarvineEditor.engine();
			let rows = 0;
			let lastUuid = null;
			const visit = (n) => {
				rows++;
				lastUuid = n.uuid;
				if (n.type === 'MVRLayer' || n.type === 'MVRGroupObject')
					for (const c of sm.transform.getDisplayChildren(n)) if (c.type.startsWith('MVR')) visit(c);
			};
			const layers = sm.layerManager.getLayers();
			layers.forEach(visit);
			return { rows, first: layers[0].name, last: lastUuid };`);
		assert.equal(await app.execute(`return Number(${table}.dataset.rowCount);`), expected.rows);
		const firstRow = await app.execute(
			`return document.querySelector('[data-drawer=hierarchy] tr[data-kind=layer]').textContent.trim();`
		);
		assert.ok(firstRow.startsWith(expected.first), firstRow);
		await app.screenshot('scene-table-tree');
		// Only the rows in view are drawn, and they are kept by place: scrolled to the end, the drawn rows
		// end with the tree's last row and each shows its own object's name.
		const drawnRows = `[...${table}.querySelectorAll('tbody tr[data-uuid]')]`;
		const namesMatch = `${drawnRows}.filter((r) => !r.dataset.kind).every((r) =>
			r.querySelector('[data-column=mvrName]').textContent.trim() === window.__quarvineEditor.engine().getObjectByProperty('uuid', r.dataset.uuid).name.trim())`;
		await app.execute(`${table}.scrollTop = ${table}.scrollHeight;`);
		await until(
			app,
			'the end of the tree',
			`${drawnRows}.at(-1)?.dataset.uuid === ${JSON.stringify(expected.last)} && ${namesMatch}`
		);
		assert.ok((await app.execute(`return ${drawnRows}.length;`)) < expected.rows);
		// A search that leaves fewer rows than were scrolled past still shows them.
		const search = await css(app, '[data-drawer=hierarchy] input[aria-label=Search]');
		await typeInto(app, search, 'Geometry');
		await until(
			app,
			'the found rows',
			`${drawnRows}[0]?.dataset.kind === 'layer' && ${drawnRows}.length > 1 && ${namesMatch}`
		);
		await typeInto(app, search, '');
		await until(app, 'every row again', `Number(${table}.dataset.rowCount) === ${expected.rows}`);
		await app.execute(`${table}.scrollTop = 0;`);
		await until(app, 'the top of the tree', `${drawnRows}[0]?.dataset.kind === 'layer' && ${namesMatch}`);

		// Sort by Patch, then a Type filter: flat, patched fixtures first in patch order.
		await applySetup(async () => {
			await click(app, await button(app, '+ Patch'));
			await click(app, await button(app, 'Fixture', '//*[@data-testid="table-setup-editor"]'));
			await app.screenshot('scene-table-setup-dialog');
		});
		await until(app, 'the flat table', `${mode} === 'flat'`);
		const patches = await app.execute(`return ${columnTexts('patch')}.slice(0, 4);`);
		assert.deepEqual(patches, ['1.5', '1.100', '2.1', '—']);
		await app.screenshot('scene-table-flat');

		// An incomplete patch filter in place of the type filter leaves the tree.
		await applySetup(async () => {
			await click(app, await button(app, 'Fixture', '//*[@data-testid="table-setup-editor"]'));
			await click(app, await button(app, '+ Add filter'));
			const attribute = await css(app, '[aria-label="Filter attribute"]');
			await app.execute(
				`arguments[0].value = 'patch'; arguments[0].dispatchEvent(new Event('change', { bubbles: true }));`,
				el(attribute)
			);
			await typeInto(app, await css(app, '[aria-label="Filter value"]'), '2.0');
			// Totals: a count of names and a breakdown by type.
			await click(app, await button(app, '+ Add column total'));
			const groupBy = await css(app, '[aria-label="Group-by attribute"]');
			await app.execute(
				`arguments[0].value = 'type'; arguments[0].dispatchEvent(new Event('change', { bubbles: true }));`,
				el(groupBy)
			);
		});
		await until(app, 'the tree again', `${mode} === 'tree'`);
		const counts = await app.execute(`
			const sm = window.__quarvineEditor.engine();
			const n = { MVRFixture: 0, MVRSceneObject: 0, MVRFocusPoint: 0 };
			sm.traverse((o) => { if (o.type in n && !o.userData.isGDTFFixture) n[o.type]++; });
			return n;`);
		const footer = await app.execute(
			`return document.querySelector('[data-testid=table-totals]')?.textContent.trim();`
		);
		assert.ok(/^\d+$/.test(footer), footer);
		const breakdown = await app.execute(`return document.querySelector('[data-testid=table-breakdown]')?.textContent;`);
		assert.match(breakdown, new RegExp(`^By Type: .*MVRFixture × ${counts.MVRFixture}`));
		await app.screenshot('scene-table-totals');

		// "Selected": the selection only.
		await app.execute(
			`window.__quarvineEditor.engine().selection.selectMultiple(window.__quarvineEditor.engine().resolveObjects(arguments[0]));`,
			patched
		);
		await click(app, await drawerButton(app, 'Selected'));
		await until(app, 'selected-only rows', `${mode} === 'selected' && ${table}.dataset.rowCount === '3'`);
		await app.screenshot('scene-table-selected');
		await app.execute(`window.__quarvineEditor.engine().clearSelection();`);
		await until(app, 'Selected to switch off', `${mode} === 'tree'`);
	});

	test('bulk entries: "101+" over a Shift range is one undo step, "10/0" spreads, bad entries say why', async () => {
		await applySetup(async () => {
			await click(app, await button(app, '✕', '//*[@data-testid="advanced-filters"]'));
			await click(app, await button(app, 'Fixture', '//*[@data-testid="table-setup-editor"]'));
		});
		await until(app, 'the flat table', `${mode} === 'flat'`);
		const shiftClick = (row, columnId) =>
			app.execute(
				`const rows = document.querySelectorAll('[data-drawer=hierarchy] tbody tr[data-uuid]');
				rows[${row}].querySelector('[data-column=${columnId}]').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));`
			);
		const bulkEntry = async (text) => {
			const field = await css(app, '[data-drawer=hierarchy] [data-testid=bulk-edit-bar] input');
			await typeInto(app, field, text);
			await keys(app, '\uE007');
		};
		const ids = `${columnTexts('fixtureID')}.slice(0, 5)`;
		await shiftClick(0, 'fixtureID');
		await shiftClick(2, 'fixtureID');
		await until(
			app,
			'the bulk bar',
			`document.querySelector('[data-drawer=hierarchy] [data-testid=bulk-edit-bar]')?.textContent.includes('Edit 3 ID# values')`
		);
		await app.screenshot('scene-table-bulk');
		const before = await app.execute(`return window.__quarvineEditor.engine().history.undoStack.length;`);
		await bulkEntry('101+');
		await until(app, 'the new IDs', `${ids}.slice(0, 3).join() === '101,102,103'`);
		assert.equal(await app.execute(`return window.__quarvineEditor.engine().history.undoStack.length;`), before + 1);
		await app.execute(`document.activeElement?.blur();`);
		await keys(app, 'Control+z');
		await until(app, 'the IDs undone', `${ids}.slice(0, 3).every((t) => t !== '101' && t !== '102' && t !== '103')`);

		await shiftClick(0, 'unitNumber');
		await shiftClick(4, 'unitNumber');
		await bulkEntry('10/0');
		await until(app, 'the spread', `${columnTexts('unitNumber')}.slice(0, 5).join() === '10,8,5,3,0'`);

		for (const [columnId, text, message] of [
			['fixtureID', 'abc', 'ID# is numeric — "abc" is not a number'],
			['fixtureID', '', 'ID# is numeric — "" is not a number'],
			['fixtureID', 'x+', 'ID# is numeric — start the increment with a number (e.g. 101+)'],
			['patch', 'abc', 'Invalid patch — use universe.address (e.g. 1.5)'],
			['color', 'red', 'Color cannot be typed — pick a value from the list']
		]) {
			await shiftClick(0, columnId);
			await shiftClick(1, columnId);
			await bulkEntry(text);
			await untilToast(app, message);
		}
		await closeToasts(app);

		// A cell opened and left as it was writes nothing: no patch at 1.1 for an unpatched fixture, no
		// undo step, a precise number is not rounded to what the editor shows, and a stored name the name
		// rule refuses is not reported.
		const uuid = await app.execute(
			`return document.querySelectorAll('[data-drawer=hierarchy] tbody tr[data-uuid]')[3].dataset.uuid;`
		);
		const row = `document.querySelector('[data-drawer=hierarchy] tbody tr[data-uuid="${uuid}"]')`;
		const object = `window.__quarvineEditor.engine().getObjectByProperty('uuid', ${JSON.stringify(uuid)})`;
		assert.equal(await app.execute(`return ${row}.querySelector('[data-column=patch]').textContent.trim();`), '—');
		await app.execute(
			`${object}.position.x = 1.23456; ${object}.name = ''; window.__quarvineEditor.engine().notifyChanges();`
		);
		await until(
			app,
			'the new position',
			`${row}.querySelector('[data-column=positionX]').textContent.trim() === '1.23'`
		);
		const steps = await app.execute(`return window.__quarvineEditor.engine().history.undoStack.length;`);
		for (const [columnId, label] of [
			['patch', 'Patch (universe.address)'],
			['positionX', 'Pos X'],
			['mvrName', 'Name']
		]) {
			await app.execute(
				`${row}.querySelector('[data-column=${columnId}]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`
			);
			const editor = `document.querySelector('[data-drawer=hierarchy] input[aria-label="${label}"]')`;
			await until(app, `the ${columnId} editor focused`, `!!${editor} && document.activeElement === ${editor}`);
			await keys(app, '\uE007');
			await until(app, `the ${columnId} editor closed`, `!${editor}`);
		}
		assert.equal(await app.execute(`return ${row}?.querySelector('[data-column=patch]').textContent.trim();`), '—');
		assert.equal(await app.execute(`return ${object}.position.x;`), 1.23456);
		assert.equal(await app.execute(`return ${object}.name;`), '');
		assert.ok(!(await app.execute(`return (globalThis.__quarvineToastLog || []).includes('Name is required.');`)));
		assert.equal(await app.execute(`return window.__quarvineEditor.engine().history.undoStack.length;`), steps);
	});

	test('setups: saved twice, the current one deleted, kept across a reopen, and a template imported elsewhere', async () => {
		const saveAs = async (name) => {
			await click(app, await drawerButton(app, 'Save current Setup'));
			await typeInto(app, await css(app, '[aria-label="Setup name"]'), name);
			await click(app, await button(app, 'Save', '//*[@data-testid="save-setup-dialog"]'));
			await untilToast(app, 'Table Setup saved');
		};
		await saveAs('Patch Sheet');
		await saveAs('Patch Sheet');
		const saved = await app.execute(
			`return window.__quarvineEditor.editor.hierarchy.savedSetups.map((s) => [s.id, s.name]);`
		);
		assert.equal(saved.length, 2);
		assert.notEqual(saved[0][0], saved[1][0]);
		const select = `document.querySelector('[data-drawer=hierarchy] [aria-label="Table setup"]')`;
		assert.equal(await app.execute(`return ${select}.value;`), saved[1][0]);

		// The current setup as a template.
		await click(app, await drawerButton(app, 'Save as Template'));
		await typeInto(app, await css(app, '[aria-label="Template name"]'), 'Patch Sheet');
		await click(app, await button(app, 'Save', '//*[@data-testid="save-template-dialog"]'));
		await untilToast(app, "Saved template 'Patch Sheet'");
		await click(app, await drawerButton(app, 'Manage Setups'));
		await until(app, 'the list', `!!document.querySelector('[data-testid=saved-setups]')`);
		await app.screenshot('scene-table-manage-setups');
		const deletes = await app.execute(`return [...document.querySelectorAll('[data-testid=saved-setups] li')].length;`);
		assert.equal(deletes, 2);
		await app.execute(
			`document.querySelector('[data-testid=saved-setups] li[data-current=true] button[aria-label=Delete]').click();`
		);
		await until(app, 'the default setup', `${select}.value === '' && ${mode} === 'tree'`);
		await pressEscapeKey();

		await app.execute(`document.activeElement?.blur();`);
		await keys(app, 'Control+s');
		await untilToast(app, 'Show saved');
		await open(app, `/shows/${showId}`);
		await until(app, 'the editor', editorReady, 60000);
		await settleScaleCheck(app);
		const kept = await app.execute(
			`return window.__quarvineEditor.editor.hierarchy.savedSetups.map((s) => [s.id, s.name]);`
		);
		assert.deepEqual(kept, [saved[0]]);

		// Another show imports the template: the same setup under a new id.
		const stored = await app.execute(`return window.__quarvineEditor.editor.hierarchy.savedSetups[0];`);
		const shows = JSON.parse(await readFile(indexFile, 'utf8')).shows;
		const now = new Date().toISOString();
		const other = { id: 'other-show', name: 'Other', description: '', created: now, modified: now, jsonUrl: '', provider: 'QUARVINE', providerVersion: '0.1.0' }; // prettier-ignore
		await writeFile(indexFile, JSON.stringify({ shows: [...shows, other] }));
		await open(app, `/shows/${other.id}`);
		await until(app, 'the other show', editorReady, 60000);
		assert.deepEqual(await app.execute(`return window.__quarvineEditor.editor.hierarchy.savedSetups;`), []);
		await app.execute(`document.activeElement?.blur();`);
		await keys(app, '1');
		await click(app, await drawerButton(app, 'Import Template'));
		await click(app, await button(app, 'Patch Sheet', '//*[@data-testid="template-picker"]'));
		await untilToast(app, "Imported table setup 'Patch Sheet'");
		const imported = await app.execute(`return window.__quarvineEditor.editor.hierarchy.savedSetups;`);
		assert.equal(imported.length, 1);
		assert.notEqual(imported[0].id, stored.id);
		// The same setup, less the layer and class filters, whose uuids mean nothing in another show.
		const plain = (setup) => JSON.parse(JSON.stringify({ ...setup, id: undefined }));
		assert.deepEqual(
			plain(imported[0]),
			plain({ ...stored, filters: { typeIn: stored.filters.typeIn, advanced: stored.filters.advanced } })
		);
		await closeToasts(app);
	});

	/** Replaces a field's text as typing would, keeping the focus in it (a clear would leave it). */
	async function setText(id, text) {
		await app.execute(
			`arguments[0].focus(); arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input', { bubbles: true }));`,
			el(id),
			text
		);
	}

	async function pressEscapeKey() {
		await keys(app, '\uE00C');
	}

	test('the overlay: nine columns for one fixture, an undoable edit, a group renamed', async () => {
		await open(app, `/shows/${showId}`);
		await until(app, 'the editor', editorReady, 60000);
		await settleScaleCheck(app);
		// The drawer closes, so the canvas and its overlay are in view.
		await app.execute(`document.activeElement?.blur();`);
		await keys(app, '1');
		await until(
			app,
			'the drawer closed',
			`document.querySelector('[data-drawer=hierarchy]')?.dataset.open === 'false'`
		);
		await app.execute(
			`
			const sm = window.__quarvineEditor.engine();
			sm.selection.selectObject(sm.resolveObjects(arguments[0])[0]);`,
			patched
		);
		const overlay = `document.querySelector('[data-testid=selection-overlay]')`;
		await until(app, 'the overlay', `!!${overlay}`);
		const headers = await app.execute(
			`return [...${overlay}.querySelectorAll('thead button')].map((b) => b.textContent.trim());`
		);
		assert.deepEqual(headers, ['Name', 'ID#', 'Unit #', 'Function', 'Mode', 'Patch', 'Focus', 'Position', 'Layer']);
		const nameCell = await css(app, '[data-testid=selection-overlay] button[aria-label="Edit Name"]');
		const original = await app.execute(`return arguments[0].textContent.trim();`, el(nameCell));
		await app.execute(`arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`, el(nameCell));
		const field = await css(app, '[data-testid=selection-overlay] input[aria-label=Name]');
		await setText(field, 'Front Wash 1');
		await keys(app, '\uE007');
		await until(
			app,
			'the new name',
			`${overlay}.querySelector('[aria-label="Edit Name"]').textContent.trim() === 'Front Wash 1' && ${overlay}.textContent.includes('Fixture — Front Wash 1')`
		);
		await app.screenshot('selection-overlay-fixture');
		await app.execute(`document.activeElement?.blur();`);
		await keys(app, 'Control+z');
		await until(
			app,
			'the name undone',
			`${overlay}.querySelector('[aria-label="Edit Name"]').textContent.trim() === ${JSON.stringify(original)} && ${overlay}.textContent.includes(${JSON.stringify(`Fixture — ${original}`)})`
		);

		await app.execute(
			`
			const sm = window.__quarvineEditor.engine();
			const g = sm.createGroup('Trio', arguments[0]);
			sm.selectGroup(g.uuid);`,
			patched
		);
		await until(
			app,
			'the group header',
			`${overlay}?.querySelector('p')?.textContent.trim() === 'Group' && ${overlay}.textContent.includes('3 members')`
		);
		const groupName = await css(app, '[data-testid=selection-overlay] input[aria-label="Group name"]');
		assert.equal(await app.execute(`return arguments[0].value;`, el(groupName)), 'Trio');
		await setText(groupName, 'Front Trio');
		await keys(app, '\uE007');
		await until(
			app,
			'the group renamed',
			`window.__quarvineEditor.engine().groupManager.getGroups().some((g) => g.name === 'Front Trio')`
		);
		await app.screenshot('selection-overlay-group');
	});
});
