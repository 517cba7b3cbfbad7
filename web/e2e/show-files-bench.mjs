// Save and restore of a large show in the real window with the real file plugin:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/show-files-bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.) A plan of 5,000 fixtures under
// 500 trusses with 200 saved views, restored without GDTF models. Prints the time of a save (building the
// document, then writing it) and of an open (reading and parsing, then restoring), and the web process's
// peak resident memory during each (its high-water mark, reset before each phase). Prints figures only.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, startApp } from './harness.mjs';
import { openTestPage } from './testPages.mjs';

const counts = { fixtures: 5000, trusses: 500, views: 200 };
const T = 'window.__quarvineShows';

/** The web content process of the application: a descendant whose command name starts "WebKitWebProc". */
function webProcesses(appPid) {
	const out = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' });
	const rows = out
		.trim()
		.split('\n')
		.map((l) => l.trim().split(/\s+/))
		.map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
	const family = new Set([appPid]);
	for (let grew = true; grew;) {
		grew = false;
		for (const r of rows) if (family.has(r.ppid) && !family.has(r.pid)) (family.add(r.pid), (grew = true));
	}
	return rows.filter((r) => family.has(r.pid) && /^WebKitWebProc/.test(r.comm)).map((r) => r.pid);
}

const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

async function run(app, body, ...args) {
	const r = await app.executeAsync(
		`const done = arguments[arguments.length - 1]; const args = Array.prototype.slice.call(arguments, 0, -1);
		 Promise.resolve().then(() => (${body})(...args)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
		...args
	);
	if (!r.ok) throw new Error(r.e);
	return r.v;
}

const profile = await makeProfile();
let app = await startApp(profile);
try {
	await openTestPage(app, profile, 'show-files', `!!${T} && !!${T}.sm`);
	await app.request('POST', '/timeouts', { script: 900000 });
	const appPid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
	const [web] = webProcesses(appPid);
	const file = path.join(profile.home, 'data', 'QUARVINE_data', 'shows', 'json', 'bench.json');

	await run(app, `(c) => ${T}.buildBenchPlan(c)`, counts);
	const built = rssKiB(web);
	resetPeak(web);
	const save = await run(app, `(p) => ${T}.timedSave(p)`, file);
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
	const open = await run(app, `(p) => ${T}.timedOpen(p)`, file);
	const openPeak = peakKiB(web2);
	console.log(
		`  restore: ${open.totalMs.toFixed(0)} ms (read ${open.readMs.toFixed(0)} ms of which JSON parse ${open.parseMs.toFixed(0)} ms, restore ${open.restoreMs.toFixed(0)} ms); ${open.objects} plan objects, ${open.problems} problems; web process ${mib(before)} before, peak ${mib(openPeak)}`
	);
} finally {
	await app.quit();
	await profile.remove();
}
