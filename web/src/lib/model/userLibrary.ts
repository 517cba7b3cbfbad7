// The user's fixture library: "user-library-index.json" in the data folder's
// "fixture library" folder. Every operation reads the file, changes its copy
// and writes it back; nothing is kept in memory between calls.
import { fs, gdtf, localData, path as paths } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { failure, type Outcome } from '$lib/common/errors';
import { basisOf, isStaleWrite, untilWritten } from './sharedFiles';

export interface GdtfMode {
	name: string;
	dmxfootprint: number;
}

/** A fixture revision as the share service lists it. */
export interface GdtfRevision {
	rid: number;
	fixture: string;
	manufacturer: string;
	revision: string;
	creationDate?: number;
	lastModified?: number;
	uploader: string;
	rating: string;
	version: string;
	creator?: string;
	uuid?: string;
	filesize: number;
	modes?: GdtfMode[];
}

export interface UserLibraryEntry extends GdtfRevision {
	filePath: string;
	downloadedAt: number;
}

export interface UserLibrary {
	fixtures: UserLibraryEntry[];
	lastUpdate: number;
}

export interface SyncCounts {
	addedCount: number;
	removedCount: number;
	skippedCount: number;
}

/** The counts stand beside a failure too: all 0 unless the final save failed. */
export type SyncResult = SyncCounts & Outcome;

/** What one GDTF file on disk says about itself. */
export interface ScannedFixture {
	filePath: string;
	fileSize: number;
	fixtureName: string;
	manufacturer: string;
	dataVersion: string;
	modes: GdtfMode[];
}

export const LIBRARY_INDEX_NAME = 'user-library-index.json';

function emptyLibrary(): UserLibrary {
	return { fixtures: [], lastUpdate: 0 };
}

function libraryPath(): string | null {
	const root = getDataDirectory();
	return root ? `${buildDataPaths(root).fixtureLibrary}/${LIBRARY_INDEX_NAME}` : null;
}

interface LibraryRead {
	library: UserLibrary;
	/** The file's text when it held something that is not a library; kept before the file is replaced. */
	unreadable?: string;
	/** Why the file could not be read at all: then it is not replaced, for nothing of it could be kept. */
	failed?: string;
	/** What a write of a change to this read is based on (sharedFiles.ts). */
	basis?: string;
}

async function readLibrary(): Promise<LibraryRead> {
	const path = libraryPath();
	if (!path) return { library: emptyLibrary() };
	try {
		const result = await localData.readUserLibrary(path);
		if (!result?.success) return { library: emptyLibrary(), failed: result?.error || 'Erreur inconnue' };
		const content = result.content;
		const basis = await basisOf(content);
		if (!content) return { library: emptyLibrary(), basis };
		let parsed: unknown;
		try {
			parsed = JSON.parse(content);
		} catch (error) {
			console.error('Erreur lors du chargement de la bibliothèque:', error);
			return { library: emptyLibrary(), unreadable: content, basis };
		}
		const fixtures = parsed !== null && typeof parsed === 'object' ? (parsed as UserLibrary).fixtures : undefined;
		if (!Array.isArray(fixtures)) return { library: emptyLibrary(), unreadable: content, basis };
		return { library: parsed as UserLibrary, basis };
	} catch (error) {
		console.error('Erreur lors du chargement de la bibliothèque:', error);
		return { library: emptyLibrary(), failed: failure(error, 'Erreur inconnue').error };
	}
}

/**
 * Before a library that could not be read is replaced, its text goes to a
 * file beside the index, so that nothing the user had is lost.
 */
async function keepUnreadable(read: LibraryRead): Promise<Outcome> {
	const path = libraryPath();
	if (read.unreadable === undefined || !path) return { success: true };
	const aside = path.replace(/\.json$/, `.unreadable-${Date.now()}.json`);
	return localData.writeUserLibrary(aside, read.unreadable);
}

// Every read-modify-write of the file runs after the one before it has
// written: two downloads finishing together, or a synchronisation started
// during a bulk download, would otherwise each save a copy without the
// other's change.
let libraryTail: Promise<unknown> = Promise.resolve();

function serialised<T>(work: () => Promise<T>): Promise<T> {
	const run = libraryTail.then(work, work);
	libraryTail = run.catch(() => undefined);
	return run;
}

/** The library, or the empty one when there is no path, no file or no readable library in it. */
export async function loadUserLibrary(): Promise<UserLibrary> {
	return (await readLibrary()).library;
}

/** Writes the library, stamping `lastUpdate` on the record passed in. */
export function saveUserLibrary(library: UserLibrary): Promise<Outcome> {
	return serialised(() => writeLibrary(library));
}

