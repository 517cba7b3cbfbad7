// Real fixture files in the real window: every GDTF file of ../shared/testdata/gdtf/ restored into a
// plan and drawn with its own geometry (one screenshot per type), the primitive-only type at its model
// sizes, the multi-instance type with every referenced part, broken files as placeholders with a
// notification; GDTF 1.2 types the test writes itself (pixels under a beam, a laser); and model files
// the test writes itself, loaded by each of the seven loaders; far fixtures of real types drawn by their
// stand-ins in a frame of the moving camera, once the simpler copies made off the page have arrived.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { storedZip } from './archives.mjs';
import { makeProfile, ROOT, SCREENSHOTS, startApp } from './harness.mjs';
import { modelFiles } from './modelFiles.mjs';
import { afterFrames, callInPage, openTestPage, pickFiles } from './testPages.mjs';

const G = 'window.__quarvineGdtf';
const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');
const corpusMissing = existsSync(CORPUS) ? false : `no fixture corpus at ${CORPUS}`;
const files = corpusMissing
	? []
	: readdirSync(CORPUS)
			.filter((f) => f.endsWith('.gdtf'))
			.sort();
/** Files that are no fixture type at all: no description, or XML that does not parse. */
const BROKEN = new Set(['libmvr__XMLBroken.gdtf', 'opengdtf__Test@Channel_Layout_Test@v1_first_try.empty.gdtf']);

