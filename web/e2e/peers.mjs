// The real peers the application talks to in the end-to-end tests, each
// started by the test itself: a keyring daemon on a private session bus, the
// stand-in share service and an announcement feed, all on this machine.
import { spawn, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { ROOT } from './harness.mjs';

const KEYRING_SCRIPT = path.join(ROOT, 'native/tests/keyring/keyring_session.sh');
const STAND_IN = path.join(ROOT, 'native/tests/share/stand_in.py');

function onPath(program) {
	return spawnSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' }).status === 0;
}

/** Why there can be no keyring here, or null when there can. */
export function keyringUnavailable() {
	for (const tool of ['dbus-run-session', 'dbus-send', 'gnome-keyring-daemon', 'secret-tool'])
		if (!onPath(tool)) return `${tool} is not installed (Debian: gnome-keyring, dbus, libsecret-tools)`;
	return null;
}

function firstLine(child, what, timeoutMs = 30000) {
	return new Promise((resolve, reject) => {
		let out = '';
		let err = '';
		const timer = setTimeout(() => reject(new Error(`${what} did not start: ${err}`)), timeoutMs);
		child.stderr?.on('data', (d) => (err += d));
		child.stdout.on('data', (d) => {
			out += d;
			const nl = out.indexOf('\n');
			if (nl >= 0) {
				clearTimeout(timer);
				resolve(out.slice(0, nl).trim());
			}
		});
		child.on('exit', (code) => {
			clearTimeout(timer);
			reject(new Error(`${what} ended with ${code}: ${err}`));
		});
	});
}

/**
 * An unlocked keyring daemon for one profile, on a session bus of its own
 * (dbus-run-session), keeping its keyrings in the profile's home. The
 * profile's application then talks to it; `lookup` reads the entry as
 * another program would (secret-tool).
 */
export async function startKeyring(profile) {
	const env = {
		...process.env,
		HOME: profile.home,
		XDG_DATA_HOME: profile.env.XDG_DATA_HOME,
		XDG_RUNTIME_DIR: profile.env.XDG_RUNTIME_DIR
	};
	delete env.DBUS_SESSION_BUS_ADDRESS;
	const child = spawn('dbus-run-session', ['--', 'sh', KEYRING_SCRIPT], { env, stdio: ['pipe', 'pipe', 'pipe'] });
	const address = await firstLine(child, 'the keyring session');
	profile.env.DBUS_SESSION_BUS_ADDRESS = address;
	const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
	return {
		address,
		/** The stored share password as secret-tool reads it, or null when there is none. */
		lookup() {
			const r = spawnSync('secret-tool', ['lookup', 'service', 'gdtf-share'], { env: busEnv, encoding: 'utf8' });
			return r.status === 0 ? r.stdout : null;
		},
		/** Stores an entry as the application would have (a password saved on an earlier run). */
		store(password) {
			const r = spawnSync(
				'secret-tool',
				[
					'store',
					'--label=Quarvine: GDTF Share password',
					'xdg:schema',
					'com.talvo.quarv.SharePassword',
					'service',
					'gdtf-share'
				],
				{ env: busEnv, input: password, encoding: 'utf8' }
			);
			if (r.status !== 0) throw new Error(`secret-tool store failed: ${r.stderr}`);
		},
		/** Closing its input ends the session script, the bus and the daemon. */
		async stop() {
			const ended = new Promise((resolve) => child.once('exit', resolve));
			child.stdin.end();
			await ended;
		}
	};
}

/** A session bus address where nothing answers: the application finds no keyring. */
export function noKeyring(profile) {
	profile.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(profile.root, 'no-bus')}`;
}

/**
 * The stand-in share service (native/tests/share/stand_in.py) on loopback;
 * `baseUrl(scenario)` is what the application's QUARVINE_SHARE_BASE_URL
 * names, `requests()` what it received.
 */
export async function startStandIn() {
	const dir = await mkdtemp(path.join(os.tmpdir(), 'quarvine-share-'));
	const log = path.join(dir, 'requests.jsonl');
	const control = path.join(dir, 'control');
	await mkdir(control);
	const child = spawn(
		'python3',
		[STAND_IN, '--log', log, '--testdata', path.join(dir, 'no-corpus'), '--control', control],
		{
			stdio: ['ignore', 'pipe', 'pipe']
		}
	);
	const port = Number(await firstLine(child, 'the stand-in share service'));
	return {
		port,
		control,
		baseUrl: (scenario = '') => `http://127.0.0.1:${port}${scenario ? `/${scenario}` : ''}`,
		async requests() {
			try {
				return (await readFile(log, 'utf8'))
					.split('\n')
					.filter(Boolean)
					.map((l) => JSON.parse(l))
					.filter((e) => e.event === 'start');
			} catch {
				return [];
			}
		},
		/** While held, downloads wait before answering. */
		async hold() {
			await writeFile(path.join(control, 'hold'), '1');
		},
		async release() {
			await rm(path.join(control, 'hold'), { force: true });
		},
		async stop() {
			const ended = new Promise((resolve) => child.once('exit', resolve));
			child.kill('SIGTERM');
			await ended;
			await rm(dir, { recursive: true, force: true });
		}
	};
}

/**
 * An announcement feed on loopback. `reply` decides each answer:
 * {status, body, delayMs}; the delay is only ever "never" (held until the
 * server stops), so nothing here depends on how long anything takes.
 */
export async function startFeed(reply) {
	const held = new Set();
	const server = http.createServer((req, res) => {
		const answer = reply(req);
		if (answer.hold) {
			held.add(res);
			return;
		}
		res.writeHead(answer.status ?? 200, {
			'content-type': 'application/json',
			// The page's origin is the application's own scheme.
			'access-control-allow-origin': '*'
		});
		res.end(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body));
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	const { port } = server.address();
	return {
		url: `http://127.0.0.1:${port}/announcements.json`,
		async stop() {
			for (const res of held) res.destroy();
			server.closeAllConnections?.();
			await new Promise((resolve) => server.close(resolve));
		}
	};
}
