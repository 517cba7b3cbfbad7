// Real fixture types in the real window: units hung on a 10 m truss and distributed along it,
// auto-patched, renumbered and switched to another type (one undo step each), then drawn in the four
// render modes (one screenshot each) and back to normal with every material as it was. Prints the
// auto-patch and renumbering figures of 2,000 fixtures.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, ROOT, startApp } from './harness.mjs';
import { afterFrames, callInPage, openTestPage, pickFiles } from './testPages.mjs';

const P = 'window.__quarvinePatch';
const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');
const SPOT = path.join(CORPUS, 'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf');
const BEAM = path.join(CORPUS, 'blenderdmx__BlenderDMX@BeskydBeam@version10.gdtf');
const missing = [SPOT, BEAM].find((f) => !existsSync(f));
const skip = missing ? `no fixture file at ${missing}` : false;

describe('patch, numbering, rigging, type switch and render modes in the window', { skip }, () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		await openTestPage(app, profile, 'patch-rigging', `!!${P} && !!${P}.sm`);
		await app.request('POST', '/timeouts', { script: 300000 });
		await pickFiles(app, profile, [SPOT, BEAM]);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('units are hung, patched, renumbered and switched, each as one undo step', async () => {
		const spotModes = await callInPage(app, `(p) => ${P}.modes(p)`, SPOT);
		const beamModes = await callInPage(app, `(p) => ${P}.modes(p)`, BEAM);
		assert.ok(spotModes.length > 0 && beamModes.length > 0, JSON.stringify({ spotModes, beamModes }));
		const spotMode = spotModes[0];
		const beamMode = beamModes[0];

		// Four units distributed over the whole 10 m: -3, -1, 1, 3 along the truss, under its front chord.
		const rig = await callInPage(app, `(p, m) => ${P}.buildRig(p, m, 4)`, SPOT, spotMode.name);
		assert.deepEqual(rig.problems, []);
		assert.equal(rig.distributed, 4);
		assert.deepEqual(
			rig.fixtures.map((f) => [f.x, f.y, f.rigged]),
			[-3, -1, 1, 3].map((x) => [x, -0.145, true])
		);
		assert.ok(
			rig.fixtures.every((f) => f.meshes > 0 && f.footprint === spotMode.channels),
			JSON.stringify(rig.fixtures)
		);

		// First fit from U1.500: a footprint that would pass channel 512 goes on to the next universe.
		const patched = await callInPage(app, `() => ${P}.autoPatch(1, 500)`);
		const f = spotMode.channels;
		assert.ok(f > 13, `the ${spotMode.name} mode overflows U1 from channel 500 (${f} channels)`);
		assert.deepEqual(patched.result, { patched: 4 });
		assert.deepEqual(
			patched.fixtures.map((x) => x.patch),
			[0, 1, 2, 3].map((i) => `2.${1 + i * f}`)
		);
		assert.equal(patched.collisions, 0);
		assert.deepEqual(
			patched.fixtures.map((x) => x.id),
			['101', '102', '103', '104']
		);

		const renumbered = await callInPage(app, `(k) => ${P}.renumber(k, 2)`, path.basename(SPOT));
		assert.deepEqual(renumbered.accepted, { ok: true });
		assert.deepEqual(
			renumbered.fixtures.map((x) => [x.id, x.unit]),
			[201, 202, 203, 204].map((n) => [String(n), n])
		);
		assert.equal(renumbered.next, 205);

		await callInPage(app, `() => ${P}.frameRig()`);
		await afterFrames(app, 'return 1;');
		await app.screenshot('patch-rig-before-switch');

		const switched = await callInPage(app, `(p, m) => ${P}.switchType(p, m)`, BEAM, beamMode.name);
		assert.deepEqual(
			switched.fixtures.map((x) => [x.spec, x.mode, x.footprint, x.patch, x.id, x.x, x.rigged]),
			renumbered.fixtures.map((x) => [path.basename(BEAM), beamMode.name, beamMode.channels, x.patch, x.id, x.x, true])
		);
		assert.ok(switched.fixtures.every((x) => x.meshes > 0));
		assert.deepEqual(switched.undo, [
			'Distribute on truss',
			'Auto-patch 4 fixture(s)',
			'Renumber 4 fixture(s)',
			'Switch fixture type (4)'
		]);
		const expectedToast =
			switched.collisions > 0
				? 'error: Patch overlap on'
				: `success: Switched 4 fixtures to ${path.basename(BEAM)} — ${beamMode.name}`;
		assert.ok(
			switched.toasts.some((t) => t.startsWith(expectedToast)),
			JSON.stringify(switched.toasts)
		);
	});

	test('the four render modes are drawn, and normal puts every material back', async () => {
		await callInPage(app, `() => ${P}.frameRig()`);
		const before = await callInPage(app, `() => ${P}.materialLooks()`);
		for (const mode of ['normal', 'wireframe', 'xray', 'sketchy']) {
			const r = await callInPage(app, `(m) => ${P}.setMode(m)`, mode);
			assert.deepEqual(r, { mode, effect: mode === 'sketchy' });
			await afterFrames(app, 'return 1;');
			await app.screenshot(`render-mode-${mode}`);
		}
		const r = await callInPage(app, `() => ${P}.setMode('normal')`);
		assert.deepEqual(r, { mode: 'normal', effect: false });
		assert.deepEqual(await callInPage(app, `() => ${P}.materialLooks()`), before);
	});

	test('auto-patch and renumbering of 2,000 fixtures (figures only)', async () => {
		const r = await callInPage(app, `() => ${P}.bench(2000, 20, 5)`);
		assert.equal(r.universes, 80);
		console.log(
			`auto-patch ${r.count} fixtures of ${r.channels} channels over ${r.universes} universes: ${r.autoPatch.toFixed(1)} ms; ` +
				`renumbering: ${r.renumber.toFixed(1)} ms; floor (one direct write pass): ${r.floor.toFixed(2)} ms; ` +
				`ratios ${(r.autoPatch / r.floor).toFixed(1)}x and ${(r.renumber / r.floor).toFixed(1)}x`
		);
	});
});
