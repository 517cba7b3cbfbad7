// Figures for the shell, measured on the real application under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node web/e2e/bench.mjs
// (QUARVINE_APP_BINARY names the executable; default build/e2e/quarvine.)
// Prints: cold start to the first page load, 1,000 small invoke round trips,
// and a 10 MB byte payload in each direction with the processes' peak memory.
import { readdirSync, readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeProfile, startApp } from './harness.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// VmHWM / VmRSS in MiB of a process.
function memory(pid) {
	const status = readFileSync(`/proc/${pid}/status`, 'utf8');
	const kb = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
	return { peak: kb('VmHWM') / 1024, rss: kb('VmRSS') / 1024 };
}

// The application's process and the web content processes it started.
function processes(appPid) {
	const web = [];
	for (const entry of readdirSync('/proc')) {
		if (!/^\d+$/.test(entry)) continue;
		try {
			const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
			const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
			const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
			if (ppid === appPid && comm.startsWith('WebKitWebProces')) web.push(Number(entry));
		} catch {
			// the process ended meanwhile
		}
	}
	return { app: appPid, web };
}

function describeMemory(procs) {
	const app = memory(procs.app);
	const web = procs.web.map(memory);
	const webPeak = web.reduce((s, m) => s + m.peak, 0);
	return `application peak ${app.peak.toFixed(0)} MiB (now ${app.rss.toFixed(0)}), web process peak ${webPeak.toFixed(0)} MiB`;
}

async function coldStarts(runs) {
	const times = [];
	for (let i = 0; i < runs; i++) {
		const profile = await makeProfile();
		const t0 = performance.now();
		const app = await startApp(profile);
		times.push(performance.now() - t0);
		await app.quit();
		await profile.remove();
	}
	return times;
}

const cold = await coldStarts(3);
console.log(
	`cold start to first page load (new profile, WebDriver session included): median ${median(cold).toFixed(0)} ms over ${cold.length} runs`
);

const profile = await makeProfile();
const app = await startApp(profile);
try {
	const trips = await app.executeAsync(`const done = arguments[0];
		(async () => {
			const I = window.__QUARVINE_INTERNALS__;
			await I.invoke('greet', { name: 'warm-up' });
			let t = performance.now();
			for (let i = 0; i < 1000; i++) await I.invoke('greet', { name: 'n' + i });
			const sequential = performance.now() - t;
			t = performance.now();
			await Promise.all(Array.from({ length: 1000 }, (_, i) => I.invoke('greet', { name: 'n' + i })));
			const parallel = performance.now() - t;
			done({ sequential, parallel });
		})();`);
	console.log(
		`1,000 small invokes one after another: ${trips.sequential.toFixed(0)} ms (${(trips.sequential / 1000).toFixed(3)} ms a call)`
	);
	console.log(`1,000 small invokes at once: ${trips.parallel.toFixed(0)} ms`);

	const pid = Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim());
	const size = 10 * 1024 * 1024;
	const file = path.join(profile.home, 'payload.bin');
	const bytes = Buffer.alloc(size);
	for (let i = 0; i < size; i++) bytes[i] = (i * 7919) & 0xff;
	await writeFile(file, bytes);
	console.log(`before the payloads: ${describeMemory(processes(pid))}`);

	const down = await app.executeAsync(
		`const [file, done] = arguments;
		(async () => {
			const t = performance.now();
			const data = await window.__QUARVINE_INTERNALS__.invoke('plugin:fs|read_file', { path: file, options: {} });
			done({ ms: performance.now() - t, length: data.length, last: data[data.length - 1] });
		})().catch((e) => done({ error: String(e) }));`,
		file
	);
	if (down.error) throw new Error(down.error);
	if (down.length !== size || down.last !== bytes[size - 1]) throw new Error('payload arrived damaged');
	console.log(
		`10 MB byte payload native -> page (plugin:fs|read_file, JSON array): ${down.ms.toFixed(0)} ms; ${describeMemory(processes(pid))}`
	);

	const up = await app.executeAsync(
		`const [file, size, done] = arguments;
		(async () => {
			const data = new Uint8Array(size);
			for (let i = 0; i < size; i++) data[i] = (i * 31) & 0xff;
			const t = performance.now();
			await window.__QUARVINE_INTERNALS__.invoke('plugin:fs|write_file', data,
				{ headers: { path: encodeURIComponent(file), options: '{}' } });
			done({ ms: performance.now() - t });
		})().catch((e) => done({ error: String(e) }));`,
		path.join(profile.home, 'written.bin'),
		size
	);
	if (up.error) throw new Error(up.error);
	console.log(
		`10 MB byte payload page -> native (plugin:fs|write_file, raw body): ${up.ms.toFixed(0)} ms; ${describeMemory(processes(pid))}`
	);
} finally {
	await app.quit();
	await profile.remove();
}
