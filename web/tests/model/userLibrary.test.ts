import {
	copyFileSync,
	existsSync,
	mkdirSync,
	readdirSync,
	readFileSync,
	rmSync,
	statSync,
	writeFileSync
} from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import {
	addDownloadedFixture,
	describeLibrarySync,
	getLibraryManufacturers,
	loadUserLibrary,
	localFixtureRid,
	mergeScannedEntry,
	normalizeLibraryPath,
	syncUserLibrary,
	type GdtfRevision,
	type ScannedFixture,
	type UserLibrary,
	type UserLibraryEntry
} from '$lib/model/userLibrary';
import { installDiskNative, readJson, type DiskNative } from '../support/diskNative';
import { NATIVE_TEST_TIMEOUT_MS, nativeToolMissing, runNative } from '../support/nativeTool';
import { installStorage, setDataDirectory, type MemoryStorage } from '../support/storage';

let disk: DiskNative;
let local: MemoryStorage;
let libraryDir: string;
let gdtfDir: string;
let indexFile: string;

// Stands in for the GDTF reader: a test file holds the fixture summary
// JSON that the native parse would return, or "broken".
function summary(fixtureType: Record<string, unknown>, dataVersion = '1.2'): string {
	return JSON.stringify({ dataVersion, fixtureType });
}

function writeGdtf(relative: string, content: string): string {
	const path = join(gdtfDir, relative);
	mkdirSync(join(path, '..'), { recursive: true });
	writeFileSync(path, content);
	return path;
}

beforeEach(() => {
	({ local } = installStorage());
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	libraryDir = join(disk.root, 'QUARVINE_data', 'fixture library');
	gdtfDir = join(libraryDir, 'gdtf-files');
	indexFile = join(libraryDir, 'user-library-index.json');
	mkdirSync(gdtfDir, { recursive: true });
	disk.fake.on('parse_gdtf_file', (a) => {
		const text = readFileSync(a.path as string, 'utf8');
		if (text === 'broken')
			return { success: false, data: null, error: 'Failed to open GDTF file: invalid Zip archive' };
		return { success: true, data: text, error: null };
	});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
});

const library = async () => (await readJson(indexFile)) as UserLibrary;

const shared: GdtfRevision = {
	rid: 4711,
	fixture: 'Old Name',
	manufacturer: 'Old Maker',
	revision: 'Rev 3',
	creationDate: 1700000000,
	lastModified: 1700000500,
	uploader: 'Manuf.',
	rating: '4',
	version: '1.1',
	creator: 'someone',
	uuid: 'A1B2',
	filesize: 1,
	modes: [{ name: 'Old', dmxfootprint: 3 }]
};

describe('localFixtureRid', () => {
	it.each([
		['abc', -96354],
		['', -1],
		['polygenelubricants', -2147483648],
		[
			'/home/ana/QUARVINE_data/fixture library/gdtf-files/Spot.gdtf',
			-Math.abs(javaHash('/home/ana/QUARVINE_data/fixture library/gdtf-files/Spot.gdtf'))
		]
	])('%j gives %i', (path, rid) => {
		expect(localFixtureRid(path)).toBe(rid);
	});

	it('is always negative', () => {
		for (const path of ['a', 'zz', 'Aa', 'BB', '\\\\server\\share\\x.gdtf', 'é'])
			expect(localFixtureRid(path)).toBeLessThan(0);
	});
});

// An independent 32-bit string hash, the long way round.
function javaHash(text: string): number {
	let h = 0n;
	for (const unit of Array.from({ length: text.length }, (_, i) => text.charCodeAt(i)))
		h = BigInt.asIntN(32, h * 31n + BigInt(unit));
	return Number(h) || 1;
}

describe('normalizeLibraryPath', () => {
	it('makes one key of paths that differ in separators and letter case', () => {
		expect(normalizeLibraryPath('C:\\Data\\Spot.GDTF')).toBe('c:/data/spot.gdtf');
		expect(normalizeLibraryPath('c:/data/spot.gdtf')).toBe(normalizeLibraryPath('C:\\Data\\Spot.GDTF'));
	});
});

