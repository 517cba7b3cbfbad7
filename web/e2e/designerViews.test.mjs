// What the designer sees and frames, in the real window with real pointer and keyboard input: the first
// view of each shared MVR file and of a rig inside a closed hall (the same on a second import, its
// fixtures on screen where a pick hits them), an import left unsaved leaving no show behind, a Ctrl-drag
// pan that stops at the floor, "Top" and "F" framing the whole plan, new technical-file blocks that
// cover none already on the page, and the scene table's rows selected, ranged, bulk-edited and edited
// through the pointer and keys as the designer sees them.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT } from './harness.mjs';
import { hallRigMvr } from './syntheticMvr.mjs';
import {
	button,
	closeToasts,
	css,
	open,
	painted,
	performWithKeys,
	pointerClick,
	pressKeys,
	settleScaleCheck,
	startOnShowsList,
	until,
	untilToast
} from './ui.mjs';

const SHARED_MVR = path.resolve(ROOT, '../shared/testdata/mvr');
const sharedFiles = existsSync(SHARED_MVR) ? readdirSync(SHARED_MVR).filter((f) => f.endsWith('.mvr')) : [];
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const CTRL = '\uE009';
const SHIFT = '\uE008';
const SCENE_OBJECTS = path.join(SHARED_MVR, 'pymvr__scene_objects.mvr');
const hierarchyRows = `[...document.querySelectorAll('[data-drawer=hierarchy] tbody tr[data-uuid]')]`;

/**
 * The camera (to a millimetre) and the fixtures as the designer sees them: a fixture counts as seen when
 * the centre of its box lies on the canvas, uncovered by the page, and a pick there hits that fixture.
 */
const firstViewFacts = `
	const sm = ${E}.engine();
	const canvas = document.querySelector('canvas');
	const r = canvas.getBoundingClientRect();
	const cam = sm.cameraManager.getActiveCamera();
	sm.updateMatrixWorld(true);
	cam.updateMatrixWorld();
	const mm = (v) => [v.x, v.y, v.z].map((n) => Math.round(n * 1000) / 1000);
	const fixtures = [];
	sm.traverse((n) => { if (n.type === 'MVRFixture') fixtures.push(n); });
	let onScreen = 0;
	let seen = 0;
	const points = [];
	for (const f of fixtures) {
		const p = sm.cameraManager.constructor.boxOf([f]).getCenter(cam.position.clone()).project(cam);
		if (Math.abs(p.x) > 1 || Math.abs(p.y) > 1 || Math.abs(p.z) > 1) continue;
		const x = r.left + ((p.x + 1) / 2) * r.width;
		const y = r.top + ((1 - p.y) / 2) * r.height;
		if (document.elementFromPoint(x, y) !== canvas) continue;
		onScreen++;
		if (sm.picking.pickFirstDrillable(sm.events.intersectionsAt(x, y)) === f) {
			seen++;
			points.push([Math.round(x), Math.round(y), f.uuid]);
		}
	}
	return { position: mm(cam.position), target: mm(sm.cameraManager.getTarget()), fixtures: fixtures.length, onScreen, seen, points };`;

/** How the whole plan lies in the view: its box's corners in the view's coordinates (1 is the edge). */
const planInView = `
	const sm = ${E}.engine();
	const cam = sm.cameraManager.getActiveCamera();
	sm.updateMatrixWorld(true);
	cam.updateMatrixWorld();
	const roots = sm.children.filter((c) => c.type.startsWith('MVR'));
	const box = sm.cameraManager.constructor.boxOf(roots);
	let span = 0;
	for (let i = 0; i < 8; i++) {
		const p = box.min.clone();
		if (i & 1) p.x = box.max.x;
		if (i & 2) p.y = box.max.y;
		if (i & 4) p.z = box.max.z;
		p.project(cam);
		span = Math.max(span, Math.abs(p.x), Math.abs(p.y));
	}
	const t = sm.cameraManager.getTarget();
	const d = cam.position.clone().sub(t).normalize();
	return { span, direction: [d.x, d.y, d.z], target: [t.x, t.y, t.z], camera: [cam.position.x, cam.position.y, cam.position.z] };`;

