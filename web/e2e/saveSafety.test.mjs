// A designer's last good save survives whatever happens while the next one is written: the data folder is
// a small tmpfs of its own, a show of several megabytes is saved with Ctrl+S on a full disk, and the
// application is killed (SIGKILL) while a save and while an autosave write the file. Each time the show
// file is left as it was, byte for byte, or is the new save whole; the full disk is said, the editor keeps
// the changes marked, and the next start opens the show. Needs root to mount the tmpfs; skips without.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { watch } from 'node:fs';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp } from './harness.mjs';
import {
	button,
	closeToasts,
	css,
	holdTimers,
	makeDataFolder,
	open,
	pointerClick,
	pressKeys,
	sleep,
	until,
	untilToast,
	useSettings
} from './ui.mjs';

const editorReady = `!!window.__quarvineEditor?.editor.viewportReady && !window.__quarvineEditor.editor.importing && window.__quarvineEditor.editor.toolbarGroups.length > 0`;
const unsavedDot = `!!document.querySelector('[data-testid=unsaved-dot]')`;
/** Fixtures in the show: about 1.2 KB each in the file, so some 5 MB together. */
const FIXTURES = 4000;
const SHOW_ID = 'show-big-rig';
const SAVE_KILLS = 3;
const AUTOSAVE_KILLS = 2;

// The profile and its tmpfs are made before the tests are declared, so that a machine where the tmpfs
// cannot be mounted skips the whole file with the reason.
const profile = await makeProfile();
const root = path.join(profile.home, 'data');
await mkdir(root, { recursive: true });
let skip = false;
if (typeof process.getuid === 'function' && process.getuid() !== 0) skip = 'mounting a tmpfs needs root';
else {
	try {
		execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=48m,mode=0755', 'tmpfs', root], { stdio: 'pipe' });
	} catch (error) {
		skip = `no tmpfs could be mounted at ${root}: ${String(error.stderr || error.message).trim()}`;
	}
}
if (skip) await profile.remove();

const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

/** A show of one layer and `FIXTURES` fixtures, as a show file holds it. */
function bigShow() {
	const pose = (x, y, z) => ({ position: [x, y, z], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] });
	const objects = [{ id: uuid(1), parentId: null, name: 'Rig', type: 'MVRLayer', ...pose(0, 0, 0), userData: {} }];
	for (let i = 0; i < FIXTURES; i++) {
		objects.push({
			id: uuid(1000 + i),
			parentId: uuid(1),
			name: `Spot ${i + 1}`,
			type: 'MVRFixture',
			...pose((i % 80) * 0.5 - 20, 6 + Math.floor(i / 80) * 0.1, Math.floor(i / 80) * 0.5),
			userData: {},
			castShadow: true,
			mvrType: 'Fixture',
			addresses: [{ break: 0, universe: Math.floor(i / 32) + 1, address: (i % 32) * 16 + 1 }],
			fixtureIDNumeric: i + 1,
			fixtureID: String(i + 1),
			unitNumber: i + 1,
			gdtfSpec: 'Bench@Spot.gdtf',
			gdtfMode: 'Standard',
			shortName: 'SPOT',
			color: { x: 0.3127, y: 0.329, Y: 100 },
			dmxInvertPan: false,
			dmxInvertTilt: false,
			fixturePhysical: { weight: 22.5, legHeight: 0.1, power: 600, powerFactor: 0.95, connectors: ['DMX In', 'Power'] }
		});
	}
	return { name: 'Big Rig', objects };
}

/** How many boxes the designer has placed in a show file's text. */
const boxesIn = (text) => JSON.parse(text).objects.filter((o) => o.type === 'MVRSceneObject').length;

