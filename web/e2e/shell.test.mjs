// The shell end to end: the real executable, its embedded page, the bridge,
// the plugins and the window's life, driven through WebDriver.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, makeProfile, startApp } from './harness.mjs';
import { appWebProcesses } from './webProcesses.mjs';

describe('the running application', () => {
	let profile;
	let app;
	before(async () => {
		profile = await makeProfile();
		app = await startApp(profile);
	});
	after(async () => {
		await app?.quit();
		await profile?.remove();
	});

	test('loads its page from the embedded assets, with no global API object', async () => {
		const page = await app.executeAsync(`const done = arguments[0];
			(async () => {
				const res = await fetch('/');
				const el = document.querySelector('script[type=module][src]') ?? document.querySelector('link[rel=modulepreload]');
				const js = el ? await fetch(el.src ?? el.href) : null;
				done({ base: location.protocol + '//' + location.host, status: res.status, type: res.headers.get('content-type'),
				       jsType: js ? js.headers.get('content-type') : null,
				       ours: Object.keys(window).filter((k) => /quarvine|ipc/i.test(k)),
				       internals: Object.keys(window.__QUARVINE_INTERNALS__).sort() });
			})().catch((e) => done({ error: String(e) }));`);
		// The page may have routed on ("/" opens the shows list); it stays on our origin.
		assert.equal(page.base, 'quarvine://localhost');
		assert.equal(page.status, 200);
		assert.equal(page.type, 'text/html');
		assert.equal(page.jsType, 'text/javascript');
		assert.deepEqual(page.ours, []);
		assert.deepEqual(page.internals, ['convertFileSrc', 'invoke', 'transformCallback', 'unregisterCallback']);
		const rect = await app.request('GET', '/window/rect');
		assert.deepEqual([rect.width, rect.height], [1200, 800]);
		await app.screenshot('shell-start');
	});

	test('its web process starts with the allocator thresholds of the application, or with those the user set', async () => {
		const [web] = appWebProcesses(profile);
		assert.ok(web, 'a web process of the application');
		const environment = (await readFile(`/proc/${web}/environ`, 'utf8')).split('\0');
		const given =
			process.env.GLIBC_TUNABLES ?? 'glibc.malloc.mmap_threshold=262144:glibc.malloc.trim_threshold=1048576';
		// The C library cuts the text after the first setting once it has read them all: its start is compared.
		const first = `GLIBC_TUNABLES=${given.split(':')[0]}`;
		const found = environment.filter((e) => e.startsWith('GLIBC_TUNABLES='));
		assert.ok(
			found.length === 1 && given.startsWith(found[0].slice('GLIBC_TUNABLES='.length)) && found[0].startsWith(first),
			found.join()
		);
	});

	test('runs under its Content-Security-Policy: injected inline scripts, handlers and eval do not run', async () => {
		const out = await app.executeAsync(`const done = arguments[0];
			(async () => {
				const policy = (await fetch('/')).headers.get('content-security-policy');
				window.__injected = [];
				const script = document.createElement('script');
				script.textContent = 'window.__injected.push("inline script")';
				document.body.append(script);
				const holder = document.createElement('div');
				holder.innerHTML = '<img src="data:," onerror="window.__injected.push(\\'handler\\')"><img src="x:" onerror="window.__injected.push(\\'handler\\')">';
				document.body.append(holder);
				let evaluated = 'no';
				try { evaluated = String(eval('1 + 1')); } catch (e) { evaluated = e.name; }
				let made = 'no';
				try { made = String(new Function('return 2')()); } catch (e) { made = e.name; }
				await new Promise((r) => setTimeout(r, 200));
				holder.remove();
				script.remove();
				done({ policy, injected: window.__injected, evaluated, made, started: document.body.innerText.trim().length > 0 });
			})().catch((e) => done({ error: String(e) }));`);
		assert.equal(out.error, undefined);
		assert.deepEqual(out.injected, []);
		assert.equal(out.evaluated, 'EvalError');
		assert.equal(out.made, 'EvalError');
		// WebAssembly may be compiled (the mesh simplifier), never JavaScript from text.
		assert.match(out.policy ?? '', /script-src 'self' 'wasm-unsafe-eval' 'sha256-[^']+'/);
		assert.doesNotMatch(out.policy ?? '', /'unsafe-eval'|script-src[^;]*unsafe-inline/);
		// The start-up script is admitted by its hash: the page itself started.
		assert.equal(out.started, true);
	});

	test('answers the application commands: value, argument error, unknown name', async () => {
		const greet = await app.invoke('greet', { name: 'Ada' });
		assert.equal(greet.ok, true);
		assert.match(greet.value, /Ada/);
		assert.deepEqual(await app.invoke('read_show_index', {}), {
			ok: false,
			error:
				'invalid args `indexPath` for command `read_show_index`: command read_show_index missing required key indexPath'
		});
		assert.deepEqual(await app.invoke('Greet', { name: 'x' }), { ok: false, error: 'Command Greet not found' });
	});

	test('refuses plugin commands outside the permission table', async () => {
		assert.deepEqual(await app.invoke('plugin:window|close'), {
			ok: false,
			error: 'Command plugin:window|close not allowed by ACL'
		});
		assert.deepEqual(await app.invoke('plugin:fs|scope-app-index'), {
			ok: false,
			error: 'Command scope-app-index not found'
		});
	});

	test('delivers channel messages in order, before the answer', async () => {
		const out = await app.executeAsync(
			`const [count, done] = arguments;
			const internals = window.__QUARVINE_INTERNALS__;
			const got = [];
			const id = internals.transformCallback((m) => got.push(m.n));
			internals.invoke('e2e_channel_burst', { count, onMessage: '__CHANNEL__:' + id })
			  .then((value) => done({ value, got }), (error) => done({ error }));`,
			2000
		);
		assert.equal(out.value, 2000, JSON.stringify(out.error));
		assert.deepEqual(
			out.got,
			Array.from({ length: 2000 }, (_, i) => i)
		);
	});

	test('import_mvr reports its stages on its channel, in order', async (t) => {
		const mvr = path.join(ROOT, '..', 'shared', 'testdata', 'mvr', 'pymvr__basic_fixture.mvr');
		if (!existsSync(mvr)) return t.skip('no MVR test file on this machine');
		// The command reads only a file the user picked (or one of the data folder).
		await profile.setDialogAnswers({ open: [mvr] });
		assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { multiple: false } }), {
			ok: true,
			value: mvr
		});
		const out = await app.executeAsync(
			`const [filePath, done] = arguments;
			const internals = window.__QUARVINE_INTERNALS__;
			const stages = [];
			const id = internals.transformCallback((m) => stages.push(m.stage));
			internals.invoke('import_mvr', { filePath, onProgress: '__CHANNEL__:' + id })
			  .then((r) => done({ success: r.success, stages }), (error) => done({ error }));`,
			mvr
		);
		assert.equal(out.success, true, JSON.stringify(out.error));
		const order = ['preparing', 'extracting', 'parsing'];
		const firsts = order.map((s) => out.stages.indexOf(s));
		assert.ok(
			firsts.every((i) => i >= 0),
			JSON.stringify(out.stages)
		);
		assert.deepEqual(
			[...firsts].sort((a, b) => a - b),
			firsts
		);
		assert.deepEqual(
			out.stages,
			[...out.stages].sort((a, b) => order.indexOf(a) - order.indexOf(b))
		);
	});

	test('drops a call that carries the wrong invoke key, with a line on standard error', async () => {
		await app.execute(`window.webkit.messageHandlers.quarvine_ipc.postMessage(
			{ key: 'not-the-key', cmd: 'greet', callback: 1, error: 2, body: '{"name":"x"}', headers: {} });`);
		const greet = await app.invoke('greet', { name: 'after' });
		assert.equal(greet.ok, true);
		assert.match(await profile.appStderr(), /dropped an IPC call to "greet".*received "not-the-key"/);
	});

	test('file-system plugin within the data folder, refused elsewhere in the home folder', async () => {
		const dir = path.join(profile.home, 'QUARVINE_data', 'shows', 'json');
		await mkdir(dir, { recursive: true });
		assert.equal((await app.invoke('allow_data_folder', { rootPath: profile.home })).ok, true);
		const file = path.join(dir, 'a show.json');
		const text = '{"name": "Été"}\n';
		assert.equal((await app.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } })).ok, true);
		const write = await app.executeAsync(
			`const [file, text, done] = arguments;
			window.__QUARVINE_INTERNALS__.invoke('plugin:fs|write_file', new TextEncoder().encode(text),
			  { headers: { path: encodeURIComponent(file), options: JSON.stringify({}) } })
			  .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }));`,
			file,
			text
		);
		assert.deepEqual(write, { ok: true, v: null });
		assert.equal(await readFile(file, 'utf8'), text);
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: file, options: {} }), {
			ok: true,
			value: text
		});
		assert.deepEqual(
			await app.invoke('plugin:fs|exists', { path: 'QUARVINE_data/shows/json/a show.json', options: { baseDir: 21 } }),
			{ ok: true, value: true }
		);
		// Elsewhere in the home folder, by its path or relative to the home folder, is refused.
		assert.equal((await app.invoke('plugin:fs|exists', { path: 'notes.json', options: { baseDir: 21 } })).ok, false);
		const homeFile = path.join(profile.home, 'notes.json');
		await writeFile(homeFile, '{}');
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: homeFile, options: {} }), {
			ok: false,
			error: `forbidden path: ${homeFile}`
		});
		const listed = await app.invoke('plugin:fs|read_dir', { path: dir, options: {} });
		assert.deepEqual(listed.value, [{ name: 'a show.json', isDirectory: false, isFile: true, isSymlink: false }]);
		const info = await app.invoke('plugin:fs|stat', { path: file, options: {} });
		assert.equal(info.value.size, Buffer.byteLength(text));
		assert.equal((await app.invoke('plugin:fs|remove', { path: file, options: {} })).ok, true);
		assert.deepEqual(await app.invoke('plugin:fs|exists', { path: file, options: {} }), { ok: true, value: false });
		const joined = await app.invoke('plugin:path|join', { paths: [dir, 'b.json'] });
		assert.equal(joined.value, path.join(dir, 'b.json'));

		const outside = path.join(profile.root, 'outside.json');
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: outside, options: {} }), {
			ok: false,
			error: `forbidden path: ${outside}`
		});
	});

	test('an answer of several MiB arrives whole, and a call made meanwhile is answered too', async () => {
		// Quotes, backslashes, line breaks, U+2028 and characters of two to
		// four bytes, repeated past the size at which answers go in pieces.
		const line = 'Spot "7" \\ été € 😀 \u2028 ok\r\n';
		const text = line.repeat(Math.ceil((6 * 1024 * 1024) / Buffer.byteLength(line)));
		const file = path.join(profile.home, 'QUARVINE_data', 'large answer.txt');
		await mkdir(path.dirname(file), { recursive: true });
		assert.equal((await app.invoke('allow_data_folder', { rootPath: profile.home })).ok, true);
		await writeFile(file, text, 'utf8');
		const out = await app.executeAsync(
			`const [file, done] = arguments;
			const internals = window.__QUARVINE_INTERNALS__;
			const big = internals.invoke('plugin:fs|read_text_file', { path: file, options: {} });
			const small = internals.invoke('greet', { name: 'meanwhile' });
			Promise.all([big, small]).then(async ([value, greeting]) => {
			  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(value));
			  done({ length: value.length, sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''), greeting });
			}, (error) => done({ error: String(error) }));`,
			file
		);
		assert.equal(out.error, undefined);
		assert.equal(out.length, text.length);
		assert.equal(out.sha, createHash('sha256').update(text, 'utf8').digest('hex'));
		assert.match(out.greeting, /meanwhile/);
	});

	test('asset protocol: data-folder files load, others are 403 until picked in a dialog', async () => {
		const inside = path.join(profile.home, 'QUARVINE_data', 'models', 'cube.obj');
		assert.equal((await app.invoke('allow_data_folder', { rootPath: profile.home })).ok, true);
		const outsideDir = path.join(profile.root, 'elsewhere');
		const outside = path.join(outsideDir, 'scene.obj');
		await mkdir(path.dirname(inside), { recursive: true });
		await mkdir(outsideDir, { recursive: true });
		await writeFile(inside, 'v 0 0 0\n');
		await writeFile(outside, 'v 1 1 1\n');
		const load = (p) =>
			app.executeAsync(
				`const [p, done] = arguments;
				fetch(window.__QUARVINE_INTERNALS__.convertFileSrc(p, 'asset'))
				  .then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));`,
				p
			);
		assert.deepEqual(await load(inside), { status: 200, body: 'v 0 0 0\n' });
		assert.deepEqual(await load(outside), { status: 403, body: '' });
		assert.deepEqual(
			await load(path.join(profile.home, 'QUARVINE_data', 'models', '..', '..', '..', 'elsewhere', 'scene.obj')),
			{
				status: 403,
				body: ''
			}
		);

		await profile.setDialogAnswers({ open: [outside], confirm: [false] });
		const picked = await app.invoke('plugin:dialog|open', {
			options: { title: 'Open', filters: [{ name: 'Models', extensions: ['obj'] }], multiple: false }
		});
		assert.deepEqual(picked, { ok: true, value: outside });
		assert.deepEqual(await load(outside), { status: 200, body: 'v 1 1 1\n' });
		assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: outside, options: {} }), {
			ok: true,
			value: 'v 1 1 1\n'
		});
		assert.deepEqual(await app.invoke('plugin:dialog|confirm', { message: 'Delete the show?', title: 'Delete' }), {
			ok: true,
			value: false
		});
		assert.deepEqual(await app.invoke('plugin:dialog|save', { options: { defaultPath: '/x/y.json' } }), {
			ok: true,
			value: null
		});
		const asked = await profile.dialogRequests();
		assert.deepEqual(
			asked.map((r) => r.kind),
			['open', 'confirm', 'save']
		);
		assert.deepEqual(asked[0].filters, [{ name: 'Models', extensions: ['obj'] }]);
		assert.equal(asked[2].defaultPath, '/x/y.json');
	});

	test('a link with target _blank to https opens outside; other links are left to the page', async () => {
		const before = await app.execute('return location.href;');
		await app.execute(`for (const [id, href] of [['web', 'https://example.org/a/b'], ['file', 'file:///etc/hostname']]) {
			const a = document.createElement('a');
			a.id = 'qv-e2e-' + id; a.href = href; a.target = '_blank'; a.textContent = id;
			a.style.cssText = 'position:fixed;left:0;top:' + (id === 'web' ? 0 : 40) + 'px;z-index:99999;font-size:30px';
			document.body.append(a);
		}`);
		// The page may have a modal dialog open above everything, so the links
		// are clicked from script (a primary-button click, as a user's).
		for (const id of ['web', 'file']) await app.execute(`document.getElementById('qv-e2e-${id}').click();`);
		await app.execute('document.querySelectorAll("[id^=qv-e2e-]").forEach((a) => a.remove());');
		assert.equal(await app.execute('return location.href;'), before);
		const opened = await profile.openerRequests();
		assert.deepEqual(
			opened.map((r) => r.url),
			['https://example.org/a/b']
		);
	});

	test('the page stays on its origin: a link elsewhere opens outside, a script is refused, the plan survives', async () => {
		const hits = [];
		const server = http.createServer((req, res) => {
			hits.push(req.url);
			res.end('<!doctype html><script>window.__QUARVINE_INTERNALS__ = {}</script>elsewhere');
		});
		await new Promise((r) => server.listen(0, '127.0.0.1', r));
		const base = `http://127.0.0.1:${server.address().port}`;
		try {
			const before = await app.execute('window.__unsavedPlan = "kept"; return location.href;');
			// A plain link (no target), clicked as a user would, then a script's navigation.
			await app.execute(
				`const a = document.createElement('a'); a.href = arguments[0] + '/link'; a.id = 'qv-e2e-plain';
				 document.body.append(a); a.click(); a.remove();`,
				base
			);
			await app.execute('location.href = arguments[0] + "/script";', base);
			// Answers keep arriving in the same page, and by then each navigation was decided.
			assert.equal((await app.invoke('greet', { name: 'still here' })).ok, true);
			await new Promise((r) => setTimeout(r, 500));
			assert.deepEqual(await app.execute('return [location.href, window.__unsavedPlan];'), [before, 'kept']);
			await app.screenshot('shell-stays-on-origin');
			assert.deepEqual(hits, []);
			assert.deepEqual(
				(await profile.openerRequests()).map((r) => r.url).filter((u) => u.startsWith(base)),
				[`${base}/link`]
			);
			assert.match(
				await profile.appStderr(),
				/refused to leave the application's page for http:\/\/127\.0\.0\.1:\d+\/script/
			);
		} finally {
			server.close();
		}
	});

	test('a reload of a deep route serves the page', async () => {
		await app.navigate('quarvine://localhost/shows/x');
		await app.waitForPage(30000, '/shows/x');
		const page = await app.execute('return { path: location.pathname, type: document.contentType };');
		assert.deepEqual(page, { path: '/shows/x', type: 'text/html' });
		// Back to the start page, checked by its origin: the router may move on from it.
		await app.navigate('quarvine://localhost/');
		await app.waitForPage(30000);
	});
});

describe('the window and the data folder', () => {
	let profile;
	after(async () => profile?.remove());

	test('closing the window ends the process with 0, and local storage survives a restart', async () => {
		profile = await makeProfile();
		let app = await startApp(profile);
		try {
			await app.execute(`localStorage.setItem('quarvine_e2e', JSON.stringify({ kept: true }));`);
			await app.closeWindow();
			assert.equal(await app.exitCode(), 0);
		} finally {
			await app.quit();
		}
		app = await startApp(profile);
		try {
			assert.equal(await app.execute(`return localStorage.getItem('quarvine_e2e');`), '{"kept":true}');
		} finally {
			await app.quit();
		}
	});
});
