// Save and restore of a large show in the real window with the real file plugin:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/show-files-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) A plan of 5,000 fixtures under
// 500 trusses with 200 saved views, restored without GDTF models. Prints the time of a save (building the
// document, then writing it) and of an open (reading and parsing, then restoring), and the web process's
// peak resident memory during each (its high-water mark, reset before each phase). Prints figures only.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, startApp } from './harness.mjs';
import { callInPage, openTestPage } from './testPages.mjs';
import { webProcesses } from './webProcesses.mjs';

const counts = { fixtures: 5000, trusses: 500, views: 200 };
const T = 'window.__quarvineShows';

const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

const profile = await makeProfile();
let app = await startApp(profile);
try {
	await openTestPage(app, profile, 'show-files', `!!${T} && !!${T}.sm`);
	await app.request('POST', '/timeouts', { script: 900000 });
	const appPid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
	const [web] = webProcesses(appPid);
	const file = path.join(profile.home, 'data', 'QUARVINE_data', 'shows', 'json', 'bench.json');

	await callInPage(app, `(c) => ${T}.buildBenchPlan(c)`, counts);
	const built = rssKiB(web);
	resetPeak(web);
	const save = await callInPage(app, `(p) => ${T}.timedSave(p)`, file);
	const savePeak = peakKiB(web);
	console.log(
		`${counts.fixtures} fixtures, ${counts.trusses} trusses, ${counts.views} views; file ${(save.bytes / 1e6).toFixed(1)} MB`
	);
	console.log(
		`  save:    ${save.totalMs.toFixed(0)} ms (document ${save.serializeMs.toFixed(0)} ms, JSON text ${save.textMs.toFixed(0)} ms, bridge and disk ${(save.totalMs - save.serializeMs - save.textMs).toFixed(0)} ms); web process ${mib(built)} before, peak ${mib(savePeak)}`
	);

	// A fresh application opens the file, as a designer reopening the show.
	await app.closeWindow();
	await app.quit();
	app = await startApp(profile);
	await openTestPage(app, profile, 'show-files', `!!${T} && !!${T}.sm`);
	await app.request('POST', '/timeouts', { script: 900000 });
	const web2 = webProcesses(Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim()))[0];
	const before = rssKiB(web2);
	resetPeak(web2);
	const open = await callInPage(app, `(p) => ${T}.timedOpen(p)`, file);
	const openPeak = peakKiB(web2);
	console.log(
		`  restore: ${open.totalMs.toFixed(0)} ms (read ${open.readMs.toFixed(0)} ms of which JSON parse ${open.parseMs.toFixed(0)} ms, restore ${open.restoreMs.toFixed(0)} ms); ${open.objects} plan objects, ${open.problems} problems; web process ${mib(before)} before, peak ${mib(openPeak)}`
	);
} finally {
	await app.quit();
	await profile.remove();
}
