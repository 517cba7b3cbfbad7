// The data folder's shared files as two windows change them: another window's write that lands
// between this window's read and its write is kept, for each store that reads, changes and writes back.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { loadSceneLibrary, saveLayerTemplate, saveTrussTemplate } from '$lib/model/sceneLibrary';
import { addShowEntry, changeShowEntry, createShowEntry, loadShowsIndex } from '$lib/model/showsIndex';
import { basisOf } from '$lib/model/sharedFiles';
import { addDownloadedFixture, loadUserLibrary, type GdtfRevision } from '$lib/model/userLibrary';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { installStorage, setDataDirectory } from '../support/storage';

let disk: DiskNative;
const data = (...parts: string[]) => join(disk.root, 'QUARVINE_data', ...parts);

beforeEach(() => {
	const { local } = installStorage();
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
});

/** After the next `times` answers of `read`, `other` changes the file on disk, as another window's save would. */
function interleave(read: string, other: () => void, times = 1) {
	const answer = disk.fake.handlers.get(read)!;
	let left = times;
	disk.fake.on(read, async (args, call) => {
		const value = await answer(args, call);
		if (left-- > 0) other();
		return value;
	});
}

const revision = (rid: number): GdtfRevision => ({
	rid,
	fixture: `F${rid}`,
	manufacturer: 'M',
	revision: '1',
	uploader: 'U',
	rating: '0',
	version: '1.2',
	filesize: 1
});

describe('a change made while another window writes the same file', () => {
	it.each([
		{
			store: 'scene library',
			first: () => saveTrussTemplate({ name: 'Mine', userData: {} }),
			read: 'read_user_library',
			theirs: () => {
				const file = data('scene library', 'scene-library-index.json');
				const library = JSON.parse(readFileSync(file, 'utf8'));
				library.layerTemplates.push({ name: 'Theirs', layers: [] });
				writeFileSync(file, JSON.stringify(library));
			},
			seed: () => saveLayerTemplate({ name: 'Seed', layers: [] }),
			kept: async () => {
				const library = await loadSceneLibrary();
				return [...library.layerTemplates, ...library.trusses].map((t) => t.name).sort();
			},
			expected: ['Mine', 'Seed', 'Theirs']
		},
		{
			store: 'shows index',
			first: async () => addShowEntry(await createShowEntry('Mine', '')),
			read: 'read_show_index',
			theirs: () => {
				const file = data('shows', 'shows-index.json');
				const index = JSON.parse(readFileSync(file, 'utf8'));
				index.shows.push({ id: 'theirs', name: 'Theirs' });
				writeFileSync(file, JSON.stringify(index));
			},
			seed: async () => addShowEntry(await createShowEntry('Seed', '')),
			kept: async () => {
				const read = await loadShowsIndex();
				return read.success ? read.shows.map((s) => s.name).sort() : read;
			},
			expected: ['Mine', 'Seed', 'Theirs']
		},
		{
			store: 'fixture library',
			first: () => addDownloadedFixture(revision(2), '/b.gdtf'),
			read: 'read_user_library',
			theirs: () => {
				const file = data('fixture library', 'user-library-index.json');
				const library = JSON.parse(readFileSync(file, 'utf8'));
				library.fixtures.push({ ...revision(3), filePath: '/c.gdtf', downloadedAt: 1 });
				writeFileSync(file, JSON.stringify(library));
			},
			seed: () => addDownloadedFixture(revision(1), '/a.gdtf'),
			kept: async () => (await loadUserLibrary()).fixtures.map((f) => f.rid).sort(),
			expected: [1, 2, 3]
		}
	])('$store: the other write stays, and so does this one', async ({ first, read, theirs, seed, kept, expected }) => {
		expect(await seed()).toEqual({ success: true });
		// The write based on the first read is refused; the change is made again on a second read.
		interleave(read, theirs);
		const writes = disk.fake.calls.length;
		expect(await first()).toEqual({ success: true });
		expect(disk.fake.calls.slice(writes).filter((c) => c.cmd === read)).toHaveLength(2);
		expect(await kept()).toEqual(expected);
	});

	it('a change of one show entry keeps what another window changed in another entry', async () => {
		await addShowEntry({ ...(await createShowEntry('A', '')), id: 'a' });
		await addShowEntry({ ...(await createShowEntry('B', '')), id: 'b' });
		interleave('read_show_index', () => {
			const file = data('shows', 'shows-index.json');
			const index = JSON.parse(readFileSync(file, 'utf8'));
			index.shows[1].name = 'B renamed elsewhere';
			writeFileSync(file, JSON.stringify(index));
		});
		expect(await changeShowEntry('a', { name: 'A renamed here' })).toEqual({ success: true });
		const read = await loadShowsIndex();
		expect(read.success && read.shows.map((s) => s.name)).toEqual(['A renamed here', 'B renamed elsewhere']);
	});

	it('names no file as "" and a text by the SHA-256 of its UTF-8 bytes, as the native side hashes the file', async () => {
		expect(await basisOf(null)).toBe('');
		for (const text of ['', 'é ✓ 🎛', '{"shows":[],"lastUpdate":0}'])
			expect(await basisOf(text)).toBe(createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex'));
	});
});
