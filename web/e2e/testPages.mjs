// Opening the end-to-end build's test pages (/e2e/<name>, from web/src/test-pages/): a data folder is
// set up first, so the frame's first-start dialog stays closed over the page.
import { ORIGIN, dataFolder, until as untilIn, useSettings } from './ui.mjs';

/** Polls a page expression until it is truthy; returns its value. */
export const until = (app, what, expression, timeoutMs = 20000) => untilIn(app, what, expression, timeoutMs);

/** Gives the profile a data folder and opens the test page; `ready` is the page's own readiness test. */
export async function openTestPage(app, profile, name, ready) {
	const root = await dataFolder(app, profile, 'data');
	await useSettings(app, { dataDirectory: root });
	await app.navigate(`${ORIGIN}/e2e/${name}`);
	await app.waitForPage(30000, `/e2e/${name}`);
	await until(app, `the test page ${name}`, ready, 30000);
}

/**
 * Picks `files` in the open dialog, as a designer choosing them: the native commands read only the data
 * folder and what was picked, so files the test reads where they lie (the shared corpus) are picked first.
 */
export async function pickFiles(app, profile, files) {
	if (files.length === 0) return;
	await profile.setDialogAnswers({ open: [files] });
	const picked = await app.invoke('plugin:dialog|open', { options: { multiple: true } });
	if (!picked.ok || picked.value?.length !== files.length) throw new Error(`not picked: ${JSON.stringify(picked)}`);
}

/** Runs a function body in the page after two animation frames, so it sees what was last drawn. */
export function afterFrames(app, body, ...args) {
	return app
		.executeAsync(
			`const done = arguments[arguments.length - 1];
		 const args = Array.prototype.slice.call(arguments, 0, -1);
		 requestAnimationFrame(() => requestAnimationFrame(() => {
		   try { done({ ok: true, value: (function () { ${body} }).apply(null, args) }); }
		   catch (e) { done({ ok: false, error: String(e && e.stack || e) }); }
		 }));`,
			...args
		)
		.then((r) => {
			if (!r.ok) throw new Error(r.error);
			return r.value;
		});
}

/** Calls a page function (its source in `body`) with `args` and answers what it resolves to; a throw or a
 *  rejection in the page fails the call with its stack. */
export function callInPage(app, body, ...args) {
	return app
		.executeAsync(
			`const done = arguments[arguments.length - 1]; const args = Array.prototype.slice.call(arguments, 0, -1);
		 Promise.resolve().then(() => (${body})(...args)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
			...args
		)
		.then((r) => {
			if (!r.ok) throw new Error(r.e);
			return r.v;
		});
}