// Lists that show the library (the editor's Library drawer, "Switch Fixture Type…") read it again
// whenever it was written, so a type an import or a download added is listed at once.
const libraryListeners = new Set<() => void>();

/** Calls `listener` after each write of the library; the returned function stops it. */
export function onLibraryChanged(listener: () => void): () => void {
	libraryListeners.add(listener);
	return () => libraryListeners.delete(listener);
}

async function writeLibrary(library: UserLibrary, basis?: string): Promise<Outcome> {
	try {
		const path = libraryPath();
		if (!path) return { success: false, error: 'Chemin de bibliothèque non configuré' };
		library.lastUpdate = Date.now();
		const written = await localData.writeUserLibrary(path, JSON.stringify(library, null, 2), basis);
		if (written.success) for (const listener of [...libraryListeners]) listener();
		return written;
	} catch (error) {
		return failure(error, 'Erreur inconnue');
	}
}

/** Writes the changed read over the file it was read from, unless another window wrote it since. */
async function saveOver(read: LibraryRead): Promise<Outcome> {
	if (read.failed !== undefined)
		return { success: false, error: `${read.failed} (la bibliothèque n'a pas été modifiée)` };
	const kept = await keepUnreadable(read);
	if (!kept.success) return kept;
	return writeLibrary(read.library, read.basis);
}

const staleOutcome = (result: Outcome) => !result.success && isStaleWrite(result.error);

/** Records a downloaded file; an entry with the same rid is replaced where it stands. */
export function addDownloadedFixture(revision: GdtfRevision, filePath: string): Promise<Outcome> {
	return serialised(() => untilWritten(() => addEntry(revision, filePath), staleOutcome));
}

async function addEntry(revision: GdtfRevision, filePath: string): Promise<Outcome> {
	try {
		const read = await readLibrary();
		const entry: UserLibraryEntry = { ...revision, filePath, downloadedAt: Date.now() };
		const fixtures = read.library.fixtures;
		const at = fixtures.findIndex((f) => f.rid === entry.rid);
		if (at >= 0) fixtures[at] = entry;
		else fixtures.push(entry);
		return await saveOver(read);
	} catch (error) {
		return failure(error, 'Erreur inconnue');
	}
}

/** The distinct manufacturers, sorted by character code. */
export function getLibraryManufacturers(library: UserLibrary): string[] {
	return [...new Set(library.fixtures.map((f) => f.manufacturer))].sort();
}

/** Matching key of a library path: forward slashes, lower case. */
export function normalizeLibraryPath(path: string): string {
	return path.replaceAll('\\', '/').toLowerCase();
}

/** A stable negative id for a local file: a 32-bit string hash of its path. */
export function localFixtureRid(path: string): number {
	let h = 0;
	for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) | 0;
	if (h === 0) h = 1;
	return h === -2147483648 ? h : -Math.abs(h);
}

function baseName(path: string): string {
	const last = path.split(/[/\\]/).pop() ?? '';
	const dot = last.lastIndexOf('.');
	return dot >= 0 ? last.slice(0, dot) : last;
}

function trimmedOr(value: unknown, fallback: string): string {
	return typeof value === 'string' && value.trim() ? value.trim() : fallback;
}

/** The ".gdtf" files under a folder, depth first, in the order the folder lists them. */
export async function collectGdtfFiles(folder: string): Promise<string[]> {
	const found: string[] = [];
	for (const child of await fs.readDir(folder)) {
		const childPath = await paths.join(folder, child.name);
		if (child.isDirectory) found.push(...(await collectGdtfFiles(childPath)));
		else if (child.name.toLowerCase().endsWith('.gdtf')) found.push(childPath);
	}
	return found;
}

/** Reads one GDTF file's summary; nothing when it cannot be read or parsed. */
export async function scanLocalFixture(filePath: string): Promise<ScannedFixture | null> {
	try {
		const [info, parsed] = await Promise.all([fs.stat(filePath), gdtf.parseGdtfFile(filePath)]);
		if (!parsed?.success || !parsed.data) return null;
		const summary = JSON.parse(parsed.data) as { dataVersion?: unknown; fixtureType?: Record<string, unknown> };
		const fixtureType = summary.fixtureType ?? {};
		const dmxModes = (fixtureType.dmxModes as { dmxModes?: unknown } | undefined)?.dmxModes;
		const modes = (Array.isArray(dmxModes) ? dmxModes : []).map((m: { name?: unknown; channelCount?: unknown }) => ({
			name: trimmedOr(m?.name, 'Default'),
			dmxfootprint: typeof m?.channelCount === 'number' ? m.channelCount : 0
		}));
		return {
			filePath,
			fileSize: info.size,
			fixtureName: trimmedOr(fixtureType.name, baseName(filePath)),
			manufacturer: trimmedOr(fixtureType.manufacturer, 'Unknown'),
			dataVersion: trimmedOr(summary.dataVersion, '1.2'),
			modes
		};
	} catch (error) {
		console.error('Erreur lors du scan local de la fixture:', filePath, error);
		return null;
	}
}

