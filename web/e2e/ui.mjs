// What the end-to-end tests do in the window: waiting for a condition in the
// page, finding elements, clicking, typing and opening routes.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';

import { BOUND_SCALE, makeProfile, startApp } from './harness.mjs';

export const ORIGIN = 'quarvine://localhost';

/**
 * Makes the data folder's layout below `root` with the application's own command. The commands act only
 * inside the data folder, so it is admitted first as at every start (allow_data_folder, once its
 * QUARVINE_data folder stands there); a designer's pick in the folder chooser admits it the same way.
 */
export async function makeDataFolder(app, root) {
	await mkdir(path.join(root, 'QUARVINE_data'), { recursive: true });
	const allowed = await app.invoke('allow_data_folder', { rootPath: root });
	assert.equal(allowed.ok, true, `the data folder not admitted: ${JSON.stringify(allowed)}`);
	const made = await app.invoke('create_data_directory_structure', { rootPath: root });
	assert.equal(made.value?.success, true, `no data folder: ${JSON.stringify(made)}`);
}

/**
 * A fresh profile and its application, with a data folder "data" in its home set in the settings, on the
 * shows list: where the editor's tests start. Returns the profile, the application and the QUARVINE_data folder.
 */
export async function startOnShowsList() {
	const profile = await makeProfile();
	const app = await startApp(profile);
	const root = await dataFolder(app, profile, 'data');
	await open(app, '/shows');
	await useSettings(app, { dataDirectory: root });
	return { profile, app, data: path.join(root, 'QUARVINE_data') };
}

/** A data folder in the profile's home, made by the application itself; returns its root. */
export async function dataFolder(app, profile, name = 'plots') {
	const root = path.join(profile.home, name);
	await makeDataFolder(app, root);
	return root;
}

/** Replaces the page's stored settings record. */
export async function useSettings(app, record) {
	await app.execute(`localStorage.setItem('quarvine_settings', JSON.stringify(arguments[0]));`, record);
}
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export async function until(app, what, script, timeoutMs = 15000) {
	const deadline = Date.now() + timeoutMs * BOUND_SCALE;
	let last;
	while (Date.now() < deadline) {
		try {
			last = await app.execute(`return (${script});`);
			if (last) return last;
		} catch (e) {
			last = e;
		}
		await sleep(100);
	}
	if (last instanceof Error)
		throw new Error(`timed out waiting for ${what} (last look failed: ${last.message})\n${await app.stuckReport()}`);
	throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

export async function element(app, using, value) {
	const found = await app.request('POST', '/element', { using, value });
	return Object.values(found)[0];
}

export const css = (app, selector) => element(app, 'css selector', selector);
/** A button by its text or accessible label; `within` narrows the search (for example "//dialog"). */
export const button = (app, label, within = '') =>
	element(
		app,
		'xpath',
		`${within}//button[normalize-space()=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`
	);

export async function click(app, id) {
	// Into the middle of the view first: scrolled to the top edge, an element
	// would sit under the page's sticky header and take no click.
	await app.execute(`arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });`, { [ELEMENT]: id });
	// A drawer still sliding in or a notification fading out takes the click
	// that was meant for the element: wait until the element holds still and
	// is what the pointer would hit. If it never is, click anyway so that the
	// failure names what covers it.
	const deadline = Date.now() + 5000 * BOUND_SCALE;
	while (Date.now() < deadline && !(await hittable(app, id))) await sleep(50);
	await app.request('POST', `/element/${id}/click`, {});
}

/** True when the element's middle is the element itself (or inside it) and it did not move over one frame. */
function hittable(app, id) {
	return app.executeAsync(
		`const [el, done] = arguments;
		const at = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
		const before = at();
		requestAnimationFrame(() => {
			const now = at();
			if (now.some((v, i) => v !== before[i]) || now[2] === 0 || now[3] === 0) return done(false);
			const hit = document.elementFromPoint(now[0] + now[2] / 2, now[1] + now[3] / 2);
			done(!!hit && (hit === el || el.contains(hit)));
		});`,
		{ [ELEMENT]: id }
	);
}

async function pointerActions(app, list) {
	await app.request('POST', '/actions', {
		actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: list }]
	});
	await app.request('DELETE', '/actions').catch(() => {});
}

