import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import {
	addShowEntry,
	createShowEntry,
	deleteShow,
	duplicateShowEntry,
	isDamagedEntry,
	loadShowsIndex,
	saveShowsIndex,
	updateShowEntry,
	type ShowIndexEntry
} from '$lib/model/showsIndex';
import { installDiskNative, readJson, type DiskNative } from '../support/diskNative';
import { installStorage, setDataDirectory, type MemoryStorage } from '../support/storage';

let disk: DiskNative;
let local: MemoryStorage;
let indexFile: string;

beforeEach(() => {
	({ local } = installStorage());
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	indexFile = join(disk.root, 'QUARVINE_data', 'shows', 'shows-index.json');
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
});

const shows = async () => ((await readJson(indexFile)) as { shows: ShowIndexEntry[] }).shows;
const names = async () => {
	const read = await loadShowsIndex();
	return read.success ? read.shows.map((s) => s.name) : read;
};

describe('shows index', () => {
	it('without a data folder reads empty and writes nothing', async () => {
		local.clear();
		const refused = { success: false, error: 'Data directory not configured' };
		expect(await loadShowsIndex()).toEqual({ success: true, shows: [] });
		expect(await saveShowsIndex([])).toEqual(refused);
		expect(await addShowEntry(await createShowEntry('A', ''))).toEqual(refused);
		expect(console.error).toHaveBeenCalledWith('Failed to save shows index:', expect.any(Error));
		expect(disk.fake.calls.map((c) => c.cmd)).toEqual([]);
	});

	it('makes new entries with the provider data and equal times, writing nothing', async () => {
		const entry = await createShowEntry('Main Stage', 'Summer tour');
		expect(Object.keys(entry)).toEqual([
			'id',
			'name',
			'description',
			'created',
			'modified',
			'jsonUrl',
			'provider',
			'providerVersion',
			'mvr'
		]);
		expect(entry).toMatchObject({
			name: 'Main Stage',
			description: 'Summer tour',
			jsonUrl: '',
			provider: 'QUARVINE',
			providerVersion: '0.1.0',
			mvr: { verMajor: 1, verMinor: 6, provider: 'QUARVINE', providerVersion: '0.1.0' }
		});
		expect(entry.modified).toBe(entry.created);
		expect(new Date(entry.created).toISOString()).toBe(entry.created);
		expect(existsSync(indexFile)).toBe(false);
	});

	it('creates the folder and the file at the first add, indented by two spaces, and appends after', async () => {
		const a = await createShowEntry('A', '');
		const b = await createShowEntry('B', '');
		expect(await loadShowsIndex()).toEqual({ success: true, shows: [] });
		expect(await addShowEntry(a)).toEqual({ success: true });
		expect(await addShowEntry(b)).toEqual({ success: true });
		const text = readFileSync(indexFile, 'utf8');
		expect(text.startsWith('{\n  "shows": [\n    {\n      "id"')).toBe(true);
		expect(JSON.parse(text).lastUpdate).toBeGreaterThan(0);
		expect(await names()).toEqual(['A', 'B']);
	});

	it('refuses an index that is not JSON, so that nothing overwrites it', async () => {
		mkdirSync(join(disk.root, 'QUARVINE_data', 'shows'), { recursive: true });
		writeFileSync(indexFile, '{"shows": [');
		const unreadable = { success: false, error: expect.stringContaining('JSON') };
		expect(await loadShowsIndex()).toEqual(unreadable);
		expect(await addShowEntry(await createShowEntry('A', ''))).toEqual(unreadable);
		expect(await updateShowEntry(await createShowEntry('A', ''))).toEqual(unreadable);
		expect(await deleteShow('x')).toEqual(unreadable);
		expect(readFileSync(indexFile, 'utf8')).toBe('{"shows": [');
	});

	it('answers a read or write the native side refuses with the native text', async () => {
		// A file where the "shows" folder belongs: reading finds no index, writing cannot make the folder.
		mkdirSync(join(disk.root, 'QUARVINE_data'), { recursive: true });
		writeFileSync(join(disk.root, 'QUARVINE_data', 'shows'), '');
		const added = await addShowEntry(await createShowEntry('A', ''));
		expect(added).toEqual({ success: false, error: expect.stringMatching(/^Failed to create directory: /) });
		disk.fake.on('read_show_index', () => {
			throw 'Failed to read show index: Permission denied (os error 13)';
		});
		expect(await loadShowsIndex()).toEqual({
			success: false,
			error: 'Failed to read show index: Permission denied (os error 13)'
		});
	});

	it('reads an index without shows, or an empty file, as empty', async () => {
		mkdirSync(join(disk.root, 'QUARVINE_data', 'shows'), { recursive: true });
		for (const text of ['{"lastUpdate": 3}', '']) {
			writeFileSync(indexFile, text);
			expect(await loadShowsIndex()).toEqual({ success: true, shows: [] });
		}
	});

	it('updates one entry by id with a new modified time, and refuses an unknown id', async () => {
		const entry = await createShowEntry('A', 'old');
		await addShowEntry(entry);
		const before = readFileSync(indexFile, 'utf8');
		expect(await updateShowEntry({ ...entry, id: 'unknown' })).toEqual({ success: false, error: 'Show not found' });
		expect(readFileSync(indexFile, 'utf8')).toBe(before);
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(new Date(Date.parse(entry.created) + 60_000));
		const changed = { ...entry, description: 'new' };
		expect(await updateShowEntry(changed)).toEqual({ success: true });
		vi.useRealTimers();
		expect(changed.modified).toBe(entry.created);
		const [stored] = await shows();
		expect(stored).toMatchObject({ id: entry.id, description: 'new', created: entry.created });
		expect(stored!.modified).toBe(new Date(Date.parse(entry.created) + 60_000).toISOString());
	});

	it('duplicates an entry under a new id, keeping provider and mvr and clearing the file', async () => {
		const entry = { ...(await createShowEntry('A', 'a')), jsonUrl: '/x/a.json', provider: 'Other' };
		const copy = duplicateShowEntry(entry, 'B', 'b');
		expect(copy).toMatchObject({ name: 'B', description: 'b', jsonUrl: '', provider: 'Other', mvr: entry.mvr });
		expect(copy.id).not.toBe(entry.id);
		expect(Object.keys(copy)).toEqual(Object.keys(entry));
	});

	it('deletes the show file and then the entry; a missing file or id is handled', async () => {
		const showFile = join(disk.root, 'QUARVINE_data', 'shows', 'json', 'a.json');
		mkdirSync(join(disk.root, 'QUARVINE_data', 'shows', 'json'), { recursive: true });
		writeFileSync(showFile, '{}');
		const withFile = { ...(await createShowEntry('A', '')), jsonUrl: showFile };
		const fileGone = {
			...(await createShowEntry('B', '')),
			jsonUrl: join(disk.root, 'QUARVINE_data', 'shows', 'gone.json')
		};
		const keep = await createShowEntry('C', '');
		for (const e of [withFile, fileGone, keep]) await addShowEntry(e);

		expect(await deleteShow(withFile.id)).toEqual({ success: true });
		expect(existsSync(showFile)).toBe(false);
		expect(await deleteShow(fileGone.id)).toEqual({ success: true });
		expect(await deleteShow('no-such-id')).toEqual({ success: false, error: 'Show not found' });
		expect((await shows()).map((s) => s.name)).toEqual(['C']);
	});

	it.each([
		['a file beside the data folder', (root: string) => join(root, 'notes.json')],
		['the way out through ..', (root: string) => join(root, 'QUARVINE_data', 'shows', '..', 'settings', 'x.json')],
		['a file that is no .json', (root: string) => join(root, 'QUARVINE_data', 'shows', 'json', 'a.txt')],
		['a relative path', () => 'QUARVINE_data/shows/json/a.json']
	])('an entry pointing at %s is damaged, and deleting it removes no file', async (_, where) => {
		const target = where(disk.root);
		const onDisk = target.startsWith('/') ? target : join(disk.root, 'elsewhere.json');
		mkdirSync(join(onDisk, '..'), { recursive: true });
		writeFileSync(onDisk, 'keep me');
		const entry = { ...(await createShowEntry('Hostile', '')), jsonUrl: target };
		await addShowEntry(entry);
		expect(isDamagedEntry(entry)).toBe(true);
		expect(await deleteShow(entry.id)).toEqual({ success: true });
		expect(readFileSync(onDisk, 'utf8')).toBe('keep me');
		expect(disk.fake.calls.map((c) => c.cmd)).not.toContain('plugin:fs|remove');
		expect(await shows()).toEqual([]);
	});
});
