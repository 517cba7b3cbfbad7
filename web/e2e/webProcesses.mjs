// The benchmarks' view of the application's processes, for the web process's memory and CPU figures.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

/** The application's own web content processes: descendants whose command name starts "WebKitWebProc". */
export function webProcesses(appPid) {
	const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' })
		.trim()
		.split('\n')
		.map((l) => l.trim().split(/\s+/))
		.map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
	const family = new Set([appPid]);
	for (let grew = true; grew;) {
		grew = false;
		for (const r of rows)
			if (family.has(r.ppid) && !family.has(r.pid)) {
				family.add(r.pid);
				grew = true;
			}
	}
	return rows.filter((r) => family.has(r.pid) && /^WebKitWebProc/.test(r.comm)).map((r) => r.pid);
}

/** The web content processes of the application started with `profile` (its pid file beside the exit file). */
export function appWebProcesses(profile) {
	return webProcesses(Number(readFileSync(`${profile.exitFile}.pid`, 'utf8').trim()));
}

/** User and system CPU ticks of the processes. */
export function cpuTicks(pids) {
	let sum = 0;
	for (const pid of pids) {
		try {
			const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
			sum += Number(fields[11]) + Number(fields[12]);
		} catch {
			// Gone meanwhile.
		}
	}
	return sum;
}

/** A memory figure of the processes' status (kB), summed: "VmRSS" the resident size, "VmHWM" its high-water mark. */
export function memoryKb(pids, key) {
	let total = 0;
	for (const pid of pids) {
		try {
			total += Number(
				new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0
			);
		} catch {
			// Gone meanwhile.
		}
	}
	return total;
}

/**
 * Where the processes' resident memory lies: the resident kB of their mappings summed by name (a file's
 * path, "[heap]", "[anon]" for anonymous ones, "memfd:…" for shared buffers), largest first.
 */
export function residentByMapping(pids) {
	const byName = new Map();
	for (const pid of pids) {
		let text;
		try {
			text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
		} catch {
			continue; // Gone meanwhile.
		}
		let name = '';
		for (const line of text.split('\n')) {
			const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
			if (head) name = head[1] || '[anon]';
			else if (line.startsWith('Rss:')) byName.set(name, (byName.get(name) ?? 0) + Number(line.split(/\s+/)[1]));
		}
	}
	return [...byName].sort((a, b) => b[1] - a[1]);
}
