import { Object3D } from 'three';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { buildDataPaths } from '$lib/common/dataPaths';
import { toastStore } from '$lib/common/toast.svelte';
import { addShowEntry, createShowEntry, loadShowsIndex, type ShowIndexEntry } from '$lib/model/showsIndex';
import { ShowEditor } from '$lib/editor/showEditor.svelte';
import { clearScaleReview, scaleReviewItems } from '$lib/model/imported/scaleReview';
import { countBackgroundAttachment } from '$lib/model/imported/modelTemplates';
import { pendingMvrImport } from '$lib/model/mvrFiles';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { installFakePage, type FakePage } from '../support/fakeDom';
import { installStorage, setDataDirectory } from '../support/storage';

let disk: DiskNative;
let page: FakePage;
let navigate: ReturnType<typeof vi.fn<(url: string) => void>>;
const editors: ShowEditor[] = [];

/** Only keeps a hung wait from hanging the suite: a save on a loaded machine takes well over a second. */
const BOUND = { timeout: 30000 };
const toasts = () => toastStore.toasts.map((t) => `${t.variant}: ${t.message}`);
const index = async () => {
	const read = await loadShowsIndex();
	if (!read.success) throw new Error(read.error);
	return read.shows;
};
const indexPath = () => join(buildDataPaths(disk.root).shows, 'shows-index.json');

async function newShow(name = 'Main Stage'): Promise<ShowIndexEntry> {
	const entry = await createShowEntry(name, 'A festival');
	await addShowEntry(entry);
	return entry;
}

async function open(slug: string): Promise<ShowEditor> {
	const editor = new ShowEditor(slug, {
		navigate,
		createRenderer: page.createRenderer,
		pollMs: 60_000
	});
	editors.push(editor);
	await editor.mount(() => page.htmlCanvas);
	return editor;
}

