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
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { storedZip } from './archives.mjs';
import { makeProfile, startApp } from './harness.mjs';
import { sceneXml } from './syntheticMvr.mjs';
import { makeDataFolder } from './ui.mjs';

const fixtures = Number(process.argv[2] ?? 5000);
const runs = Number(process.argv[3] ?? 3);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const profile = await makeProfile();
// Inside the data folder, which the commands may read.
const data = path.join(profile.home, 'QUARVINE_data');
await mkdir(data, { recursive: true });
const mvr = path.join(data, `bench-${fixtures}.mvr`);
await writeFile(
	mvr,
	storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(sceneXml(fixtures), 'utf8') },
		{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
	])
);

const app = await startApp(profile);
try {
	await makeDataFolder(app, profile.home);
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