describe('what the designer sees and frames', () => {
	let profile;
	let app;
	let data;
	let hallFile;
	const index = async () => JSON.parse(await readFile(path.join(data, 'shows', 'shows-index.json'), 'utf8')).shows;

	before(async () => {
		({ profile, app, data } = await startOnShowsList());
		hallFile = path.join(profile.home, 'Hall Rig.mvr');
		await writeFile(hallFile, hallRigMvr());
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	/** Imports through the shows list's button and waits for the first view, models arrived. */
	async function importShow(file) {
		await open(app, '/shows');
		await profile.setDialogAnswers({ open: [file] });
		await pointerClick(app, await button(app, 'Import MVR'));
		await untilToast(app, /^MVR imported — /, 120000);
		await until(app, 'the editor', editorReady, 120000);
		await settleScaleCheck(app);
		await until(app, 'the first view', `!${E}.editor.firstViewPending`, 120000);
		await closeToasts(app);
		await painted(app);
	}

	/** Exit without saving: the question, then "Leave anyway". */
	async function leaveUnsaved() {
		await pointerClick(app, await css(app, '[data-group="file-actions"]'));
		await pointerClick(app, await css(app, '[data-action="quit-editor"]'));
		await untilToast(app, 'Unsaved changes — Save before leaving?');
		await pointerClick(app, await button(app, 'Leave anyway', `//*[@data-testid='toast-message']/..`));
		await until(app, 'the shows list', `location.pathname === '/shows'`, 30000);
		await app.waitForPage(30000, '/shows');
	}

	test('each import of a file opens on the same view, with its fixtures on screen where a pick hits them', async () => {
		const files = [...sharedFiles.map((f) => path.join(SHARED_MVR, f)), hallFile];
		const report = [];
		for (const file of files) {
			const stem = path.basename(file, '.mvr').replace(/\W+/g, '_');
			await importShow(file);
			const first = await app.execute(firstViewFacts);
			await app.screenshot(`designer-first-view-${stem}`);
			const id = await app.execute(`return ${E}.editor.showEntry.id;`);
			// Never saved: leaving takes the import's show away, rather than leaving an empty one behind.
			await leaveUnsaved();
			assert.equal(
				(await index()).some((s) => s.id === id),
				false,
				`${stem}: the unsaved import's show is gone`
			);

			await importShow(file);
			const again = await app.execute(firstViewFacts);
			await leaveUnsaved();
			assert.deepEqual([again.position, again.target], [first.position, first.target], `${stem}: the same camera`);
			assert.ok(first.seen >= first.fixtures / 2, `${stem}: ${JSON.stringify({ ...first, points: undefined })}`);
			report.push(`${stem}: ${first.seen} of ${first.fixtures} fixtures seen (${first.onScreen} on screen)`);
		}
		console.log(`# first views: ${report.join('; ')}`);
	});

	test('a Ctrl-drag pan stops at the floor; "Top" and "F" then frame the whole plan', async () => {
		await importShow(hallFile);
		const canvas = await app.execute(
			`const r = document.querySelector('canvas').getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };`
		);
		// Long pans upwards: the view follows the pointer, so the orbit point heads for the floor and below.
		const x = Math.round(canvas.x + canvas.w * 0.45);
		const [low, high] = [canvas.y + canvas.h * 0.9, canvas.y + canvas.h * 0.15];
		for (let round = 0; round < 3; round++) {
			await performWithKeys(
				app,
				[
					{ type: 'pointerMove', x, y: low, origin: 'viewport' },
					{ type: 'pointerDown', button: 0 },
					...Array.from({ length: 16 }, (_, i) => ({ type: 'pointerMove', x, y: low + ((high - low) * (i + 1)) / 16 })),
					{ type: 'pointerUp', button: 0 }
				],
				[CTRL]
			);
		}
		await until(
			app,
			'the pan to settle',
			// Still since the last look: the pan's coasting has ended.
			`(() => { const p = ${E}.engine().cameraManager.getPosition(); const was = window.__qvCamera; window.__qvCamera = p; return !!was && was.distanceTo(p) < 1e-6; })()`
		);
		const panned = await app.execute(planInView);
		assert.ok(panned.target[1] >= -1e-9 && panned.camera[1] >= -1e-9, JSON.stringify(panned));
		await app.screenshot('designer-after-pan');

		// The View drawer's "Top".
		await pressKeys(app, '0');
		await until(app, 'the view drawer', `document.querySelector('[data-drawer=view]')?.dataset.open === 'true'`);
		await pointerClick(app, await css(app, 'button[title="Top view"]'));
		await pressKeys(app, '0');
		await painted(app);
		const top = await app.execute(planInView);
		assert.ok(top.span > 0.8 && top.span <= 1, `the whole plan, filling most of the view: ${JSON.stringify(top)}`);
		assert.ok(top.direction[1] > 0.999, `from above: ${JSON.stringify(top)}`);
		await app.screenshot('designer-top-view');

		// An orbit drag to a corner of the room, then "F" with nothing selected.
		const mid = { x: Math.round(canvas.x + canvas.w / 2), y: Math.round(canvas.y + canvas.h / 2) };
		await performWithKeys(app, [
			{ type: 'pointerMove', x: mid.x, y: mid.y, origin: 'viewport' },
			{ type: 'pointerDown', button: 0 },
			...Array.from({ length: 10 }, (_, i) => ({
				type: 'pointerMove',
				x: mid.x + 20 * (i + 1),
				y: mid.y + 25 * (i + 1),
				origin: 'viewport'
			})),
			{ type: 'pointerUp', button: 0 }
		]);
		await pressKeys(app, '\uE00C');
		await until(app, 'nothing selected', `${E}.engine().getSelectedObjects().length === 0`);
		const orbited = await app.execute(planInView);
		await pressKeys(app, 'f');
		await painted(app);
		const framed = await app.execute(planInView);
		assert.ok(framed.span > 0.8 && framed.span <= 1, `"F" frames the whole plan: ${JSON.stringify(framed)}`);
		const along = framed.direction.reduce((s, v, i) => s + v * orbited.direction[i], 0);
		assert.ok(along > 0.999, `from where the camera was: ${JSON.stringify({ orbited, framed })}`);
		await app.screenshot('designer-f-whole-plan');
		await leaveUnsaved();
	});

	test('three new blocks on one technical-file page cover none of the others', async () => {
		await importShow(hallFile);
		await pressKeys(app, 'Shift+2');
		await until(app, 'the technical file', `!!document.querySelector('[data-testid=technical-file-editor]')`);
		for (const kind of ['viewport-image', 'text-field', 'legend']) {
			await pointerClick(app, await css(app, '[data-page-number="1"] button'));
			await pointerClick(app, await css(app, `[role=dialog] [data-block-kind="${kind}"]`));
			await until(app, 'the picker to close', `!document.querySelector('[role=dialog] [data-block-kind]')`);
		}
		const rects = (await app.execute(`return ${E}.technicalFile();`)).pages[0].blocks.map((b) => b.rect);
		const drawn = await app.execute(
			`return [...document.querySelectorAll('[data-page-number="1"] [data-block-frame]')].map((b) => { const r = b.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });`
		);
		const overlap = (a, b) =>
			a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5;
		for (const list of [rects, drawn]) {
			assert.equal(list.length, 3);
			for (let i = 0; i < 3; i++)
				for (let j = i + 1; j < 3; j++) assert.equal(overlap(list[i], list[j]), false, JSON.stringify(list));
		}
		await painted(app);
		await app.screenshot('designer-three-blocks');
		await leaveUnsaved();
	});

	test(
		'scene table rows: Ctrl and Shift select the rows as shown, a bulk entry and edits keep them in place',
		{
			skip: existsSync(SCENE_OBJECTS) ? false : `no ${SCENE_OBJECTS}`
		},
		async () => {
			await importShow(SCENE_OBJECTS);
			await pressKeys(app, '1');
			await until(
				app,
				'the tree',
				`document.querySelector('[data-drawer=hierarchy] [aria-label=Table]')?.dataset.mode === 'tree'`
			);
			const order = () => app.execute(`return ${hierarchyRows}.map((r) => r.dataset.uuid);`);
			// The first layer whose first six rows have an ID# of their own to edit.
			const rows = await app.execute(`
			const rows = ${hierarchyRows};
			for (let i = 0; i < rows.length; i++) {
				if (rows[i].dataset.kind !== 'layer') continue;
				const own = [];
				for (let j = i + 1; j < rows.length && !rows[j].dataset.kind; j++) own.push(rows[j]);
				if (own.length >= 6 && own.slice(0, 6).every((r) => r.querySelector('button[data-column=fixtureID]')))
					return own.slice(0, 6).map((r) => r.dataset.uuid);
			}
			return null;`);
			assert.ok(rows, 'a layer with six fixtures');
			/** A point of the row as the pointer would take it: the first cell's indent, or one column's cell. */
			const pointOn = async (uuid, column = null) => {
				// Where the target is once it holds still over a frame (the drawer slides in) and is what the
				// pointer would hit there.
				const deadline = Date.now() + 5000;
				let at;
				do {
					at = await app.executeAsync(
						`const [uuid, column, done] = arguments;
						const row = document.querySelector('[data-drawer=hierarchy] tr[data-uuid="' + uuid + '"]');
						const target = column ? row.querySelector('[data-column=' + column + ']') : row.querySelector('td');
						// Clear of the table's scroll bars.
						target.scrollIntoView({ block: 'nearest', inline: 'center' });
						const point = () => {
							const r = target.getBoundingClientRect();
							return [column ? r.x + r.width / 2 : r.x + 6, r.y + r.height / 2];
						};
						const before = point();
						requestAnimationFrame(() => {
							const [x, y] = point();
							const hit = document.elementFromPoint(x, y);
							const still = x === before[0] && y === before[1];
							done({ x: Math.round(x), y: Math.round(y), ok: still && !!hit && (hit === target || target.contains(hit)) });
						});`,
						uuid,
						column
					);
				} while (!at.ok && Date.now() < deadline);
				assert.ok(at.ok, `the pointer reaches ${column ?? 'the row'} of ${uuid}`);
				return at;
			};
			const clickRow = async (uuid, keys = [], column = null, clicks = 1) => {
				const at = await pointOn(uuid, column);
				const presses = Array.from({ length: clicks }, () => [
					{ type: 'pointerDown', button: 0 },
					{ type: 'pointerUp', button: 0 }
				]).flat();
				await performWithKeys(app, [{ type: 'pointerMove', x: at.x, y: at.y, origin: 'viewport' }, ...presses], keys);
				await painted(app);
			};
			const state = () =>
				app.execute(`
				const sm = ${E}.engine();
				const selected = sm.getSelectedObjects();
				const box = sm.transform.selectionBox;
				const centres = selected.map((o) => sm.cameraManager.constructor.boxOf([o]).getCenter(box.boundingBox.min.clone()));
				return {
					selected: selected.map((o) => o.uuid).sort(),
					marked: ${hierarchyRows}.filter((r) => r.dataset.selected === 'true').map((r) => r.dataset.uuid).sort(),
					// The accent line is drawn where it is marked, and nowhere else.
					outlined: ${hierarchyRows}.every((r) => getComputedStyle(r.querySelector('td')).boxShadow.includes('rgb(168, 85, 247)') === (r.dataset.selected === 'true')),
					boxed: !!box.boxHelper?.parent && centres.every((c) => box.boundingBox.clone().expandByScalar(1e-6).containsPoint(c))
				};`);
			const before = await order();

			for (const uuid of rows.slice(1, 4)) await clickRow(uuid, [CTRL]);
			const three = rows.slice(1, 4).sort();
			assert.deepEqual(await state(), { selected: three, marked: three, outlined: true, boxed: true });
			assert.deepEqual(await order(), before, 'the rows keep their places');
			await app.screenshot('designer-table-ctrl-three');
			// The canvas, the drawer put away: the selection's box round the three.
			await pressKeys(app, '1');
			await until(
				app,
				'the drawer put away',
				`document.querySelector('[data-drawer=hierarchy]')?.dataset.open !== 'true'`
			);
			await app.screenshot('designer-canvas-ctrl-three');
			await pressKeys(app, '1');
			await until(app, 'the drawer', `document.querySelector('[data-drawer=hierarchy]')?.dataset.open === 'true'`);

			await clickRow(rows[1]);
			await clickRow(rows[5], [SHIFT]);
			const five = rows.slice(1, 6).sort();
			assert.deepEqual(await state(), { selected: five, marked: five, outlined: true, boxed: true });
			assert.deepEqual(await order(), before, 'the rows keep their places');
			await app.screenshot('designer-table-shift-five');

			// "101+" over the ID# cells of four rows.
			const idTexts = (uuids) =>
				app.execute(
					`return arguments[0].map((u) => document.querySelector('[data-drawer=hierarchy] tr[data-uuid="' + u + '"] [data-column=fixtureID]').textContent.trim());`,
					uuids
				);
			await clickRow(rows[1], [SHIFT], 'fixtureID');
			await clickRow(rows[4], [SHIFT], 'fixtureID');
			await until(
				app,
				'the bulk entry',
				`document.activeElement?.closest('[data-drawer=hierarchy] [data-testid=bulk-edit-bar]') && document.querySelector('[data-drawer=hierarchy] [data-testid=bulk-edit-bar]').textContent.includes('Edit 4 ID# values')`
			);
			await pressKeys(app, '1', '0', '1', '+', '\uE007');
			await until(
				app,
				'the new IDs',
				`${JSON.stringify(rows.slice(1, 5))}.map((u) => document.querySelector('[data-drawer=hierarchy] tr[data-uuid="' + u + '"] [data-column=fixtureID]').textContent.trim()).join() === '101,102,103,104'`
			);
			assert.deepEqual(await idTexts(rows.slice(1, 5)), ['101', '102', '103', '104']);
			assert.deepEqual(await order(), before, 'the rows keep their places');
			await app.screenshot('designer-table-bulk');

			// A setup with a Type filter and a sort by Patch: the fixtures only, flat.
			const drawerButton = (label) => button(app, label, `//*[@data-drawer='hierarchy']`);
			await pointerClick(app, await drawerButton('Setup'));
			await until(app, 'the setup dialog', `!!document.querySelector('[data-testid=table-setup-editor]')`);
			await pointerClick(app, await button(app, '+ Patch'));
			await pointerClick(app, await button(app, 'Fixture', '//*[@data-testid="table-setup-editor"]'));
			await pointerClick(app, await button(app, 'Apply Setup'));
			await until(
				app,
				'the flat table',
				`document.querySelector('[data-drawer=hierarchy] [aria-label=Table]')?.dataset.mode === 'flat'`
			);
			const flat = await app.execute(`
			let fixtures = 0;
			${E}.engine().traverse((o) => { if (o.type === 'MVRFixture' && !o.userData.isGDTFFixture) fixtures++; });
			const drawn = ${hierarchyRows};
			return { fixtures, rows: Number(document.querySelector('[data-drawer=hierarchy] [aria-label=Table]').dataset.rowCount),
				types: [...new Set(drawn.map((r) => ${E}.engine().getObjectByProperty('uuid', r.dataset.uuid).type))] };`);
			assert.deepEqual(flat, { fixtures: flat.fixtures, rows: flat.fixtures, types: ['MVRFixture'] });
			await app.screenshot('designer-table-type-filter');

			// An edit that leaves the sort key alone leaves its row where it is.
			const place = (uuid) =>
				app.execute(
					`const r = document.querySelector('[data-drawer=hierarchy] tr[data-uuid="' + arguments[0] + '"]'); return r ? Math.round(r.getBoundingClientRect().y) : null;`,
					uuid
				);
			const flatBefore = await order();
			const edited = flatBefore[3];
			await clickRow(edited, [], 'fixtureID', 2);
			await until(app, 'the ID# editor', `document.activeElement?.matches('[data-drawer=hierarchy] input')`);
			const y = await place(edited);
			await pressKeys(app, '7', '7', '\uE007');
			await until(
				app,
				'the ID',
				`document.querySelector('[data-drawer=hierarchy] tr[data-uuid="${edited}"] [data-column=fixtureID]')?.textContent.trim() === '77'`
			);
			assert.deepEqual([await order(), await place(edited)], [flatBefore, y]);

			// A new patch sorts its row afresh: the view follows it there.
			const scroller = `document.querySelector('[data-drawer=hierarchy] [aria-label=Table]')`;
			await app.execute(`${scroller}.scrollTop = ${scroller}.scrollHeight;`);
			await painted(app);
			// A row far down: the one in the middle of the scrolled table.
			const last = await app.execute(
				`const s = ${scroller}.getBoundingClientRect(); return document.elementFromPoint(s.x + 20, s.y + s.height / 2).closest('tr[data-uuid]').dataset.uuid;`
			);
			assert.ok((await app.execute(`return ${scroller}.scrollTop;`)) > 300, 'the table scrolled far down');
			await clickRow(last, [], 'patch', 2);
			await until(app, 'the patch editor', `document.activeElement?.matches('[data-drawer=hierarchy] input')`);
			await pressKeys(app, '1', '.', '1', '\uE007');
			await until(
				app,
				'the row in view at its sorted place',
				`(() => {
				const s = ${scroller}.getBoundingClientRect();
				const r = document.querySelector('[data-drawer=hierarchy] tr[data-uuid="${last}"]');
				if (!r || r.querySelector('[data-column=patch]').textContent.trim() !== '1.1') return false;
				const b = r.getBoundingClientRect();
				// Above it only patched rows: the unpatched ones it came from sort after it.
				const drawn = ${hierarchyRows};
				const above = drawn.slice(0, drawn.indexOf(r)).map((row) => row.querySelector('[data-column=patch]').textContent.trim());
				return b.top >= s.top && b.bottom <= s.bottom && !above.includes('—');
			})()`
			);
			await app.screenshot('designer-table-patch-sorted');
			await leaveUnsaved();
		}
	);
});
