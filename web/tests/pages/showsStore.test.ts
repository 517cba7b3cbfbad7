import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { createShowsStore, type ShowsStore } from '$lib/pages/shows/showsStore.svelte';
import { importMvrAsNewShow, showNameFromMvrPath } from '$lib/pages/shows/importMvr';
import { formatShowDate, showCount } from '$lib/pages/shows/format';
import { addShowEntry, createShowEntry, loadShowsIndex } from '$lib/model/showsIndex';
import { pendingMvrImport } from '$lib/model/mvrFiles';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { installStorage, setDataDirectory, type MemoryStorage } from '../support/storage';

let disk: DiskNative;
let local: MemoryStorage;
let session: MemoryStorage;
let navigate: ReturnType<typeof vi.fn<(url: string) => void>>;
let store: ShowsStore;

const toasts = () => toastStore.toasts.map((t) => `${t.variant}: ${t.message}`);
const index = async () => {
	const read = await loadShowsIndex();
	if (!read.success) throw new Error(read.error);
	return read.shows;
};

beforeEach(() => {
	({ local, session } = installStorage());
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	navigate = vi.fn<(url: string) => void>();
	store = createShowsStore({ navigate });
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
});

describe('showsStore', () => {
	it('loads the index, and keeps the previous list with a notification when it cannot', async () => {
		expect(store.isLoading).toBe(true);
		await addShowEntry(await createShowEntry('A', ''));
		await store.load();
		expect(store.isLoading).toBe(false);
		expect(store.shows.map((s) => s.name)).toEqual(['A']);

		writeFileSync(join(disk.root, 'QUARVINE_data', 'shows', 'shows-index.json'), 'not json');
		await store.load();
		expect(store.isLoading).toBe(false);
		expect(store.shows.map((s) => s.name)).toEqual(['A']);
		expect(toasts()).toEqual([expect.stringMatching(/^error: Could not read shows list: .*JSON/)]);
	});

	it('creates a show and reloads', async () => {
		await store.create('Main Stage', 'tour');
		expect(store.shows.map((s) => [s.name, s.description])).toEqual([['Main Stage', 'tour']]);
		expect(navigate).not.toHaveBeenCalled();
		expect(toasts()).toEqual([]);
	});

	it('reports a show that cannot be saved, and one whose index cannot be read', async () => {
		local.clear();
		await store.create('A', '');
		setDataDirectory(local, disk.root);
		mkdirSync(join(disk.root, 'QUARVINE_data', 'shows'), { recursive: true });
		writeFileSync(join(disk.root, 'QUARVINE_data', 'shows', 'shows-index.json'), '{');
		await store.create('B', '');
		expect(toasts()).toEqual([
			'error: Error creating show: Data directory not configured',
			expect.stringMatching(/^error: Error creating show: /)
		]);
		expect(store.shows).toEqual([]);
	});

	it('creates and opens a show with a full page load, running the step before it', async () => {
		const order: string[] = [];
		navigate.mockImplementation((url) => order.push(`navigate ${url}`));
		await store.createAndNavigate('A', 'a', () => order.push('before'));
		const [entry] = await index();
		expect(order).toEqual(['before', `navigate /shows/${entry!.id}`]);
		expect(store.shows.map((s) => s.id)).toEqual([entry!.id]);
	});

	it('neither runs the step nor navigates when the entry cannot be saved', async () => {
		local.clear();
		const before = vi.fn();
		await store.createAndNavigate('A', 'a', before);
		expect(before).not.toHaveBeenCalled();
		expect(navigate).not.toHaveBeenCalled();
		expect(toasts()).toEqual(['error: Error creating show: Data directory not configured']);
	});

	it('saves an inline edit over the list as loaded, stamping modified even without a change', async () => {
		await store.create('A', 'a');
		const [entry] = store.shows;
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(Date.parse(entry!.created) + 5000);
		expect(await store.update(entry!.id, { ...entry! })).toBe(true);
		expect(await store.update(entry!.id, { name: '' })).toBe(true);
		vi.useRealTimers();
		const [stored] = await index();
		expect(stored).toMatchObject({ name: '', description: 'a', created: entry!.created });
		expect(stored!.modified).toBe(new Date(Date.parse(entry!.created) + 5000).toISOString());
		expect(await store.update('unknown', { name: 'x' })).toBe(false);
	});

	it('keeps a failed edit in the list with a notification', async () => {
		await store.create('A', 'a');
		const id = store.shows[0]!.id;
		local.clear();
		expect(await store.update(id, { name: 'B' })).toBe(false);
		expect(store.shows[0]!.name).toBe('B');
		expect(toasts()).toEqual(['error: Error saving changes: Data directory not configured']);
	});

	it('deletes only after the user agrees, with the show file', async () => {
		mkdirSync(join(disk.root, 'QUARVINE_data', 'shows'), { recursive: true });
		const showFile = join(disk.root, 'QUARVINE_data', 'shows', 'a.json');
		writeFileSync(showFile, '{}');
		await addShowEntry({ ...(await createShowEntry('A', '')), jsonUrl: showFile });
		await store.load();
		const id = store.shows[0]!.id;

		disk.confirmAnswers.push(false);
		await store.remove(id);
		expect(existsSync(showFile)).toBe(true);
		expect(store.shows).toHaveLength(1);

		disk.confirmAnswers.push(true);
		await store.remove(id);
		expect(existsSync(showFile)).toBe(false);
		expect(store.shows).toEqual([]);
		expect(await index()).toEqual([]);
		expect(disk.fake.callsOf('plugin:dialog|confirm').map((c) => c.args)).toEqual([
			{ message: 'Are you sure you want to delete this show?', title: 'Delete Show', kind: 'warning' },
			{ message: 'Are you sure you want to delete this show?', title: 'Delete Show', kind: 'warning' }
		]);

		disk.confirmAnswers.push(true);
		await store.remove(id);
		expect(toasts()).toEqual(['error: Error deleting show: Show not found']);
	});
});

