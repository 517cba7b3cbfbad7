import { existsSync, readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileManager, RECENT_FILES_KEY, fileNamePart, proposedShowFileName } from '$lib/engine/files/FileManager';
import { documentLoadNotes, parseShowText } from '$lib/model/showText';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { MemoryStorage } from '../support/storage';

let disk: DiskNative;
let errors: [unknown, string][];
let saved: string[];
let files: FileManager;
let storage: MemoryStorage;
/** The data folder's shows folder, where show files are written. */
const shows = () => join(disk.root, 'QUARVINE_data', 'shows', 'json');

beforeEach(() => {
	disk = installDiskNative();
	mkdirSync(join(disk.root, 'home'));
	mkdirSync(shows(), { recursive: true });
	storage = new MemoryStorage();
	vi.stubGlobal('localStorage', storage);
	storage.setItem('quarvine_settings', JSON.stringify({ dataDirectory: disk.root }));
	errors = [];
	saved = [];
	files = new FileManager({
		onError: (error, op) => errors.push([error, op]),
		onFileSaved: (name) => saved.push(name)
	});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	disk.cleanup();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const doc = { name: 'My Show #2', objects: [{ id: 'a', position: [0.1, -0, 1e21] }] };

describe('file manager', () => {
	it('saves through the dialog, writes two-space JSON without a final line break, and loads it back', async () => {
		const target = join(shows(), 'show.json');
		disk.saveAnswers.push(target);
		files.markDirty();
		expect(await files.save(doc)).toBe(true);
		const request = disk.fake.callsOf('plugin:dialog|save')[0]!.args;
		expect(request).toEqual({
			options: {
				defaultPath: `${disk.root}/QUARVINE_data/shows/json/my_show_2.json`,
				filters: [{ name: 'JSON Files', extensions: ['json'] }]
			}
		});
		const text = readFileSync(target, 'utf8');
		expect(text).toBe(JSON.stringify(doc, null, 2));
		expect(text.endsWith('}')).toBe(true);
		expect(files.getCurrentFile()).toEqual({ path: target, name: 'show.json', isDirty: false });
		expect(saved).toEqual(['show.json']);

		// A second save goes to the same file without asking.
		expect(await files.save({ ...doc, name: 'Renamed' })).toBe(true);
		expect(disk.fake.callsOf('plugin:dialog|save')).toHaveLength(1);

		const loaded: [unknown, string][] = [];
		const reader = new FileManager({ onFileLoaded: (d, n) => loaded.push([d, n]) });
		expect(await reader.loadFromJSON(target)).toEqual(JSON.parse(JSON.stringify({ ...doc, name: 'Renamed' })));
		expect(loaded.map((l) => l[1])).toEqual(['show.json']);
	});

	it('keeps the plan marked changed when edits arrive while the file is being written', async () => {
		const target = join(shows(), 'show.json');
		const write = disk.fake.handlers.get('plugin:fs|write_file')!;
		disk.fake.on('plugin:fs|write_file', async (a, call) => {
			files.markDirty(); // an edit made during the write
			return write(a, call);
		});
		files.markDirty();
		expect(await files.saveAsJSON(doc, target)).toBe(true);
		expect(files.hasUnsavedChanges()).toBe(true);
		disk.fake.on('plugin:fs|write_file', write);
		expect(await files.save(doc)).toBe(true);
		expect(files.hasUnsavedChanges()).toBe(false);
	});

	it.each<[string, () => Promise<unknown>, string, unknown]>([
		['a cancelled save dialog', () => (disk.saveAnswers.push(null), files.save(doc)), '', false],
		['a folder that does not exist', () => files.saveAsJSON(doc, `${shows()}/nonexistent/x.json`), 'saveAsJSON', false],
		['a target outside the shows folder', () => files.saveAsJSON(doc, join(disk.root, 'x.json')), 'saveAsJSON', false],
		[
			'the shows index as a target',
			() => files.saveAsJSON(doc, join(disk.root, 'QUARVINE_data', 'shows', 'shows-index.json')),
			'saveAsJSON',
			false
		],
		['a missing file', () => files.loadFromJSON('/nonexistent/show.json'), 'loadFromJSON', null],
		['no path', () => files.loadFromJSON(), 'loadFromJSON', null],
		[
			'a file that is not JSON',
			() => (writeFileSync(join(disk.root, 'bad.json'), 'hello {'), files.loadFromJSON(join(disk.root, 'bad.json'))),
			'loadFromJSON',
			null
		]
	])('reports %s through its one handler and changes nothing', async (_case, run, op, result) => {
		files.markDirty();
		expect(await run()).toBe(result);
		expect(errors.map((e) => e[1])).toEqual(op ? [op] : []);
		expect(files.getCurrentFile()).toEqual({ path: null, name: null, isDirty: true });
		if (_case === 'no path') expect((errors[0]![0] as Error).message).toBe('File picker not implemented yet');
	});

	it('refuses a picked target outside the shows folder before writing anything, and says where shows go', async () => {
		const outside = join(disk.root, 'home', 'show.json');
		disk.saveAnswers.push(outside);
		files.markDirty();
		expect(await files.save(doc)).toBe(false);
		expect(existsSync(outside)).toBe(false);
		expect(disk.fake.callsOf('plugin:fs|write_file')).toHaveLength(0);
		expect(errors.map(([e, op]) => [op, (e as Error).message])).toEqual([
			[
				'saveAsJSON',
				`${outside} is not a .json file in the shows folder ${disk.root}/QUARVINE_data/shows: shows are saved there, so they can be opened again — nothing was written`
			]
		]);
		expect(files.getCurrentFile()).toEqual({ path: null, name: null, isDirty: true });
	});

	it('reads the complete part of a file whose end is missing, and keeps the original before replacing it', async () => {
		const full = JSON.stringify(
			{
				name: 'Cut',
				objects: [
					{ id: 'a', name: 'A' },
					{ id: 'b', name: 'B' }
				],
				views: [{ id: 'v' }]
			},
			null,
			2
		);
		const cut = full.slice(0, full.indexOf('"name": "B"') + 5);
		const path = join(shows(), 'cut.json');
		writeFileSync(path, cut);
		const loaded = (await files.loadFromJSON(path)) as Record<string, unknown>;
		expect(loaded).toEqual({ name: 'Cut', objects: [{ id: 'a', name: 'A' }] });
		expect(documentLoadNotes.get(loaded)![0]).toMatch(/the file ends early/);
		expect(errors).toEqual([]);

		files.keepOriginalBeforeNextSave();
		expect(await files.save(loaded)).toBe(true);
		const copies = readdirSync(shows()).filter((f) => f.startsWith('cut.damaged-'));
		expect(copies).toHaveLength(1);
		expect(readFileSync(join(shows(), copies[0]!), 'utf8')).toBe(cut);
		// Only once: the next save replaces the file as usual.
		expect(await files.save(loaded)).toBe(true);
		expect(readdirSync(shows()).filter((f) => f.startsWith('cut.damaged-'))).toHaveLength(1);
	});

	it.each([
		['{"a": [1, 2', { a: [1] }],
		['{"name": "x", "labelConfig": {"enabled": tr', { name: 'x' }],
		['{"objects": [{"id": "a"}, {"id": "b", "name": "cut here', { objects: [{ id: 'a' }] }],
		['{"views": [], "technicalFile": {"pages": [{"id": "p", "blocks": []}]', { views: [] }],
		['{"name": "x"}', { name: 'x' }]
	])('reads %j as %j', (text, value) => {
		expect(parseShowText(text).value).toEqual(value);
	});

	it.each(['', 'hello', '{"a": 1,, "b": 2}', '{"a": 1} trailing', '[1, 2'])('refuses %j', (text) => {
		expect(() => parseShowText(text)).toThrow(SyntaxError);
	});

	it('autosaves under the application-data folder with a name that stays one file name', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(new Date('2026-03-02T10:11:12.345Z'));
		files.markDirty();
		expect(await files.autoSave({ name: '../../evil/Show' })).toBe(true);
		vi.useRealTimers();
		const folder = join(disk.root, 'appdata', 'quarv', 'autosaves');
		expect(readdirSync(folder)).toEqual(['autosave_____evil_Show_2026-03-02T10-11-12-345Z.json']);
		expect(files.getCurrentFile()).toEqual({ path: null, name: null, isDirty: true });
	});

	it.each([
		['My Show #2', 'my_show_2.json'],
		['', 'show.json'],
		['../../etc/passwd', 'etcpasswd.json'],
		['Été  2026\tTour', 't_2026_tour.json']
	])('proposes a file name for %j: %s', (name, file) => {
		expect(proposedShowFileName(name)).toBe(file);
	});

	it.each([
		['a/b\\c', 'a_b_c'],
		['..', '_'],
		['v1.2', 'v1.2']
	])('keeps %j as one file name part: %s', (name, part) => {
		expect(fileNamePart(name)).toBe(part);
	});

	it('takes the last component of either kind of path', () => {
		expect(files.extractFileName('C:\\Shows\\tour.json')).toBe('tour.json');
		expect(files.extractFileName('/a/b/')).toBe('/a/b/');
	});

	it('keeps at most ten recent files, most recent first, without repeats', () => {
		for (let i = 1; i <= 11; i++) files.addToRecentFiles(`/s/${i}.json`);
		files.addToRecentFiles('/s/5.json');
		const list = files.getRecentFiles();
		expect(list[0]).toBe('/s/5.json');
		expect(list).toHaveLength(10);
		expect(list).not.toContain('/s/1.json');
		expect(new Set(list).size).toBe(10);
		storage.setItem(RECENT_FILES_KEY, '{not json');
		expect(files.getRecentFiles()).toEqual([]);
		files.clearRecentFiles();
		expect(storage.getItem(RECENT_FILES_KEY)).toBeNull();
	});

	it('asks whether a file exists from the home folder', async () => {
		writeFileSync(join(disk.root, 'home', 'x.json'), '{}');
		expect([await files.fileExists('x.json'), await files.fileExists('y.json')]).toEqual([true, false]);
		expect(existsSync(join(disk.root, 'home', 'x.json'))).toBe(true);
	});
});