describe('mergeScannedEntry', () => {
	const scan: ScannedFixture = {
		filePath: '/lib/Spot.gdtf',
		fileSize: 2048,
		fixtureName: 'Spot 300',
		manufacturer: 'Maker',
		dataVersion: '1.2',
		modes: [{ name: 'Standard', dmxfootprint: 16 }]
	};

	it('keeps what the share service said and refreshes what the file says', () => {
		const existing: UserLibraryEntry = { ...shared, filePath: '/LIB/spot.gdtf', downloadedAt: 123 };
		expect(mergeScannedEntry(existing, scan)).toEqual({
			...shared,
			fixture: 'Spot 300',
			manufacturer: 'Maker',
			filesize: 2048,
			modes: [{ name: 'Standard', dmxfootprint: 16 }],
			filePath: '/lib/Spot.gdtf',
			downloadedAt: 123
		});
		expect(mergeScannedEntry(existing, { ...scan, modes: [] }).modes).toEqual(shared.modes);
	});

	it('counts empty texts and zeros as present', () => {
		const existing = { ...shared, revision: '', rating: '', downloadedAt: 0, filePath: '/lib/Spot.gdtf' };
		const merged = mergeScannedEntry(existing, scan);
		expect([merged.revision, merged.rating, merged.downloadedAt]).toEqual(['', '', 0]);
	});

	it('makes a local entry in the record order, without the keys it has no value for', () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(5000);
		const merged = mergeScannedEntry(undefined, { ...scan, modes: [] });
		vi.useRealTimers();
		expect(Object.entries(merged)).toEqual([
			['rid', localFixtureRid('/lib/Spot.gdtf')],
			['fixture', 'Spot 300'],
			['manufacturer', 'Maker'],
			['revision', 'Local'],
			['uploader', 'Local'],
			['rating', '0'],
			['version', '1.2'],
			['filesize', 2048],
			['filePath', '/lib/Spot.gdtf'],
			['downloadedAt', 5000]
		]);
	});
});