describe('importMvrAsNewShow', () => {
	it('creates a show named after the file and opens it with the path pending', async () => {
		disk.openAnswers.push('D:\\Plots\\Main Stage.MVR');
		await importMvrAsNewShow(store);
		const [entry] = await index();
		expect(entry).toMatchObject({ name: 'Main Stage', description: 'Imported from MVR' });
		// Only the show made for the file takes it; any other show finds nothing pending.
		expect(pendingMvrImport.get(entry!.id)).toBe('D:\\Plots\\Main Stage.MVR');
		expect(pendingMvrImport.get('another-show')).toBeNull();
		expect(navigate).toHaveBeenCalledWith(`/shows/${entry!.id}`);
		expect(disk.fake.callsOf('plugin:dialog|open')[0]!.args).toEqual({
			options: { multiple: false, directory: false, filters: [{ name: 'MVR Files', extensions: ['mvr'] }] }
		});
	});

	it('does nothing when the picker is cancelled, and sets no pending path when the entry cannot be saved', async () => {
		disk.openAnswers.push(null);
		await importMvrAsNewShow(store);
		local.clear();
		disk.openAnswers.push('/plots/a.mvr');
		await importMvrAsNewShow(store);
		expect(session.getItem('quarvine:pendingMvrPath')).toBeNull();
		expect(navigate).not.toHaveBeenCalled();
		expect(toasts()).toEqual(['error: Error creating show: Data directory not configured']);
	});

	it.each([
		['/plots/Main Stage.mvr', 'Main Stage'],
		['C:\\a\\b\\rig.Mvr', 'rig'],
		['/plots/.mvr', 'Imported Show'],
		['/plots/a.mvr.mvr', 'a.mvr'],
		['/plots/plan.zip', 'plan.zip']
	])('names the show for %j %j', (path, name) => {
		expect(showNameFromMvrPath(path)).toBe(name);
	});
});

describe('shows table text', () => {
	it('formats dates in US English local time and counts shows', () => {
		expect(formatShowDate(new Date(2025, 2, 5, 14, 7).toISOString())).toBe('Mar 5, 2025, 02:07 PM');
		expect(formatShowDate(undefined)).toBe('-');
		expect([0, 1, 2].map(showCount)).toEqual(['0 shows', '1 show', '2 shows']);
	});
});