/**
 * Where the middle of the element is once it holds still and is what the pointer would hit there (a
 * drawer still sliding in or a notice fading out would take the click); after five seconds, where it is.
 */
async function pointOf(app, id) {
	const el = { [ELEMENT]: id };
	await app.execute(`arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });`, el);
	let at = null;
	const deadline = Date.now() + 5000 * BOUND_SCALE;
	while (Date.now() < deadline) {
		at = await app.executeAsync(
			`const [el, done] = arguments;
			 const box = () => { const r = el.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2, r.width, r.height]; };
			 const before = box();
			 requestAnimationFrame(() => {
			   const now = box();
			   const hit = document.elementFromPoint(now[0], now[1]);
			   const still = now.every((v, i) => v === before[i]) && now[2] > 0 && now[3] > 0;
			   done({ x: Math.round(now[0]), y: Math.round(now[1]), ok: still && !!hit && el.contains(hit) });
			 });`,
			el
		);
		if (at.ok) break;
		await sleep(50);
	}
	return at;
}

/** A left click (or two, a double-click) at the middle of the element, the pointer moved there as a mouse is. */
export async function pointerClick(app, id, clicks = 1) {
	const at = await pointOf(app, id);
	const list = [{ type: 'pointerMove', x: at.x, y: at.y, origin: 'viewport' }];
	for (let i = 0; i < clicks; i++) list.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
	await pointerActions(app, list);
	// A click that leaves the page has no frames left to wait for.
	await painted(app).catch(() => {});
}

/**
 * One WebDriver action chain: pointer steps, with keys held down around them (Ctrl for a pan, Shift for
 * a box). The driver keeps the pointer's place and pressed button from chain to chain (a gesture may span
 * chains, with a screenshot between); the actions are never released through the driver, which would
 * forget the place and lift no button.
 */
export async function performWithKeys(app, pointerSteps, heldKeys = []) {
	const pointer = pointerSteps.map((s) =>
		s.type === 'pointerMove'
			? { type: 'pointerMove', x: Math.round(s.x), y: Math.round(s.y), origin: 'viewport', duration: s.duration ?? 0 }
			: s
	);
	const keys = [
		...heldKeys.map((value) => ({ type: 'keyDown', value })),
		...pointer.map(() => ({ type: 'pause', duration: 0 })),
		...heldKeys.map((value) => ({ type: 'keyUp', value }))
	];
	const padded = [...heldKeys.map(() => ({ type: 'pause', duration: 0 })), ...pointer];
	while (padded.length < keys.length) padded.push({ type: 'pause', duration: 0 });
	await app.request('POST', '/actions', {
		actions: [
			{ type: 'key', id: 'keyboard', actions: keys },
			{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: padded }
		]
	});
}

/** Key presses as the keyboard sends them: "t", "Control+s", "Shift+1", "\uE007" (Enter). */
export async function pressKeys(app, ...sequence) {
	const list = [];
	for (const k of sequence) {
		const parts = k.length > 1 && k.includes('+') ? k.split('+') : [k];
		const main = parts.pop();
		const mods = parts.map((m) => ({ Shift: '\uE008', Control: '\uE009' })[m]);
		for (const m of mods) list.push({ type: 'keyDown', value: m });
		list.push({ type: 'keyDown', value: main }, { type: 'keyUp', value: main });
		for (const m of mods.reverse()) list.push({ type: 'keyUp', value: m });
	}
	await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: list }] });
	await app.request('DELETE', '/actions').catch(() => {});
	await painted(app);
}

export async function typeInto(app, id, text) {
	if (text === '') {
		// Emptied the way a user does it (select all, delete), so that the page hears an input.
		await app.request('POST', `/element/${id}/value`, { text: '\uE009a\uE000\uE003' });
		return;
	}
	await app.request('POST', `/element/${id}/clear`, {});
	await app.request('POST', `/element/${id}/value`, { text });
}

export async function pressEscape(app) {
	await app.request('POST', '/actions', {
		actions: [
			{
				type: 'key',
				id: 'keyboard',
				actions: [
					{ type: 'keyDown', value: '\uE00C' },
					{ type: 'keyUp', value: '\uE00C' }
				]
			}
		]
	});
}

