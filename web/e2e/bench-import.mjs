// Whether the window keeps painting while import_mvr works, measured on the
// real application under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/bench-import.mjs [FIXTURES] [RUNS]
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// Writes a synthetic MVR of FIXTURES fixtures (default 5,000) with the GDTF
// file they share, then imports it RUNS times (default 3) while the page counts
// animation frames, each run once the page is idle. Prints, per run and as
// the median: the longest gap between two frames while the import ran, the
// longest gap up to 500 ms after its answer (the page reading the answer
// included), the time from the first progress message to the answer and from
// the call to the answer. The goal is a gap under 50 ms (three frames).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeProfile, startApp } from './harness.mjs';

const fixtures = Number(process.argv[2] ?? 5000);
const runs = Number(process.argv[3] ?? 3);

// ZIP archive of stored entries (what an MVR is), CRC-32 included.
const crcTable = new Uint32Array(256).map((_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});
function crc32(bytes) {
	let c = 0xffffffff;
	for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}
function storedZip(entries) {
	const locals = [];
	const centrals = [];
	let offset = 0;
	for (const { name, data } of entries) {
		const nameBytes = Buffer.from(name, 'utf8');
		const crc = crc32(data);
		const local = Buffer.alloc(30);
		local.writeUInt32LE(0x04034b50, 0);
		local.writeUInt16LE(20, 4);
		local.writeUInt16LE(0x0800, 6); // UTF-8 names
		local.writeUInt32LE(crc, 14);
		local.writeUInt32LE(data.length, 18);
		local.writeUInt32LE(data.length, 22);
		local.writeUInt16LE(nameBytes.length, 26);
		locals.push(local, nameBytes, data);
		const central = Buffer.alloc(46);
		central.writeUInt32LE(0x02014b50, 0);
		central.writeUInt16LE(20, 4);
		central.writeUInt16LE(20, 6);
		central.writeUInt16LE(0x0800, 8);
		central.writeUInt32LE(crc, 16);
		central.writeUInt32LE(data.length, 20);
		central.writeUInt32LE(data.length, 24);
		central.writeUInt16LE(nameBytes.length, 28);
		central.writeUInt32LE(offset, 42);
		centrals.push(central, nameBytes);
		offset += 30 + nameBytes.length + data.length;
	}
	const centralSize = centrals.reduce((s, b) => s + b.length, 0);
	const end = Buffer.alloc(22);
	end.writeUInt32LE(0x06054b50, 0);
	end.writeUInt16LE(entries.length, 8);
	end.writeUInt16LE(entries.length, 10);
	end.writeUInt32LE(centralSize, 12);
	end.writeUInt32LE(offset, 16);
	return Buffer.concat([...locals, ...centrals, end]);
}

// A rig as a venue file holds it: ten layers, fixtures on a grid of trusses'
// worth of positions, each with a mode, an ID and a DMX address.
function sceneXml(count) {
	const perLayer = Math.ceil(count / 10);
	let layers = '';
	let n = 0;
	for (let l = 0; l < 10 && n < count; l++) {
		let children = '';
		for (let i = 0; i < perLayer && n < count; i++, n++) {
			const x = (n % 100) * 500;
			const y = Math.floor(n / 100) * 750;
			const universe = Math.floor(n / 32) + 1;
			const address = (n % 32) * 16 + 1;
			children +=
				`<Fixture uuid="00000000-0000-4000-8000-${String(n).padStart(12, '0')}" name="Spot ${n + 1}">` +
				`<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},6000}</Matrix>` +
				`<GDTFSpec>Bench@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>` +
				`<FixtureID>${n + 1}</FixtureID><FixtureIDNumeric>${n + 1}</FixtureIDNumeric><UnitNumber>0</UnitNumber>` +
				`<Addresses><Address break="0">${(universe - 1) * 512 + address}</Address></Addresses>` +
				`</Fixture>`;
		}
		layers += `<Layer uuid="00000000-0000-4000-9000-${String(l).padStart(12, '0')}" name="Layer ${l + 1}"><ChildList>${children}</ChildList></Layer>`;
	}
	return (
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
		'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		layers +
		'</Layers></Scene></GeneralSceneDescription>\n'
	);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const profile = await makeProfile();
const mvr = path.join(profile.home, `bench-${fixtures}.mvr`);
await writeFile(
	mvr,
	storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(fixtures), 'utf8') },
		{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
	])
);
const data = path.join(profile.home, 'QUARVINE_data');