describe('GDTF fixtures and imported models in the window', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
		await openTestPage(app, profile, 'gdtf-fixtures', `!!${G} && !!${G}.sm`);
		await app.request('POST', '/timeouts', { script: 300000 });
		await pickFiles(
			app,
			profile,
			files.map((f) => path.join(CORPUS, f))
		);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test(
		'every fixture file shows its own geometry, or the placeholder and a notice when broken',
		{ skip: corpusMissing },
		async () => {
			const lines = [];
			for (const file of files) {
				const name = file.replace(/\.gdtf$/, '');
				const r = await callInPage(app, `(p) => ${G}.restorePlan([{ path: p, count: 1 }])`, path.join(CORPUS, file));
				const f = r.fixtures[0];
				if (BROKEN.has(file)) {
					assert.equal(f.placeholder, true, `${file} has no model`);
					assert.equal(f.missing, true, `${file} shows the placeholder`);
					assert.ok(
						r.toasts.some((t) => t.startsWith('error: Fixture file could not be read: ' + file)),
						`${file}: ${JSON.stringify(r.toasts)}`
					);
				} else {
					assert.equal(f.placeholder, false, `${file} has its model: ${JSON.stringify(r)}`);
					assert.ok(f.meshes > 0, `${file} draws meshes: ${JSON.stringify(f)}`);
					// The smallest real type is a 1 cm cube.
					assert.ok(Math.max(...f.size) > 0.005 && Math.max(...f.size) < 3, `${file} is fixture-sized: ${f.size}`);
				}
				await callInPage(app, `() => ${G}.frameAll()`);
				await afterFrames(app, 'return 1;');
				await app.screenshot(`gdtf-${name}`);
				lines.push(
					`${file}: ${f.meshes} meshes, ${f.size.join(' x ')} m, parts ${f.parts.length}${f.placeholder ? ', placeholder' : ''}`
				);
			}
			console.log(lines.join('\n'));
		}
	);

	test(
		'far fixtures of real types draw their stand-ins while the camera moves, and whole when it stops',
		{ skip: corpusMissing },
		async () => {
			const types = [
				'blenderdmx__BlenderDMX@BeskydBeam@version10.gdtf',
				'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf',
				'mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf',
				'pygdtf__BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf'
			].map((f) => ({ path: path.join(CORPUS, f), count: 25 }));
			const r = await callInPage(app, `(t) => ${G}.restorePlan(t, 1, 10)`, types);
			assert.equal(r.fixtures.filter((f) => !f.placeholder).length, 100, JSON.stringify(r.fixtures.slice(0, 2)));
			// The plan, ten by ten fixtures a metre apart, seen whole from some 20 m: every fixture is far. The
			// copies come from a worker while the restore goes on; until they arrive the moving frame draws the
			// models whole, so it is drawn again meanwhile.
			const frames = await callInPage(
				app,
				`async () => {
					${G}.frameAll({ x: 0, y: 0.6, z: 1 }, 1.5);
					const sm = ${G}.sm;
					const triangles = (moving) => { sm.viewport.renderFrame(moving); return sm.renderer.info.render.triangles; };
					const still = triangles(false);
					let moving = triangles(true);
					for (const end = performance.now() + 60000; moving * 4 > still && performance.now() < end; moving = triangles(true))
						await new Promise((resolve) => setTimeout(resolve, 100));
					const picture = sm.renderer.domElement.toDataURL('image/png');
					sm.viewport.settle();
					return { still, moving, again: triangles(false), picture };
				}`
			);
			console.log(`# 100 far fixtures of 4 types: ${frames.still} triangles still, ${frames.moving} while moving`);
			assert.ok(
				frames.moving * 4 <= frames.still,
				`the moving frame draws stand-ins: ${frames.moving} of ${frames.still}`
			);
			assert.ok(frames.moving > 0, 'the moving frame draws the fixtures');
			assert.equal(frames.again, frames.still, 'the still frame draws the models whole again');
			mkdirSync(SCREENSHOTS, { recursive: true });
			writeFileSync(
				path.join(SCREENSHOTS, 'gdtf-stand-ins-moving.png'),
				Buffer.from(frames.picture.split(',')[1], 'base64')
			);
			await app.screenshot('gdtf-stand-ins-still');
			await callInPage(app, `() => ${G}.clearPlan()`);
		}
	);

	test(
		'the primitive-only type draws its primitives at the sizes its models declare',
		{ skip: corpusMissing },
		async () => {
			const file = path.join(CORPUS, 'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf');
			const r = await callInPage(
				app,
				`(p) => ${G}.restorePlan([{ path: p, count: 1 }]).then(() => ${G}.partSizes(p))`,
				file
			);
			assert.ok(r.parts.length >= 2, JSON.stringify(r));
			for (const part of r.parts) {
				assert.ok(part.meshes > 0, `${part.name} has a mesh`);
				part.size.forEach((v, i) =>
					assert.ok(Math.abs(v - part.declared[i]) < 0.002, `${part.name}: ${part.size} for ${part.declared}`)
				);
			}
			assert.equal(r.usedPlaceholderGeometry, false);
			assert.ok(r.drawsEveryPart, 'the drawn model holds every part');
		}
	);

	test('the multi-instance type draws every referenced instance', { skip: corpusMissing }, async () => {
		const file = path.join(CORPUS, 'mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf');
		const r = await callInPage(
			app,
			`(p) => ${G}.restorePlan([{ path: p, count: 1 }]).then(() => ${G}.partSizes(p))`,
			file
		);
		// Every node of the mode's tree that names a model, references expanded, has its part.
		assert.equal(r.parts.length, r.expectedParts, JSON.stringify({ got: r.parts.length, want: r.expectedParts }));
		assert.ok(r.references >= 19, `the type expands its references: ${r.references}`);
		assert.ok(r.parts.every((p) => p.meshes > 0));
		assert.ok(r.drawsEveryPart, 'the drawn model holds every part');
	});

	test('GDTF 1.2 types draw the pixels under their beam and the parts of a laser', async () => {
		const folder = path.join(profile.home, 'data', 'QUARVINE_data', 'gdtf12');
		mkdirSync(folder, { recursive: true });
		const gdtf = (name, models, geometries, mode) => {
			const description = `<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="${name}" FixtureTypeID="6B2F5A6E-0000-4000-8000-00000000001${name.length % 10}">
<Models>${models}</Models><Geometries>${geometries}</Geometries>
<DMXModes><DMXMode Name="Default" Geometry="${mode}"><DMXChannels/></DMXMode></DMXModes></FixtureType></GDTF>`;
			const file = path.join(folder, `${name}.gdtf`);
			writeFileSync(file, storedZip([{ name: 'description.xml', data: Buffer.from(description) }]));
			return file;
		};
		// A 1 m bar of eight 10 cm pixel cells on its beam; a laser box with its aperture in front.
		const pixels = Array.from(
			{ length: 8 },
			(_, i) =>
				`<GeometryReference Name="Pixel ${i + 1}" Geometry="Pixel" Position="{1,0,0,${(i - 3.5) * 0.12}}{0,1,0,0}{0,0,1,-0.05}{0,0,0,1}"/>`
		).join('');
		const bar = gdtf(
			'PixelBar',
			'<Model Name="Bar" Length="1" Width="0.1" Height="0.05" PrimitiveType="Cube" File=""/>' +
				'<Model Name="Cell" Length="0.1" Width="0.1" Height="0.02" PrimitiveType="Cube" File=""/>',
			`<Geometry Name="Pixel" Model="Cell"/><Geometry Name="Bar" Model="Bar"><Beam Name="Beam" BeamType="Wash">${pixels}</Beam></Geometry>`,
			'Bar'
		);
		const laser = gdtf(
			'Laser',
			'<Model Name="Box" Length="0.3" Width="0.25" Height="0.15" PrimitiveType="Cube" File=""/>' +
				'<Model Name="Lens" Length="0.05" Width="0.05" Height="0.05" PrimitiveType="Cylinder" File=""/>',
			`<Geometry Name="Body" Model="Box"><Laser Name="Source" Model="Lens" ColorType="RGB" Color="0" OutputStrength="1"
 BeamDiameter="0.005" ScanAnglePan="60" Position="{1,0,0,0.17}{0,1,0,0}{0,0,1,0}{0,0,0,1}"><Protocol Name="ILDA"/></Laser>
<Inventory Name="Cover" Geometry="Body" Count="1"/><Structure Name="Frame" Geometry="Body" LinkedGeometry="Body" StructureType="Detail" CrossSectionType="Tube"/></Geometry>`,
			'Body'
		);
		const r = await callInPage(
			app,
			`(b, l) => ${G}.restorePlan([{ path: b, count: 1, mode: 'Default' }, { path: l, count: 1, mode: 'Default' }], 1.5)`,
			bar,
			laser
		);
		const [pixelBar, laserBox] = r.fixtures;
		assert.deepEqual(pixelBar.parts, ['Bar', ...Array(8).fill('Pixel')], JSON.stringify(pixelBar));
		assert.deepEqual(laserBox.parts, ['Body', 'Source'], JSON.stringify(laserBox));
		assert.ok(pixelBar.size[0] > 0.9 && pixelBar.size[0] < 1.1, `the bar is a metre long: ${pixelBar.size}`);
		for (const f of r.fixtures) assert.equal(f.missing || f.usedPlaceholderGeometry, false, JSON.stringify(f));
		await callInPage(app, `() => ${G}.frameAll()`);
		await afterFrames(app, 'return 1;');
		await app.screenshot('gdtf12-pixel-bar-and-laser');
		await callInPage(app, `() => ${G}.clearPlan()`);
	});

	test('each of the seven loaders loads a model file at its unit scale', async () => {
		const folder = path.join(profile.home, 'data', 'QUARVINE_data', '3d files', 'loaders');
		mkdirSync(folder, { recursive: true });
		const results = {};
		for (const m of modelFiles()) {
			for (const [name, content] of Object.entries(m.files)) writeFileSync(path.join(folder, name), content);
			results[m.name] = await callInPage(
				app,
				`(p, f, x) => ${G}.loadModel(p, f, x)`,
				`loaders/${m.main}`,
				m.format,
				m.extra ?? {}
			);
		}
		for (const m of modelFiles()) {
			const r = results[m.name];
			assert.equal(r.failed, false, `${m.name}: ${JSON.stringify(r)}`);
			assert.ok(r.meshes > 0, `${m.name} has meshes`);
			const size = [...r.size].sort((a, b) => a - b);
			const want = [...m.expectSize].sort((a, b) => a - b);
			size.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-3, `${m.name}: ${r.size} for ${m.expectSize}`));
		}
		await callInPage(app, `() => ${G}.clearPlan()`);
	});
});