export async function clickAt(app, x, y) {
	await app.request('POST', '/actions', {
		actions: [
			{
				type: 'pointer',
				id: 'mouse',
				parameters: { pointerType: 'mouse' },
				actions: [
					{ type: 'pointerMove', x, y, origin: 'viewport' },
					{ type: 'pointerDown', button: 0 },
					{ type: 'pointerUp', button: 0 }
				]
			}
		]
	});
}

export const text = (selector) => `(document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null)`;

/** Resolves once the page has painted what it had to show: two animation frames. */
export function painted(app) {
	return app.executeAsync(
		'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));'
	);
}

/** Waits until the layout is shown and its start-up check has decided about the set-up dialog. */
export async function startupDone(app) {
	await until(
		app,
		'the start-up check',
		`!!document.querySelector('[aria-label=Notifications]') && !!document.querySelector('[data-startup=done]')`
	);
	await painted(app);
}

/**
 * Loads a route afresh and waits until the router has settled on `settlesOn`
 * and the start-up check is done. The page being left is marked, so that a
 * load of the same address counts only once the new page stands in its place.
 */
export async function open(app, route, settlesOn = route) {
	await app.execute('window.__qvLeaving = true;').catch(() => {});
	await app.navigate(`${ORIGIN}${route}`);
	await app.waitForPage(30000, settlesOn);
	await until(app, 'the new page', `!window.__qvLeaving`);
	await startupDone(app);
}

/**
 * Waits until the native side has answered `count` dialogs of a kind, and the
 * page has handled the last answer: a round trip through the bridge is
 * answered after it, and the page's reaction to it needs no further call.
 */
export async function dialogAnswered(app, profile, kind, count) {
	let asked = [];
	const deadline = Date.now() + 15000;
	while ((asked = (await profile.dialogRequests()).filter((r) => r.kind === kind)).length < count) {
		if (Date.now() > deadline) throw new Error(`timed out waiting for ${count} ${kind} dialog(s), saw ${asked.length}`);
		await sleep(50);
	}
	assert.equal((await app.invoke('greet', { name: 'settle' })).ok, true);
	await painted(app);
	return asked;
}

/**
 * Holds the page's timers of `ms` milliseconds until `window.__qvRelease()`,
 * so that a state meant to last that long can be checked and pictured however
 * slow the machine is.
 */
export function holdTimers(app, ms) {
	return app.execute(
		`const ms = arguments[0];
		 const real = window.setTimeout.bind(window);
		 window.__qvHeld = [];
		 window.__qvRelease = () => real(() => window.__qvHeld.splice(0).forEach((run) => run()), 0);
		 window.setTimeout = (run, wait, ...rest) =>
		   wait === ms ? (window.__qvHeld.push(() => run(...rest)), 0) : real(run, wait, ...rest);`,
		ms
	);
}

/** Marks the current document, so that a wait can tell when a reload has replaced it. */
export const markDocument = (app) => app.execute(`window.__qvBeforeReload = true;`);
export async function reloaded(app) {
	await until(app, 'the reload', `!window.__qvBeforeReload && document.readyState === 'complete'`);
	await startupDone(app);
}

/** The local-storage settings record of the page. */
export async function settings(app) {
	return JSON.parse((await app.execute(`return localStorage.getItem('quarvine_settings');`)) ?? 'null');
}

/** The texts of the notifications shown. */
export async function toasts(app) {
	return app.execute(
		`return [...document.querySelectorAll('[data-testid=toast-message]')].map((t) => t.textContent.trim());`
	);
}

/**
 * Waits for a notification whose text matches: one shown now, or one the end-to-end build logged since
 * (a notice lives 4 s, and a loaded machine can poll less often than that). A logged notice that matched
 * is taken off the log, so waiting twice for the same text needs it raised twice.
 */
