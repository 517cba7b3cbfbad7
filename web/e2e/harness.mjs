// Drives the real application through WebKitWebDriver: each started app gets
// its own home and XDG folders, a dialog answers file, an opener log and a
// driver process. Run the test files under Xvfb (xvfb-run -a node --test ...).
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
/** The executable under test: QUARVINE_APP_BINARY, else the e2e build. */
export const APP = process.env.QUARVINE_APP_BINARY ?? path.join(ROOT, 'build/e2e/quarvine');
export const SCREENSHOTS = path.join(ROOT, 'build/screenshots');
const LAUNCHER = path.join(here, 'launch-app.sh');

/**
 * Every wait for a condition is bounded only so that a hung test cannot hang the suite; the bounds the
 * tests name are what an idle machine needs, and a loaded one (four windows drawing in software GL beside
 * other work) takes several times as long, so each is stretched by this factor.
 */
export const BOUND_SCALE = Number(process.env.QUARVINE_E2E_BOUND_SCALE || 3);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
	return new Promise((resolve, reject) => {
		const server = net.createServer();
		server.on('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => resolve(port));
		});
	});
}

async function waitFor(what, check, timeoutMs = 30000, intervalMs = 100) {
	const deadline = Date.now() + timeoutMs;
	let last;
	while (Date.now() < deadline) {
		try {
			const v = await check();
			if (v) return v;
		} catch (e) {
			last = e;
		}
		await sleep(intervalMs);
	}
	throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

/**
 * A user's folders for one or more runs of the application. Runs that share
 * a profile share the web view's data folder (local storage).
 */
export async function makeProfile() {
	const root = await mkdtemp(path.join(os.tmpdir(), 'quarvine-e2e-'));
	const home = path.join(root, 'home');
	const runtime = path.join(root, 'runtime');
	const dirs = {
		XDG_DATA_HOME: path.join(home, '.local/share'),
		XDG_CONFIG_HOME: path.join(home, '.config'),
		XDG_CACHE_HOME: path.join(home, '.cache')
	};
	for (const d of [home, ...Object.values(dirs)]) await mkdir(d, { recursive: true });
	await mkdir(runtime, { recursive: true, mode: 0o700 });
	const answersFile = path.join(root, 'dialog-answers.json');
	const openerLog = path.join(root, 'opener.log');
	const exitFile = path.join(root, 'exit-code');
	const stderrFile = path.join(root, 'app-stderr.log');
	await writeFile(answersFile, '{}\n');
	const env = {
		...process.env,
		HOME: home,
		...dirs,
		XDG_RUNTIME_DIR: runtime,
		QUARVINE_AUTOMATION: '1',
		QUARVINE_TEST_DIALOG_ANSWERS: answersFile,
		QUARVINE_TEST_OPENER_LOG: openerLog,
		QUARVINE_E2E_APP: APP,
		QUARVINE_E2E_EXIT_FILE: exitFile,
		QUARVINE_E2E_STDERR: stderrFile,
		// No accessibility bus or portal under Xvfb.
		NO_AT_BRIDGE: '1',
		GTK_USE_PORTAL: '0',
		// Xvfb has no GPU: the page's own painting rasterises on the CPU rather than through Mesa's software
		// GL, whose painting threads crashed the web process now and then (WebGL still draws through GL).
		WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? '1'
	};
	return {
		root,
		home,
		env,
		answersFile,
		openerLog,
		exitFile,
		stderrFile,
		/** Replaces the queued dialog answers: {open: [...], save: [...], confirm: [...], ...}. */
		async setDialogAnswers(answers) {
			await writeFile(answersFile, JSON.stringify(answers, null, 2));
		},
		/** What the dialogs were asked, oldest first. */
		async dialogRequests() {
			return JSON.parse(await readFile(answersFile, 'utf8')).requests ?? [];
		},
		/** What the opener was asked to open, as {url} or {path} records. */
		async openerRequests() {
			if (!existsSync(openerLog)) return [];
			return (await readFile(openerLog, 'utf8'))
				.split('\n')
				.filter(Boolean)
				.map((l) => JSON.parse(l));
		},
		async appStderr() {
			return existsSync(stderrFile) ? readFile(stderrFile, 'utf8') : '';
		},
		/** Removes the folders (kept when QUARVINE_E2E_KEEP is set, for a look afterwards). */
		async remove() {
			if (process.env.QUARVINE_E2E_KEEP) return;
			await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
		}
	};
}

class WebDriverError extends Error {}

/** One running application with its WebDriver session. */
export class App {
	constructor(profile, driver, base, session) {
		this.profile = profile;
		this.driver = driver;
		this.base = base;
		this.session = session;
	}

	async request(method, route, body) {
		const res = await fetch(`${this.base}/session/${this.session}${route}`, {
			method,
			headers: { 'content-type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		const json = await res.json();
		if (!res.ok) throw new WebDriverError(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
		return json.value;
	}

	/** Runs a function body in the page; `arguments` holds args. */
	execute(script, ...args) {
		return this.request('POST', '/execute/sync', { script, args });
	}

	/** Runs an asynchronous function body; it calls arguments[arguments.length - 1] with its result. */
	executeAsync(script, ...args) {
		return this.request('POST', '/execute/async', { script, args });
	}

	/** Calls a command through the page's bridge object: {ok: true, value} or {ok: false, error}. */
	invoke(cmd, args = {}, options = undefined) {
		return this.executeAsync(
			`const [cmd, args, options, done] = arguments;
			 window.__QUARVINE_INTERNALS__.invoke(cmd, args, options ?? undefined).then(
			   (value) => done({ ok: true, value: value === undefined ? null : value }),
			   (error) => done({ ok: false, error }));`,
			cmd,
			args,
			options ?? null
		);
	}

	navigate(url) {
		return this.request('POST', '/url', { url });
	}

	/**
	 * Waits until the application's page has loaded; with `path`, also until the router has settled on it
	 * (a client-side redirect still pending would cancel the next navigation).
	 */
	async waitForPage(timeoutMs = 30000, path = undefined) {
		await waitFor(
			path ? `the page ${path} to load` : 'the page to load',
			async () =>
				(await this.execute(
					`return document.readyState === 'complete' && location.protocol === 'quarvine:' &&
					 !!window.__QUARVINE_INTERNALS__ && (arguments[0] === null || location.pathname === arguments[0]);`,
					path ?? null
				)) === true,
			timeoutMs * BOUND_SCALE
		);
	}

	/** Saves a PNG of the window into build/screenshots/<name>.png, after two animation frames. */
	async screenshot(name) {
		await this.executeAsync(
			// The editor draws on demand: ask it for a frame of what the test has just set up.
			'window.__quarvineEditor?.engine?.()?.viewport?.requestRender?.();' +
				'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));'
		);
		const png = Buffer.from(await this.request('GET', '/screenshot'), 'base64');
		await mkdir(SCREENSHOTS, { recursive: true });
		const file = path.join(SCREENSHOTS, `${name}.png`);
		await writeFile(file, png);
		return file;
	}

	/**
	 * What a wait that the page never answered leaves to go on: the application's last log lines and, where
	 * gdb is at hand, where each of its processes' main threads stands (a page stuck in a script, a GL
	 * call or a lock).
	 */
	async stuckReport() {
		const pidFile = `${this.profile.exitFile}.pid`;
		const pid = existsSync(pidFile) ? (await readFile(pidFile, 'utf8')).trim() : '';
		const run = (cmd, args) =>
			new Promise((resolve) =>
				execFile(cmd, args, { timeout: 60000, maxBuffer: 1 << 22 }, (error, stdout) => resolve(error ? '' : stdout))
			);
		const stacks = [];
		if (pid) {
			const children = (await run('pgrep', ['-P', pid])).split(/\s+/).filter(Boolean);
			// Every thread of the application (its workers run the native commands); the main thread of each
			// web process.
			for (const p of [pid, ...children]) {
				const bt = await run('gdb', ['-p', p, '-batch', '-nx', '-ex', p === pid ? 'thread apply all bt 12' : 'bt 25']);
				const frames = bt.split('\n').filter((l) => /^(#\d+|Thread \d)/.test(l));
				if (frames.length) stacks.push(`process ${p}:\n${frames.join('\n')}`);
			}
		}
		return `application log: ${(await this.profile.appStderr()).slice(-1500)}\n${stacks.join('\n').slice(0, 12000)}`;
	}

	/** Closes the window the way a user would; the application then ends by itself. */
	async closeWindow() {
		await this.request('DELETE', '/window');
	}

	/** The application's exit code once it has ended. */
	async exitCode(timeoutMs = 20000) {
		const text = await waitFor(
			'the application to exit',
			async () => (existsSync(this.profile.exitFile) ? readFile(this.profile.exitFile, 'utf8') : null),
			timeoutMs
		);
		return Number(text.trim());
	}

	/**
	 * Ends the session, the driver and the application. Ending the session closes the window, and the
	 * application then ends by itself; it is killed only when it has not ended a while later, so the next
	 * start of the same profile never meets a half-closed one still holding the web view's data folder.
	 */
	async quit() {
		try {
			await fetch(`${this.base}/session/${this.session}`, { method: 'DELETE', signal: AbortSignal.timeout(30000) });
		} catch {
			// the driver may be gone already
		}
		const pidFile = `${this.profile.exitFile}.pid`;
		const pid = existsSync(pidFile) ? Number((await readFile(pidFile, 'utf8')).trim()) : 0;
		const alive = () => {
			try {
				return pid > 0 && (process.kill(pid, 0), true);
			} catch {
				return false;
			}
		};
		await waitFor('the application to end', async () => !alive(), 15000).catch(() => {});
		if (alive()) process.kill(pid, 'SIGKILL');
		this.driver.kill('SIGTERM');
	}
}

/**
 * Starts the application for a profile and waits until its page has loaded. The bounds only keep a hung
 * start from hanging the suite: a start on a loaded machine takes seconds, and its time is printed as a
 * diagnostic line of the test output.
 */
export async function startApp(profile, { timeoutMs = 180000 } = {}) {
	if (!existsSync(APP)) throw new Error(`no application at ${APP}: build it first`);
	await rm(profile.exitFile, { force: true });
	await rm(`${profile.exitFile}.pid`, { force: true });
	const started = Date.now();
	const port = await freePort();
	const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
		env: profile.env,
		stdio: ['ignore', 'ignore', 'pipe']
	});
	let driverLog = '';
	driver.stderr.on('data', (d) => (driverLog += d));
	let driverExit = null;
	driver.on('exit', (code, signal) => (driverExit = signal ?? code));
	const base = `http://127.0.0.1:${port}`;
	const failed = async (what) => {
		driver.kill('SIGTERM');
		const pidFile = `${profile.exitFile}.pid`;
		const appPid = existsSync(pidFile) ? (await readFile(pidFile, 'utf8')).trim() : 'never started';
		return new Error(
			`${what} after ${Date.now() - started} ms (driver ${driverExit === null ? 'running' : `ended: ${driverExit}`}, ` +
				`application pid ${appPid}); driver log: ${driverLog.slice(-2000)}; application log: ` +
				`${(await profile.appStderr()).slice(-2000)}`
		);
	};
	try {
		await waitFor('the WebDriver server', async () => driverExit === null && (await fetch(`${base}/status`)).ok, 30000);
	} catch (e) {
		throw await failed(e.message);
	}
	let res;
	let json;
	try {
		res = await fetch(`${base}/session`, {
			method: 'POST',
			headers: { 'content-type': 'application/json' },
			body: JSON.stringify({
				capabilities: {
					alwaysMatch: {
						'webkitgtk:browserOptions': { binary: LAUNCHER, args: [] },
						// The driver's own bound on a script (30 s by default) is met on a loaded machine by a page
						// that is busy drawing in software GL, for example while it waits for two frames.
						timeouts: { script: 60000 * BOUND_SCALE, pageLoad: 60000 * BOUND_SCALE }
					}
				}
			}),
			signal: AbortSignal.timeout(timeoutMs)
		});
		json = await res.json();
	} catch (e) {
		throw await failed(`no session: ${e.message}`);
	}
	if (!res.ok) throw await failed(`no session: ${JSON.stringify(json)}`);
	const app = new App(profile, driver, base, json.value.sessionId);
	const session = Date.now() - started;
	await app.waitForPage();
	console.log(`application started: session in ${session} ms, page in ${Date.now() - started - session} ms`);
	return app;
}