const app = await startApp(profile);
try {
	const results = [];
	for (let run = 0; run < runs; run++) {
		const out = await app.executeAsync(
			`const [filePath, dataDir, done] = arguments;
			const I = window.__QUARVINE_INTERNALS__;
			let last = performance.now(), importGap = 0, afterGap = 0, frames = 0, state = 'before';
			let invokedAt = null, firstProgress = null, answeredAt = null, messages = 0, parseMs = null, answerBytes = null;
			const tick = (now) => {
				const gap = now - last;
				last = now;
				frames++;
				if (state === 'importing') importGap = Math.max(importGap, gap);
				else if (state === 'after') afterGap = Math.max(afterGap, gap);
				if (state === 'after' && now - answeredAt > 500) return finish();
				requestAnimationFrame(tick);
			};
			let result;
			const finish = () => {
				// What reading an answer of this size costs the page by itself,
				// measured after the frames were counted.
				const text = JSON.stringify(result);
				const t0 = performance.now();
				JSON.parse(text);
				parseMs = performance.now() - t0;
				answerBytes = text.length;
				report();
			};
			const report = () => done({
				importGap, afterGap, frames, messages, parseMs, answerBytes,
				progressToAnswer: firstProgress === null ? null : answeredAt - firstProgress,
				invokeToAnswer: answeredAt - invokedAt,
				fixtureCount: result ? result.fixtureCount : null,
				error: result && result.error
			});
			// Start once the page is idle: 30 frames in a row, each within 50 ms.
			let calm = 0, prev = performance.now();
			const settleFrame = (t) => {
				calm = t - prev < 50 ? calm + 1 : 0;
				prev = t;
				if (calm < 30) return requestAnimationFrame(settleFrame);
				last = t;
				requestAnimationFrame(tick);
				state = 'importing';
				const id = I.transformCallback(() => {
					messages++;
					if (firstProgress === null) firstProgress = performance.now();
				});
				invokedAt = performance.now();
				I.invoke('import_mvr', {
					filePath,
					gdtfOutputDir: dataDir + '/fixture library/gdtf-files',
					mvrOutputDir: dataDir + '/shows/MVR',
					modelsOutputDir: dataDir + '/3d files',
					onProgress: '__CHANNEL__:' + id
				}).then((r) => { result = r; }, (e) => { result = { error: String(e) }; })
				  .finally(() => {
					answeredAt = performance.now();
					state = 'after';
				  });
			};
			requestAnimationFrame(settleFrame);`,
			mvr,
			data
		);
		if (out.error || out.fixtureCount !== fixtures) {
			throw new Error(`the import did not give the rig back: ${JSON.stringify(out)}`);
		}
		console.log(
			`run ${run + 1}: longest frame gap ${out.importGap.toFixed(1)} ms while importing, ` +
				`${out.afterGap.toFixed(1)} ms in the 500 ms after the answer; first progress to answer ` +
				`${out.progressToAnswer.toFixed(0)} ms (call to answer ${out.invokeToAnswer.toFixed(0)} ms); ${out.messages} progress messages, ${out.frames} frames; ` +
				`JSON.parse of the ${(out.answerBytes / 1e6).toFixed(1)} MB answer alone ${out.parseMs.toFixed(0)} ms`
		);
		results.push(out);
	}
	console.log(
		`import_mvr of ${fixtures.toLocaleString('en')} fixtures, median of ${runs}: longest frame gap ` +
			`${median(results.map((r) => r.importGap)).toFixed(1)} ms while importing ` +
			`(${median(results.map((r) => Math.max(r.importGap, r.afterGap))).toFixed(1)} ms with the page reading the answer); ` +
			`first progress message to answer ${median(results.map((r) => r.progressToAnswer)).toFixed(0)} ms, call to answer ` +
			`${median(results.map((r) => r.invokeToAnswer)).toFixed(0)} ms (goal: gap under 50 ms)`
	);
} finally {
	await app.quit();
	await profile.remove();
}