export async function untilToast(app, pattern, timeoutMs = 15000) {
	const deadline = Date.now() + timeoutMs * BOUND_SCALE;
	const re = pattern instanceof RegExp ? pattern : null;
	const script = `
		const test = ${re ? `(t) => new RegExp(${JSON.stringify(re.source)}, ${JSON.stringify(re.flags)}).test(t)` : `(t) => t === ${JSON.stringify(pattern)}`};
		const log = globalThis.__quarvineToastLog || [];
		const shown = [...document.querySelectorAll('[data-testid=toast-message]')].map((t) => t.textContent.trim());
		const at = log.findIndex(test);
		if (at >= 0) return { hit: log.splice(at, 1)[0], shown };
		const editor = window.__quarvineEditor?.editor;
		const state = editor && { importing: editor.importing, loading: editor.showLoading, error: editor.loadError };
		return { hit: shown.find(test) ?? null, shown, log: [...log], at: location.pathname, editor: state ?? null };`;
	let seen = { shown: [] };
	let failure = null;
	while (Date.now() < deadline) {
		// A look that fails is tried again, as in `until`: the driver at times cannot read the answer of
		// a script that ran while the PDF export was making its pictures.
		const found = await app.execute(script).catch((error) => {
			failure = error;
			return null;
		});
		if (found) {
			seen = found;
			failure = null;
			if (found.hit !== null) return found.hit;
		}
		await sleep(100);
	}
	// What the page showed and logged, and where it stood, say whether the notice was missed or never raised.
	const facts = { ...seen, hit: undefined, lastLookFailed: failure ? String(failure) : null };
	throw new Error(
		`timed out waiting for a notification ${pattern} (${JSON.stringify(facts)})\n${await app.stuckReport()}`
	);
}

/** Closes the notifications shown, as a user would: they sit over the right end of the page's top. */
export async function closeToasts(app) {
	// A notification that fades out while it is looked up fails the lookup (a stale element): it is closing
	// anyway, so nothing needs a click, and the wait below sees it gone.
	const found = await app
		.request('POST', '/elements', { using: 'css selector', value: '[aria-label="Remove toast"]' })
		.catch(() => []);
	for (const id of found.map((e) => Object.values(e)[0]))
		await app.request('POST', `/element/${id}/click`, {}).catch(() => {});
	await until(app, 'the notifications to close', `!document.querySelector('[data-testid=toast-message]')`);
}

/** Follows a link of the header inside the running page (no reload: the page's state is kept). */
export async function followNavLink(app, href) {
	await closeToasts(app);
	await click(app, await css(app, `header nav a[href="${href}"]`));
	await until(app, `the route ${href}`, `location.pathname === ${JSON.stringify(href)}`);
}

/**
 * A script true once every imported model of the plan has loaded (or failed). A model is looked at for
 * the scale check in the same step that adds it, so once none is still loading the review is complete.
 */
export const importedModelsLoaded = `(() => {
	const sm = window.__quarvineEditor?.engine();
	if (!sm) return false;
	let loading = 0;
	sm.traverse((node) => {
		// A symbol instance draws its definition's model files once they all arrived (or failed).
		if (node.userData?.isSymbolInstance && node.userData.symbolDrawn !== true) loading++;
		// Scene objects and trusses draw their model files (whole or in parts); the other kinds keep
		// theirs for the export only.
		const drawn = node.type === 'MVRSceneObject' || node.type === 'MVRTruss' || node.userData?.isGeometryPart;
		if (node.userData?.geometry?.kind !== 'import' || !drawn) return;
		// A part of a model placed many times holds the model's meshes alone, and says so.
		let done = node.userData.flattenedModel === true;
		node.traverse((n) => { if (n !== node && (n.userData.isImportWrapper || n.userData.isPlaceholder)) done = true; });
		if (!done) loading++;
	});
	return loading === 0;
})()`;

/**
 * Waits until every imported model of the plan has loaded (or failed), then closes the scale check the
 * editor opens by itself when some of them look mis-scaled. Its floating button stays.
 */
export async function settleScaleCheck(app, timeoutMs = 120000) {
	await until(app, 'the imported models to load', importedModelsLoaded, timeoutMs);
	if (!(await app.execute('return !!window.__quarvineEditor.editor.scaleCheckOpen;'))) return;
	await click(app, await button(app, 'Close', '//*[@data-testid="scale-check-dialog"]'));
	await until(app, 'the scale check to close', `!document.querySelector('[data-testid=scale-check-dialog]')`);
}
