// What the end-to-end tests do in the window: waiting for a condition in the
// page, finding elements, clicking, typing and opening routes.
export const ORIGIN = 'quarvine://localhost';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(app, what, script, timeoutMs = 15000) {
	const deadline = Date.now() + timeoutMs;
	let last;
	while (Date.now() < deadline) {
		try {
			last = await app.execute(`return (${script});`);
			if (last) return last;
		} catch (e) {
			last = e.message;
		}
		await sleep(100);
	}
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

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export async function click(app, id) {
	// Into the middle of the view first: scrolled to the top edge, an element
	// would sit under the page's sticky header and take no click.
	await app.execute(`arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });`, { [ELEMENT]: id });
	await app.request('POST', `/element/${id}/click`, {});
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

export async function open(app, route) {
	// Marks the page being left, so that a navigation to the same address is
	// only taken as done once the new page stands in its place.
	await app.execute('window.__qvLeaving = true;').catch(() => {});
	await app.navigate(`${ORIGIN}${route}`);
	await app.waitForPage();
	await until(app, 'the layout', `!window.__qvLeaving && !!document.querySelector('[aria-label=Notifications]')`);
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

/** Waits for a notification whose text matches. */
export async function untilToast(app, pattern, timeoutMs = 15000) {
	const deadline = Date.now() + timeoutMs;
	let seen = [];
	while (Date.now() < deadline) {
		seen = await toasts(app);
		const hit = seen.find((t) => (pattern instanceof RegExp ? pattern.test(t) : t === pattern));
		if (hit) return hit;
		await sleep(100);
	}
	throw new Error(`timed out waiting for a notification ${pattern} (seen: ${JSON.stringify(seen)})`);
}

/** Closes the notifications shown, as a user would: they sit over the right end of the page's top. */
export async function closeToasts(app) {
	const found = await app.request('POST', '/elements', { using: 'css selector', value: '[aria-label="Remove toast"]' });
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