describe('loadUserLibrary and saving', () => {
	it.each([
		['a missing file', null],
		['an empty file', ''],
		['a text that is not JSON', '{"fixtures": ['],
		['a record without a fixtures list', '{"fixtures": {"a": 1}, "lastUpdate": 9}']
	])('reads %s as the empty library', async (_case, content) => {
		if (content !== null) writeFileSync(indexFile, content);
		expect(await loadUserLibrary()).toEqual({ fixtures: [], lastUpdate: 0 });
	});

	it('without a data folder has no library', async () => {
		local.clear();
		expect(await loadUserLibrary()).toEqual({ fixtures: [], lastUpdate: 0 });
		expect(await addDownloadedFixture(shared, '/x.gdtf')).toEqual({
			success: false,
			error: 'Chemin de bibliothèque non configuré'
		});
		expect(await syncUserLibrary()).toEqual({
			success: false,
			addedCount: 0,
			removedCount: 0,
			skippedCount: 0,
			error: 'Fixture library path is not configured'
		});
	});

	it('adds downloads, replacing an entry with the same rid where it stands', async () => {
		rmSync(libraryDir, { recursive: true });
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(1000);
		expect(await addDownloadedFixture(shared, '/g/a.gdtf')).toEqual({ success: true });
		expect(await addDownloadedFixture({ ...shared, rid: 2, fixture: 'Other' }, '/g/b.gdtf')).toEqual({ success: true });
		vi.setSystemTime(2000);
		expect(await addDownloadedFixture({ ...shared, revision: 'Rev 4' }, '/g/a2.gdtf')).toEqual({ success: true });
		vi.useRealTimers();
		const lib = await library();
		expect(lib.lastUpdate).toBe(2000);
		expect(lib.fixtures.map((f) => [f.rid, f.revision, f.filePath, f.downloadedAt])).toEqual([
			[4711, 'Rev 4', '/g/a2.gdtf', 2000],
			[2, 'Rev 3', '/g/b.gdtf', 1000]
		]);
		expect(readFileSync(indexFile, 'utf8')).toMatch(/^\{\n  "fixtures": \[\n    \{\n      "rid": 4711,/);
		expect(
			getLibraryManufacturers({
				fixtures: [...lib.fixtures, { ...lib.fixtures[0]!, manufacturer: 'ACME' }],
				lastUpdate: 0
			})
		).toEqual(['ACME', 'Old Maker']);
	});

	it('keeps an unreadable index aside before replacing it', async () => {
		writeFileSync(indexFile, '{"fixtures": [ broken');
		expect(await addDownloadedFixture(shared, '/g/a.gdtf')).toEqual({ success: true });
		const aside = readdirSync(libraryDir).filter((n) => n.startsWith('user-library-index.unreadable-'));
		expect(aside).toHaveLength(1);
		expect(readFileSync(join(libraryDir, aside[0]!), 'utf8')).toBe('{"fixtures": [ broken');
		expect((await library()).fixtures).toHaveLength(1);
	});
});

describe('syncUserLibrary', () => {
	it('drops entries whose file is gone, refreshes known files, adds new ones and skips unreadable ones', async () => {
		const spot = writeGdtf(
			'Spot.GDTF',
			summary({
				name: '  Spot 300 ',
				manufacturer: ' Maker ',
				dmxModes: { dmxModes: [{ name: ' Standard ', channelCount: 16 }, { name: '', channelCount: 0 }, {}] }
			})
		);
		const wash = writeGdtf('sub/deeper/Wash.gdtf', summary({ name: '', dmxModes: { dmxModes: [] } }, ' '));
		const broken = writeGdtf('broken.gdtf', 'broken');
		writeGdtf('notes.txt', 'not a fixture');
		writeGdtf('folder.gdtf/inside.gdtf', summary({ name: 'Inside', manufacturer: 'M' }));
		const outside = join(disk.root, 'elsewhere.gdtf');
		writeFileSync(outside, 'x');
		const brokenEntry: UserLibraryEntry = { ...shared, rid: 9, filePath: broken, downloadedAt: 1 };
		const initial: UserLibrary = {
			fixtures: [
				{ ...shared, rid: 1, filePath: join(gdtfDir, 'deleted.gdtf'), downloadedAt: 1 },
				{ ...shared, filePath: spot, downloadedAt: 77 },
				brokenEntry,
				{ ...shared, rid: 3, filePath: outside, downloadedAt: 1 }
			],
			lastUpdate: 5
		};
		writeFileSync(indexFile, JSON.stringify(initial));

		expect(await syncUserLibrary()).toEqual({ success: true, addedCount: 2, removedCount: 1, skippedCount: 1 });
		const lib = await library();
		expect(lib.fixtures.slice(0, 3).map((f) => f.filePath)).toEqual([spot, broken, outside]);
		const [refreshed, keptBroken, keptOutside] = lib.fixtures;
		expect(refreshed).toEqual({
			...shared,
			fixture: 'Spot 300',
			manufacturer: 'Maker',
			filesize: statSync(spot).size,
			modes: [
				{ name: 'Standard', dmxfootprint: 16 },
				{ name: 'Default', dmxfootprint: 0 },
				{ name: 'Default', dmxfootprint: 0 }
			],
			filePath: spot,
			downloadedAt: 77
		});
		expect(keptBroken).toEqual(brokenEntry);
		expect(keptOutside!.rid).toBe(3);
		const added = lib.fixtures.slice(3);
		expect(added.map((f) => f.filePath).sort()).toEqual([join(gdtfDir, 'folder.gdtf/inside.gdtf'), wash].sort());
		const washEntry = added.find((f) => f.filePath === wash)!;
		expect(washEntry).toMatchObject({
			rid: localFixtureRid(wash),
			fixture: 'Wash',
			manufacturer: 'Unknown',
			version: '1.2',
			revision: 'Local'
		});
		expect('modes' in washEntry).toBe(false);
	});

	it('reports no change on a second run but writes the file again', async () => {
		writeGdtf('Spot.gdtf', summary({ name: 'Spot', manufacturer: 'M' }));
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(1000);
		expect(await syncUserLibrary()).toEqual({ success: true, addedCount: 1, removedCount: 0, skippedCount: 0 });
		const first = await library();
		vi.setSystemTime(2000);
		const second = await syncUserLibrary();
		vi.useRealTimers();
		expect(second).toEqual({ success: true, addedCount: 0, removedCount: 0, skippedCount: 0 });
		expect(describeLibrarySync(second)).toEqual({ variant: 'success', message: 'Library sync complete' });
		const again = await library();
		expect([first.lastUpdate, again.lastUpdate]).toEqual([1000, 2000]);
		expect(again.fixtures).toEqual(first.fixtures);
	});

	it('fails without writing when the folder cannot be listed', async () => {
		rmSync(gdtfDir, { recursive: true });
		writeFileSync(indexFile, JSON.stringify({ fixtures: [], lastUpdate: 5 }));
		const result = await syncUserLibrary();
		expect(result).toMatchObject({ success: false, addedCount: 0, removedCount: 0, skippedCount: 0 });
		expect(result.error).toMatch(/^failed to read directory at path: .*gdtf-files/);
		expect(readFileSync(indexFile, 'utf8')).toBe(JSON.stringify({ fixtures: [], lastUpdate: 5 }));
		expect(describeLibrarySync(result).message).toBe(`Library sync failed: ${result.error}`);
	});
});

describe('describeLibrarySync', () => {
	it.each([
		[{ addedCount: 1, removedCount: 0, skippedCount: 0 }, 'success', 'Library sync complete: 1 fixture added'],
		[
			{ addedCount: 2, removedCount: 3, skippedCount: 0 },
			'success',
			'Library sync complete: 2 fixtures added, 3 fixtures removed'
		],
		[
			{ addedCount: 0, removedCount: 1, skippedCount: 1 },
			'info',
			'Library sync complete: 1 fixture removed, 1 file skipped'
		],
		[{ addedCount: 0, removedCount: 0, skippedCount: 4 }, 'info', 'Library sync complete: 4 files skipped']
	])('%o', (counts, variant, message) => {
		expect(describeLibrarySync({ success: true, ...counts })).toEqual({ variant, message });
	});
});

// The sync against the real native GDTF reader (the developer tool built with
// the native tests) and real fixture files made by other tools.
const corpus = join(__dirname, '..', '..', '..', '..', 'shared', 'testdata', 'gdtf');

describe('syncUserLibrary with the native GDTF reader', { timeout: NATIVE_TEST_TIMEOUT_MS }, () => {
	it('adds real fixture files, skips broken ones and keeps share metadata of known entries', async (ctx) => {
		const missing = nativeToolMissing() ?? (existsSync(corpus) ? null : `no GDTF test files at ${corpus}`);
		if (missing) return ctx.skip(missing);
		disk.fake.on('parse_gdtf_file', async (a) => {
			const { answer } = await runNative('parse_gdtf_file', { path: a.path });
			if ('err' in answer) throw answer.err;
			return answer.ok;
		});
		const copy = (name: string, relative: string) => {
			const target = join(gdtfDir, relative);
			mkdirSync(join(target, '..'), { recursive: true });
			copyFileSync(join(corpus, name), target);
			return target;
		};
		const known = copy('pygdtf__BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf', 'LED_PAR.gdtf');
		const nested = copy('blenderdmx__BlenderDMX@BeskydBeam@version10.gdtf', 'maker/beams/Beskyd.GDTF');
		copy('libmvr__XMLBroken.gdtf', 'broken.gdtf');
		copy('opengdtf__Test@Channel_Layout_Test@v1_first_try.empty.gdtf', 'empty.gdtf');
		const knownEntry: UserLibraryEntry = { ...shared, filePath: known, downloadedAt: 42 };
		writeFileSync(
			indexFile,
			JSON.stringify({
				fixtures: [knownEntry, { ...shared, rid: 5, filePath: join(gdtfDir, 'gone.gdtf'), downloadedAt: 1 }],
				lastUpdate: 1
			})
		);

		const result = await syncUserLibrary();
		expect(result).toEqual({ success: true, addedCount: 1, removedCount: 1, skippedCount: 2 });
		const lib = await library();
		expect(lib.fixtures.map((f) => f.filePath)).toEqual([known, nested]);
		const [refreshed, added] = lib.fixtures;
		expect(refreshed).toMatchObject({
			rid: shared.rid,
			uploader: shared.uploader,
			downloadedAt: 42,
			filesize: statSync(known).size
		});
		expect(refreshed!.fixture.length).toBeGreaterThan(0);
		expect(refreshed!.modes!.every((m) => m.dmxfootprint > 0)).toBe(true);
		expect(added).toMatchObject({ rid: localFixtureRid(nested), revision: 'Local' });
		expect(added!.modes!.length).toBeGreaterThan(0);
	});
});

describe('writes that overlap', () => {
	it('two downloads finishing together and a synchronisation between them all keep their changes', async () => {
		const files = [4711, 4712].map((rid) => writeGdtf(`share_${rid}.gdtf`, summary({ name: `Fixture ${rid}` })));
		const results = await Promise.all([
			addDownloadedFixture({ ...shared, rid: 4711 }, files[0]!),
			syncUserLibrary(),
			addDownloadedFixture({ ...shared, rid: 4712 }, files[1]!)
		]);
		expect(results.map((r) => r.success)).toEqual([true, true, true]);
		const rids = (await library()).fixtures.map((f) => f.rid);
		// The sync found the first download's file listed already, and the second's not yet.
		expect(rids).toEqual([4711, localFixtureRid(files[1]!), 4712]);
	});
});