beforeEach(() => {
	const { local } = installStorage();
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	page = installFakePage();
	navigate = vi.fn<(url: string) => void>();
	for (const spy of ['error', 'log', 'warn', 'info'] as const) vi.spyOn(console, spy).mockImplementation(() => {});
});
afterEach(() => {
	for (const e of editors.splice(0)) e.destroy();
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('opening and saving a show', () => {
	it('opens a new show with Main Layer and nothing changed, saves it once under the chosen path and reopens it clean', async () => {
		const entry = await newShow();
		const editor = await open(entry.id);
		expect(editor.layers.map((l) => l.name)).toEqual(['Main Layer']);
		expect(editor.activeLayer?.name).toBe('Main Layer');
		editor.opening.pollOnce();
		expect(editor.hasUnsavedChanges).toBe(false);
		editor.saving.leaveEditor();
		expect(navigate).toHaveBeenCalledWith('/shows');

		const file = join(disk.root, 'QUARVINE_data', 'shows', 'json', 'main.json');
		mkdirSync(dirname(file), { recursive: true });
		disk.saveAnswers.push(file);
		// A second save while the first runs is refused without a message.
		const [first, second] = await Promise.all([editor.saving.handleSave(), editor.saving.handleSave()]);
		expect([first, second, editor.hasUnsavedChanges]).toEqual([true, false, false]);
		expect(toasts()).toEqual(['success: Show saved']);
		expect((await index())[0]!.jsonUrl).toBe(file);

		const again = await open(entry.id);
		again.opening.pollOnce();
		expect([again.loadError, again.hasUnsavedChanges, again.layers.map((l) => l.name)]).toEqual([
			null,
			false,
			['Main Layer']
		]);
	});

	it('a show whose file is gone reports it and refuses to save over it', async () => {
		const entry = {
			...(await createShowEntry('Gone', '')),
			jsonUrl: join(disk.root, 'QUARVINE_data', 'shows', 'json', 'gone.json')
		};
		await addShowEntry(entry);
		const editor = await open(entry.id);
		expect(editor.loadError).toBe('Could not read the show file — it may be missing or corrupt.');
		expect(toasts()[0]).toMatch(/^error: loadFromJSON failed: /);
		expect(await editor.saving.handleSave()).toBe(false);
		await editor.saving.autoSaveTick();
		expect(toasts().at(-1)).toBe('error: Show failed to load — saving is disabled to protect the file on disk.');
		expect(existsSync(entry.jsonUrl)).toBe(false);
	});

	it('an unknown slug opens nothing', async () => {
		const editor = await open('no-such-show');
		expect([editor.showEntry, editor.sceneManager, editor.loadError]).toEqual([null, null, null]);
	});
});

describe('Save As', () => {
	it('a variant whose index update fails leaves the original entry and file as the page keeps working on', async () => {
		const entry = await newShow('Original');
		const editor = await open(entry.id);
		const original = join(buildDataPaths(disk.root).shows, 'original.json');
		disk.saveAnswers.push(original);
		await editor.saving.openSaveAs();
		expect(editor.saving.saveAsOpen).toBe(true);

		const goodIndex = readFileSync(indexPath(), 'utf8');
		writeFileSync(indexPath(), '{ not json');
		const variantFile = join(buildDataPaths(disk.root).shows, 'variant.json');
		disk.saveAnswers.push(variantFile);
		await editor.saving.confirmSaveAs('Original copy', 'B');
		expect(existsSync(variantFile)).toBe(true);
		expect(navigate).not.toHaveBeenCalled();
		expect(toasts().at(-1)).toBe(
			'error: Variant saved to disk, but it could not be added to the shows index — retry adding it.'
		);

		// The next Save writes the original's file and records the original's path in its own entry.
		writeFileSync(indexPath(), goodIndex);
		editor.sceneManager!.createLayer('Truss Layer');
		const variantText = readFileSync(variantFile, 'utf8');
		expect(await editor.saving.handleSave()).toBe(true);
		const shows = await index();
		expect(shows.map((s) => [s.name, s.jsonUrl])).toEqual([['Original', original]]);
		expect(readFileSync(original, 'utf8')).toContain('Truss Layer');
		expect(readFileSync(variantFile, 'utf8')).toBe(variantText);

		// Retry adds the variant with its own file and opens it.
		await editor.saving.addVariantToShowsIndex(editor.saving.pendingVariant!);
		const added = (await index()).find((s) => s.name === 'Original copy')!;
		expect([added.jsonUrl, added.description]).toEqual([variantFile, 'B']);
		expect(navigate).toHaveBeenCalledWith(`/shows/${added.id}`);
	});

	it('a cancelled first save keeps the Save As form shut', async () => {
		const editor = await open((await newShow()).id);
		disk.saveAnswers.push(null);
		await editor.saving.openSaveAs();
		expect([editor.saving.saveAsOpen, toasts()]).toEqual([false, []]);
	});
});

describe('the status poll', () => {
	it('walks the plan only after the plan said it changed, not ten times a second while idle', async () => {
		const editor = await open((await newShow()).id);
		const sm = editor.sceneManager!;
		editor.opening.pollOnce();
		const walk = vi.spyOn(sm, 'traverse');
		editor.opening.pollOnce();
		editor.opening.pollOnce();
		expect(walk).not.toHaveBeenCalled();
		sm.layerManager.getActiveLayer()!.add(new Object3D());
		sm.notifyChanges();
		const version = editor.sceneVersion;
		editor.opening.pollOnce();
		expect([walk.mock.calls.length, editor.sceneVersion]).toEqual([1, version + 1]);
	});
});

describe('leaving and autosave', () => {
	it('leaving asks while changes are unsaved, and goes straight to the list once saved', async () => {
		const editor = await open((await newShow()).id);
		editor.sceneManager!.setGridSize(30);
		editor.opening.pollOnce();
		editor.saving.leaveEditor();
		expect(navigate).not.toHaveBeenCalled();
		const ask = toastStore.toasts.at(-1)!;
		expect([ask.message, ask.actions?.map((a) => a.label)]).toEqual([
			'Unsaved changes — Save before leaving?',
			['Save', 'Leave anyway']
		]);
		disk.saveAnswers.push(join(buildDataPaths(disk.root).shows, 'left.json'));
		await editor.saving.handleSave();
		editor.saving.leaveEditor();
		expect(navigate).toHaveBeenCalledWith('/shows');
	});

	it('every route change away with unsaved changes is held for the question; its answers leave or stay', async () => {
		const editor = await open((await newShow()).id);
		editor.sceneManager!.setGridSize(30);
		const held = (to: string | null, willUnload = false) => {
			const navigation = {
				to: to === null ? null : { url: new URL(to, 'quarvine://localhost') },
				willUnload,
				cancel: vi.fn()
			};
			editor.saving.guardNavigation(navigation);
			return navigation.cancel.mock.calls.length > 0;
		};
		const question = () => toastStore.toasts.filter((t) => t.message === 'Unsaved changes — Save before leaving?');
		// A link in a drawer, the back navigation, a route change by code: held, asked, nothing loaded.
		expect(held('/gdtf-browser?from=library#top')).toBe(true);
		expect([question().length, navigate.mock.calls.length]).toEqual([1, 0]);
		// A load of another document is held too; the window's own confirmation asks then.
		expect([held(null, true), question().length]).toEqual([true, 1]);
		// "Save" with a save that fails stays.
		disk.saveAnswers.push(null);
		question()[0]!
			.actions!.find((a) => a.label === 'Save')!
			.fn();
		await vi.waitFor(() => expect(disk.fake.callsOf('plugin:dialog|save')).toHaveLength(1), BOUND);
		await Promise.resolve();
		expect(navigate).not.toHaveBeenCalled();
		// "Leave anyway" loads the target afresh, and that load is not held again.
		question()[0]!
			.actions!.find((a) => a.label === 'Leave anyway')!
			.fn();
		expect(navigate).toHaveBeenCalledWith('/gdtf-browser?from=library#top');
		expect(held('/gdtf-browser', true)).toBe(false);
	});

	it('"Save" in the question saves, then leaves; with nothing unsaved no route change is held', async () => {
		const editor = await open((await newShow()).id);
		editor.sceneManager!.setGridSize(30);
		const navigation = { to: { url: new URL('quarvine://localhost/shows') }, willUnload: false, cancel: vi.fn() };
		editor.saving.guardNavigation(navigation);
		disk.saveAnswers.push(join(buildDataPaths(disk.root).shows, 'kept.json'));
		toastStore.toasts
			.at(-1)!
			.actions!.find((a) => a.label === 'Save')!
			.fn();
		await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith('/shows'), BOUND);
		expect(existsSync(join(buildDataPaths(disk.root).shows, 'kept.json'))).toBe(true);

		const clean = await open((await newShow('Clean')).id);
		disk.saveAnswers.push(join(buildDataPaths(disk.root).shows, 'clean.json'));
		await clean.saving.handleSave();
		const passing = { to: { url: new URL('quarvine://localhost/about') }, willUnload: false, cancel: vi.fn() };
		clean.saving.guardNavigation(passing);
		expect(passing.cancel).not.toHaveBeenCalled();
	});

	it('a save to a place outside the shows folder is refused before writing; the show stays changed', async () => {
		const entry = await newShow();
		const editor = await open(entry.id);
		editor.sceneManager!.setGridSize(30);
		editor.opening.pollOnce();
		const outside = join(disk.root, 'elsewhere.json');
		disk.saveAnswers.push(outside);
		expect(await editor.saving.handleSave()).toBe(false);
		expect(existsSync(outside)).toBe(false);
		expect(toasts().at(-1)).toMatch(
			/^error: saveAsJSON failed: .*elsewhere\.json is not a \.json file in the shows folder /
		);
		expect([editor.hasUnsavedChanges, (await index())[0]!.jsonUrl]).toEqual([true, '']);
		editor.saving.leaveEditor();
		expect(navigate).not.toHaveBeenCalled();
	});

	it('autosave saves only a changed show and skips its ticks while importing', async () => {
		const editor = await open((await newShow()).id);
		disk.saveAnswers.push(join(buildDataPaths(disk.root).shows, 'auto.json'));
		await editor.saving.handleSave();
		for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
		await editor.saving.autoSaveTick();
		expect(toasts()).toEqual([]);
		editor.sceneManager!.setGridSize(20);
		editor.importing = true;
		await editor.saving.autoSaveTick();
		expect(toasts()).toEqual([]);
		editor.importing = false;
		await editor.saving.autoSaveTick();
		expect(toasts()).toEqual(['success: Show saved']);
		expect(JSON.parse(readFileSync(join(buildDataPaths(disk.root).shows, 'auto.json'), 'utf8')).settings.gridSize).toBe(
			20
		);
	});
});

describe('the first view of a plan without a saved one', () => {
	it('looks once more only when a model file arrived or is still loading', async () => {
		const editor = await open((await newShow()).id);
		const sm = editor.sceneManager!;
		for (const [arrives, looks] of [
			[false, 1],
			[true, 2]
		] as const) {
			const frame = vi.spyOn(sm, 'frameFirstView').mockImplementation(async () => {
				// A model attached while the view was being chosen widens the plan after it was measured.
				if (arrives && frame.mock.calls.length === 1) countBackgroundAttachment();
				return true;
			});
			await editor.takeFirstView(sm);
			await vi.waitFor(() => expect(editor.firstViewPending).toBe(false), BOUND);
			expect(frame).toHaveBeenCalledTimes(looks);
			frame.mockRestore();
		}
	});
});

describe('importing an MVR file into the show', () => {
	const layer = {
		id: 'L1',
		parentId: null,
		name: 'Truss Layer',
		type: 'MVRLayer',
		matrix: '{1,0,0}{0,1,0}{0,0,1}{0,0,0}'
	};
	const succeeded = async () => ({
		success: true,
		objects: [layer],
		positions: [],
		fixtureCount: 0,
		layerCount: 1,
		warnings: [],
		skippedTypes: []
	});
	it.each([
		['an import that succeeds', succeeded, 'success: MVR imported — 0 fixtures, 1 layers'],
		[
			'a failed import',
			async () => ({
				success: false,
				objects: [],
				positions: [],
				fixtureCount: 0,
				layerCount: 0,
				warnings: [],
				skippedTypes: [],
				error: 'not an MVR archive'
			}),
			'error: Import failed: not an MVR archive'
		],
		[
			'an import whose command throws',
			async () => {
				throw 'Failed to open archive';
			},
			'error: Import failed: Failed to open archive'
		]
	])(
		'%s pauses the 3D drawing and holds notices under its overlay, then resumes both',
		async (_what, answer, report) => {
			const editor = await open((await newShow()).id);
			const viewport = editor.sceneManager!.viewport;
			const pausedDuring: boolean[] = [];
			const shownDuring: string[][] = [];
			disk.fake.on('import_mvr', async () => {
				pausedDuring.push(viewport.drawingPaused);
				toastStore.error('Fixture file could not be read: a.gdtf');
				shownDuring.push(toasts());
				return answer();
			});
			await editor.mvr.importMvrIntoShow(join(disk.root, 'rig.mvr'));
			expect(pausedDuring).toEqual([true]);
			expect(shownDuring).toEqual([[]]);
			expect(toasts()).toEqual(['error: Fixture file could not be read: a.gdtf', report]);
			expect(viewport.drawingPaused).toBe(false);
			expect(editor.importing).toBe(false);
		}
	);

	it('an import never saved leaves no empty show behind; once saved, its show stays', async () => {
		const imported = async () => {
			const entry = await newShow('Imported');
			const editor = await open(entry.id);
			disk.fake.on('import_mvr', succeeded);
			await editor.mvr.importMvrIntoShow(join(disk.root, 'rig.mvr'));
			return { entry, editor };
		};
		const left = await imported();
		left.editor.saving.leaveEditor();
		const ask = toastStore.toasts.at(-1)!;
		expect([ask.message, ask.actions?.map((a) => a.label)]).toEqual([
			'Unsaved changes — Save before leaving?',
			['Save', 'Leave anyway']
		]);
		ask.actions!.find((a) => a.label === 'Leave anyway')!.fn();
		await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith('/shows'), BOUND);
		expect((await index()).map((s) => s.id)).not.toContain(left.entry.id);

		const kept = await imported();
		disk.saveAnswers.push(join(buildDataPaths(disk.root).shows, 'imported.json'));
		expect(await kept.editor.saving.handleSave()).toBe(true);
		navigate.mockClear();
		kept.editor.saving.leaveEditor();
		await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith('/shows'), BOUND);
		expect((await index()).map((s) => s.id)).toContain(kept.entry.id);
	});

	it('a show made for an MVR file has the file read while the engine is built, once, and imports it', async () => {
		const entry = await newShow('Imported');
		const file = join(disk.root, 'rig.mvr');
		pendingMvrImport.set(file, entry.id);
		// The page's frames come only once the file is being read (or, on a build that waits for the engine,
		// after the bound, so that the test fails rather than hangs).
		let reading = () => {};
		const read = new Promise<void>((resolve) => (reading = resolve));
		const rendered = () => Promise.race([read, new Promise<void>((resolve) => setTimeout(resolve, 5000))]);
		const editor = new ShowEditor(entry.id, {
			navigate,
			createRenderer: page.createRenderer,
			pollMs: 60_000,
			rendered
		});
		editors.push(editor);
		const reads: { path: unknown; engine: boolean }[] = [];
		disk.fake.on('import_mvr', async (args) => {
			reads.push({ path: (args as { filePath?: unknown }).filePath, engine: editor.sceneManager !== null });
			reading();
			return succeeded();
		});
		await editor.mount(() => page.htmlCanvas);
		expect(reads).toEqual([{ path: file, engine: false }]);
		expect([editor.layers.map((l) => l.name), pendingMvrImport.get(entry.id)]).toEqual([['Truss Layer'], null]);
		expect(toasts()).toContain('success: MVR imported — 0 fixtures, 1 layers');
	});

	it('an import with the labels on labels its fixtures, as opening a show does', async () => {
		const editor = await open((await newShow()).id);
		const sm = editor.sceneManager!;
		sm.labelManager.setConfig({
			enabled: true,
			slots: [{ position: 'top', columns: [{ id: 'mvrName', color: '#fff' }] }]
		});
		const fixture = { id: 'F1', parentId: 'L1', name: 'Spot', type: 'MVRFixture', matrix: layer.matrix };
		disk.fake.on('import_mvr', async () => ({
			success: true,
			objects: [layer, { ...fixture, fixtureIdNumeric: 0, addresses: [], geometries: [] }],
			positions: [],
			fixtureCount: 1,
			layerCount: 1,
			warnings: [],
			skippedTypes: []
		}));
		await editor.mvr.importMvrIntoShow(join(disk.root, 'rig.mvr'));
		expect([sm.layerManager.getActiveLayer()?.name, sm.labelManager.activeLabelCount]).toEqual(['Truss Layer', 1]);
	});
});