describe('saves on a full disk and under a kill', { skip }, () => {
	let app;
	let showFile;
	let showsJson;
	/** The show file as the last save that finished left it. */
	let lastGood;
	const caught = { save: 0, autosave: 0 };

	before(async () => {
		app = await startApp(profile);
		await makeDataFolder(app, root);
		await open(app, '/shows');
		await useSettings(app, { dataDirectory: root });
		showsJson = path.join(root, 'QUARVINE_data', 'shows', 'json');
		showFile = path.join(showsJson, 'big_rig.json');
		await mkdir(showsJson, { recursive: true });
		await writeFile(showFile, JSON.stringify(bigShow(), null, 2));
		const now = new Date().toISOString();
		const entry = {
			id: SHOW_ID,
			name: 'Big Rig',
			description: '',
			created: now,
			modified: now,
			jsonUrl: showFile,
			provider: 'QUARVINE',
			providerVersion: '0.1.0'
		};
		await writeFile(path.join(root, 'QUARVINE_data', 'shows', 'shows-index.json'), JSON.stringify({ shows: [entry] }));
		await openShow();
		// The first save in the editor's own form: the file every later round compares against.
		await placeBox();
		await pressKeys(app, 'Control+s');
		await untilToast(app, 'Show saved', 60000);
		lastGood = await readFile(showFile);
		const megabytes = lastGood.length / 1024 / 1024;
		console.log(`# the show file: ${megabytes.toFixed(1)} MB`);
		assert.ok(megabytes > 3, `a show of several megabytes (${megabytes.toFixed(1)} MB)`);
	});
	after(async () => {
		await app?.quit();
		console.log(
			`# kills while the file was being written (its temporary file still there): ${caught.save} of ${SAVE_KILLS} saves, ${caught.autosave} of ${AUTOSAVE_KILLS} autosaves`
		);
		try {
			execFileSync('umount', [root], { stdio: 'pipe' });
		} catch {
			execFileSync('umount', ['-l', root], { stdio: 'pipe' });
		}
		await profile.remove();
	});

	async function openShow() {
		await open(app, `/shows/${SHOW_ID}`);
		await until(app, 'the editor', editorReady, 180000);
		assert.equal(await app.execute('return window.__quarvineEditor.editor.loadError;'), null);
		await closeToasts(app);
	}

	/** A change of the show by hand: a box placed from the Library drawer. */
	async function placeBox() {
		await pointerClick(app, await css(app, 'canvas'));
		if ((await app.execute('return window.__quarvineEditor.editor.openDrawerId;')) !== 'library')
			await pressKeys(app, '9');
		await until(app, 'the library drawer', `document.querySelector('[data-drawer=library]')?.dataset.open === 'true'`);
		await pointerClick(app, await button(app, 'Scene Objects', `//*[@data-drawer='library']`));
		await pointerClick(app, await css(app, '[data-drawer=library] button[title="Add Box scene object"]'));
		await until(app, 'the unsaved dot', unsavedDot);
	}

	/** The application's process id, from the harness's launcher. */
	async function appPid() {
		return Number((await readFile(`${profile.exitFile}.pid`, 'utf8')).trim());
	}

	/**
	 * Kills the application with SIGKILL as soon as the show's temporary file appears beside it (the file
	 * plugin writes there before it renames), or once `timeoutMs` passed; resolves whether it was caught
	 * while that file was there. `start` begins the write.
	 */
	async function killDuringWrite(start, timeoutMs) {
		const pid = await appPid();
		const temporary = (name) => name.startsWith('.big_rig.json.') && name.endsWith('.tmp');
		let killed = false;
		const kill = () => {
			if (killed) return;
			killed = true;
			process.kill(pid, 'SIGKILL');
		};
		const watcher = watch(showsJson, (_event, name) => {
			if (name && temporary(name)) kill();
		});
		try {
			// A key press still waiting for its frames when the kill comes gets no answer.
			await start().catch((error) => {
				if (!killed) throw error;
			});
			const deadline = Date.now() + timeoutMs;
			while (!killed && Date.now() < deadline) {
				if ((await readdir(showsJson)).some(temporary)) kill();
				else await sleep(2);
			}
			if (!killed) throw new Error('the write never started');
		} finally {
			watcher.close();
		}
		const left = (await readdir(showsJson)).filter(temporary);
		// A killed writer leaves its temporary file; the next start is not bothered by it.
		for (const name of left) await rm(path.join(showsJson, name));
		await app.quit();
		return left.length > 0;
	}

	/** The show file is the last good one byte for byte, or the new save whole: never anything between. */
	async function checkFile(what, boxesBefore) {
		const now = await readFile(showFile);
		if (!now.equals(lastGood)) {
			const boxes = boxesIn(now.toString('utf8'));
			assert.equal(boxes, boxesBefore + 1, `${what}: the file is the new save, whole`);
		}
		lastGood = now;
	}

	test('a save on a full disk says so, keeps the file byte for byte and the changes marked; Exit then stays', async () => {
		const boxes = boxesIn(lastGood.toString('utf8'));
		await placeBox();
		// The disk filled by another program, leaving less than the show needs.
		const filler = path.join(root, 'filler');
		try {
			execFileSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=64k'], { stdio: 'pipe' });
		} catch {
			// dd ends when the disk is full
		}
		await holdTimers(app, 4000);
		await pressKeys(app, 'Control+s');
		const notice = await untilToast(app, /failed: .*No space left on device/, 60000);
		assert.match(notice, /^save failed: /);
		assert.ok((await readFile(showFile)).equals(lastGood), 'the show file is the last good one, byte for byte');
		assert.equal(await app.execute(`return ${unsavedDot};`), true, 'the changes are still marked');
		await app.screenshot('save-safety-disk-full');
		// Exit, then "Save": the save fails again and the page stays.
		await pointerClick(app, await css(app, '[data-group="file-actions"]'));
		await pointerClick(app, await css(app, '[data-action="quit-editor"]'));
		await untilToast(app, 'Unsaved changes — Save before leaving?');
		await pointerClick(app, await button(app, 'Save', `//*[@data-testid='toast-message']/..`));
		await untilToast(app, /^save failed: .*No space left on device/, 60000);
		assert.equal(await app.execute('return location.pathname;'), `/shows/${SHOW_ID}`);
		assert.ok((await readFile(showFile)).equals(lastGood));
		await app.execute('window.__qvRelease();');
		await closeToasts(app);

		// Room again: the same changes save.
		await rm(filler);
		await pressKeys(app, 'Control+s');
		await untilToast(app, 'Show saved', 60000);
		await until(app, 'the clean flag', `!${unsavedDot}`);
		await checkFile('after the disk had room again', boxes);
		assert.equal(boxesIn(lastGood.toString('utf8')), boxes + 1);
	});

	test(`killed while a save writes the file (${SAVE_KILLS} times), the show file is whole and the next start opens it`, async () => {
		for (let round = 1; round <= SAVE_KILLS; round++) {
			const boxes = boxesIn(lastGood.toString('utf8'));
			await placeBox();
			if (await killDuringWrite(() => pressKeys(app, 'Control+s'), 120000)) caught.save++;
			await checkFile(`save ${round}`, boxes);
			app = await startApp(profile);
			await openShow();
			assert.equal(
				await app.execute(
					`let n = 0; window.__quarvineEditor.engine().traverse((o) => { if (o.type === 'MVRSceneObject') n++; }); return n;`
				),
				boxesIn(lastGood.toString('utf8')),
				`save ${round}: the show opens as its file holds it`
			);
		}
		await app.screenshot('save-safety-after-kills');
	});

	test(`killed while an autosave writes the file (${AUTOSAVE_KILLS} times), the show file is whole and opens`, async () => {
		for (let round = 1; round <= AUTOSAVE_KILLS; round++) {
			const boxes = boxesIn(lastGood.toString('utf8'));
			// Autosave every minute, from the scene settings drawer (the setting lasts for the page's visit).
			await pressKeys(app, '8');
			await pointerClick(app, await css(app, '[data-testid=autosave-enabled]'));
			await pointerClick(app, await css(app, '[data-testid=autosave-minutes]'));
			await pressKeys(app, 'Control+a', '1');
			await until(
				app,
				'the autosave line',
				`document.querySelector('[data-testid=scene-settings]').textContent.includes('Saving every 1 minute')`
			);
			await placeBox();
			if (await killDuringWrite(async () => {}, 150000)) caught.autosave++;
			await checkFile(`autosave ${round}`, boxes);
			app = await startApp(profile);
			await openShow();
		}
		await app.screenshot('save-safety-after-autosave-kills');
	});
});
