// What the designer sees and frames, in the real window with real pointer and keyboard input: the first
// view of each shared MVR file and of a rig inside a closed hall (the same on a second import, its
// fixtures on screen where a pick hits them), an import left unsaved leaving no show behind, a Ctrl-drag
// pan that stops at the floor, "Top" and "F" framing the whole plan, and new technical-file blocks that
// cover none already on the page.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { hallRigMvr } from './syntheticMvr.mjs';
import {
	button,
	closeToasts,
	css,
	dataFolder,
	open,
	painted,
	performWithKeys,
	pointerClick,
	pressKeys,
	settleScaleCheck,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const SHARED_MVR = path.resolve(ROOT, '../shared/testdata/mvr');
const sharedFiles = existsSync(SHARED_MVR) ? readdirSync(SHARED_MVR).filter((f) => f.endsWith('.mvr')) : [];
const E = 'window.__quarvineEditor';
const editorReady = `!!${E}?.editor.viewportReady && !${E}.editor.importing && ${E}.editor.toolbarGroups.length > 0`;
const CTRL = '\uE009';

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
		profile = await makeProfile();
		app = await startApp(profile);
		const root = await dataFolder(app, profile, 'data');
		data = path.join(root, 'QUARVINE_data');
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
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
});