describe('page keys', () => {
	const key = (code: string, k: string, mods: Partial<KeyboardEvent> = {}, target: unknown = null) =>
		({
			code,
			key: k,
			shiftKey: false,
			ctrlKey: false,
			metaKey: false,
			altKey: false,
			target,
			preventDefault: () => {},
			...mods
		}) as unknown as KeyboardEvent;

	it.each([
		['2 opens Layers', [key('Digit2', '2')], 'layers'],
		['2 twice closes it', [key('Digit2', '2'), key('Digit2', '2')], null],
		['2 then 3 leaves Classes', [key('Digit2', '2'), key('Digit3', '3')], 'classes'],
		['0 opens View', [key('Digit0', '0')], 'view'],
		['Shift+1 opens Info', [key('Digit1', '!', { shiftKey: true })], 'info'],
		['Shift+2 opens the technical file', [key('Digit2', '@', { shiftKey: true })], 'technical-file'],
		['Shift+3 has no drawer', [key('Digit3', '#', { shiftKey: true })], null],
		[
			'Alt+1 and Ctrl+1 do nothing',
			[key('Digit1', '1', { altKey: true }), key('Digit1', '1', { ctrlKey: true })],
			null
		],
		['the keypad does nothing', [key('Numpad1', '1')], null],
		['a digit typed in a field stays there', [key('Digit3', '3', {}, { tagName: 'INPUT' })], null],
		[
			'a digit typed on a clicked table cell opens nothing',
			[key('Digit3', '3', {}, { tagName: 'BUTTON', closest: (s: string) => (s.includes('td') ? {} : null) })],
			null
		]
	])('%s', async (_what, events, open_) => {
		const editor = await open((await newShow()).id);
		for (const e of events) editor.drawers.handleEditorKeyDown(e);
		expect(editor.openDrawerId).toBe(open_);
		expect(editor.sceneManager!.UI.getOpenDrawerId()).toBe(open_);
	});

	it('a right click opens the menu at the pointer, none while the ruler waits; Escape ends a pick even from a field', async () => {
		const editor = await open((await newShow()).id);
		const sm = editor.sceneManager!;
		const container = page.canvas.parentElement!;
		const rightClick = () => {
			const event = { clientX: 300, clientY: 200, preventDefault: vi.fn() };
			page.canvas.dispatch('contextmenu', event);
			return event.preventDefault.mock.calls.length;
		};
		expect(rightClick()).toBeGreaterThan(0);
		expect([editor.contextMenu?.x, editor.contextMenu?.y, editor.contextMenu?.items.at(-1)]).toMatchObject([
			300,
			200,
			{ label: 'Deselect All', disabled: true }
		]);
		editor.dialogs.closeContextMenu();
		sm.startRulerMode('xz');
		expect([rightClick() > 0, editor.contextMenu]).toEqual([true, null]);
		sm.stopRulerMode();

		editor.picking.armBetweenPoints();
		editor.drawers.handleEditorKeyDown(key('Escape', 'Escape', {}, { tagName: 'INPUT' }));
		expect(editor.picking.armed).toBe(false);
		const listening = container.listenerCount;
		editor.destroy();
		expect(listening - container.listenerCount).toBeGreaterThanOrEqual(2);
		expect(page.canvas.listeners.get('contextmenu')?.size ?? 0).toBe(0);
	});

	it('the first mis-scaled models of a review open the scale check with one notice; more of them only count', async () => {
		const editor = await open((await newShow()).id);
		const item = (relativePath: string) => ({
			relativePath,
			name: relativePath,
			objects: [],
			detectedMaxDim: 6000,
			renderedMaxDim: 6000
		});
		const state = () => [
			editor.scaleCheckOpen,
			editor.scaleReviewCount,
			toasts().filter((t) => t === 'info: Some imported models look mis-scaled — review their scale.').length
		];
		try {
			scaleReviewItems.set([item('deck.obj')]);
			expect(state()).toEqual([true, 1, 1]);
			// Closed, it stays closed while models of the same review come in.
			editor.scaleCheckOpen = false;
			scaleReviewItems.set([item('deck.obj'), item('wall.obj')]);
			expect(state()).toEqual([false, 2, 1]);
			// Once every model is decided, the next review opens it again.
			scaleReviewItems.set([]);
			scaleReviewItems.set([item('riser.obj')]);
			expect(state()).toEqual([true, 1, 2]);
		} finally {
			clearScaleReview();
		}
	});

	it('[ wraps to the last layer, ] to the first; ? opens the help', async () => {
		const editor = await open((await newShow()).id);
		editor.sceneManager!.createLayer('Second');
		editor.refreshLists();
		editor.activeLayer = editor.layers[0]!;
		editor.drawers.handleEditorKeyDown(key('BracketLeft', '['));
		expect(editor.activeLayer?.name).toBe('Second');
		editor.drawers.handleEditorKeyDown(key('BracketRight', ']'));
		expect(editor.sceneManager!.layerManager.getActiveLayer()?.name).toBe('Main Layer');
		editor.drawers.handleEditorKeyDown(key('Slash', '?', { shiftKey: true }));
		expect(editor.shortcutHelpOpen).toBe(true);
	});
});