/**
 * The entry for a scanned file: what the file says about itself is refreshed,
 * what the share service said (rid, revision, rating, dates, ...) is kept.
 */
export function mergeScannedEntry(existing: UserLibraryEntry | undefined, scan: ScannedFixture): UserLibraryEntry {
	const has = <K extends keyof UserLibraryEntry>(key: K): boolean =>
		existing !== undefined && existing[key] !== undefined;
	const keep = <K extends keyof UserLibraryEntry>(key: K, fallback: UserLibraryEntry[K]): UserLibraryEntry[K] =>
		has(key) ? existing![key] : fallback;
	const entry: UserLibraryEntry = {
		rid: keep('rid', localFixtureRid(scan.filePath)),
		fixture: scan.fixtureName,
		manufacturer: scan.manufacturer,
		revision: keep('revision', 'Local'),
		creationDate: keep('creationDate', undefined),
		lastModified: keep('lastModified', undefined),
		uploader: keep('uploader', 'Local'),
		rating: keep('rating', '0'),
		version: keep('version', scan.dataVersion),
		creator: keep('creator', undefined),
		uuid: keep('uuid', undefined),
		filesize: scan.fileSize,
		modes: scan.modes.length > 0 ? scan.modes : keep('modes', undefined),
		filePath: scan.filePath,
		downloadedAt: keep('downloadedAt', Date.now())
	};
	for (const key of Object.keys(entry) as (keyof UserLibraryEntry)[]) if (entry[key] === undefined) delete entry[key];
	return entry;
}

/**
 * Brings the library in line with the "gdtf-files" folder: drops entries
 * whose file is gone, refreshes or adds an entry for every GDTF file found.
 */
export function syncUserLibrary(): Promise<SyncResult> {
	return serialised(() => untilWritten(synchronise, staleOutcome));
}

async function synchronise(): Promise<SyncResult> {
	const read = await readLibrary();
	const root = getDataDirectory();
	if (!root)
		return {
			success: false,
			addedCount: 0,
			removedCount: 0,
			skippedCount: 0,
			error: 'Fixture library path is not configured'
		};
	try {
		const kept: UserLibraryEntry[] = [];
		let removedCount = 0;
		for (const entry of read.library.fixtures) {
			// A file outside the data folder is refused: the library could not open it either, so it goes.
			const exists = await localData.checkFileExists(entry.filePath).then(
				(answer) => answer?.exists === true,
				() => false
			);
			if (exists) kept.push(entry);
			else removedCount++;
		}
		const keys = kept.map((e) => normalizeLibraryPath(e.filePath));
		const fixtures = [...kept];
		let addedCount = 0;
		let skippedCount = 0;
		for (const file of await collectGdtfFiles(buildDataPaths(root).gdtfFiles)) {
			const scan = await scanLocalFixture(file);
			if (!scan) {
				skippedCount++;
				continue;
			}
			const at = keys.indexOf(normalizeLibraryPath(file));
			if (at >= 0) fixtures[at] = mergeScannedEntry(kept[at], scan);
			else {
				fixtures.push(mergeScannedEntry(undefined, scan));
				addedCount++;
			}
		}
		read.library.fixtures = fixtures;
		const saved = await saveOver(read);
		return { ...saved, addedCount, removedCount, skippedCount };
	} catch (error) {
		return { ...failure(error, 'Erreur inconnue'), addedCount: 0, removedCount: 0, skippedCount: 0 };
	}
}

function counted(count: number, word: string, verb: string): string {
	return `${count} ${word}${count > 1 ? 's' : ''} ${verb}`;
}

/** How a finished synchronisation is told to the user. */
export function describeLibrarySync(result: SyncResult): { variant: 'success' | 'info' | 'error'; message: string } {
	if (!result.success) return { variant: 'error', message: `Library sync failed: ${result.error}` };
	const parts: string[] = [];
	if (result.addedCount > 0) parts.push(counted(result.addedCount, 'fixture', 'added'));
	if (result.removedCount > 0) parts.push(counted(result.removedCount, 'fixture', 'removed'));
	if (result.skippedCount > 0) parts.push(counted(result.skippedCount, 'file', 'skipped'));
	if (parts.length === 0) return { variant: 'success', message: 'Library sync complete' };
	return {
		variant: result.skippedCount > 0 ? 'info' : 'success',
		message: `Library sync complete: ${parts.join(', ')}`
	};
}
