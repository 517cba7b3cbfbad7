// The shows index: "shows-index.json" in the data folder's "shows" folder.
// Every operation reads the whole file and writes it back whole; none throws.
import { v4 as uuidv4 } from 'uuid';
import { fs, localData } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { failure, failureText, type Outcome } from '$lib/common/errors';
import { basisOf, isStaleWrite, untilWritten } from './sharedFiles';

export interface MvrVersion {
	verMajor: number;
	verMinor: number;
	provider: string;
	providerVersion: string;
}

export interface ShowIndexEntry {
	id: string;
	name: string;
	description: string;
	created: string;
	modified: string;
	/** Path of the show file; "" until the first save. */
	jsonUrl: string;
	provider: string;
	providerVersion: string;
	mvr?: MvrVersion;
}

export const PROVIDER = 'QUARVINE';
export const PROVIDER_VERSION = '0.1.0';

function indexPath(): string | null {
	const root = getDataDirectory();
	return root ? `${buildDataPaths(root).shows}/shows-index.json` : null;
}

/**
 * Whether an entry's show file lies in the data folder's "shows" folder: an absolute path below it, without
 * "." or ".." parts, naming a ".json" file other than the index. The index is outside input, so an entry
 * pointing anywhere else is damaged and the page neither opens, saves nor deletes through it; the file
 * plugin's scope (the data folder), which resolves links, holds the rest.
 */
export function isShowFileInShowsFolder(jsonUrl: string): boolean {
	const root = getDataDirectory();
	if (!root || typeof jsonUrl !== 'string') return false;
	const shows = buildDataPaths(root).shows;
	if (!jsonUrl.startsWith(`${shows}/`) || !jsonUrl.endsWith('.json')) return false;
	const parts = jsonUrl.slice(shows.length + 1).split('/');
	if (parts.some((p) => p === '' || p === '.' || p === '..' || p.includes('\0'))) return false;
	return !(parts.length === 1 && parts[0] === 'shows-index.json');
}

/** An entry whose show file is set but lies outside the shows folder. */
export function isDamagedEntry(entry: ShowIndexEntry): boolean {
	return entry.jsonUrl !== '' && !isShowFileInShowsFolder(entry.jsonUrl);
}

type IndexRead = Outcome<{ shows: ShowIndexEntry[]; basis?: string }>;

async function readIndex(): Promise<IndexRead> {
	const path = indexPath();
	if (!path) return { success: true, shows: [] };
	try {
		const text = await localData.readShowIndex(path);
		const basis = await basisOf(text);
		if (!text || !text.trim()) return { success: true, shows: [], basis };
		const parsed: unknown = JSON.parse(text);
		const shows = parsed !== null && typeof parsed === 'object' ? (parsed as { shows?: unknown }).shows : undefined;
		return { success: true, shows: Array.isArray(shows) ? (shows as ShowIndexEntry[]) : [], basis };
	} catch (error) {
		return failure(error, 'Unknown error');
	}
}

/**
 * The entries of the index: none without a data directory or without a
 * `shows` list. A failed read or a text that is not JSON is a failure, so
 * that nothing writes over an index that could not be read.
 */
export async function loadShowsIndex(): Promise<Outcome<{ shows: ShowIndexEntry[] }>> {
	const read = await readIndex();
	return read.success ? { success: true, shows: read.shows } : read;
}

/**
 * Writes the index; a failure is also written to the console. With `basis`, only while the file still
 * holds the text that basis was made of.
 */
export async function saveShowsIndex(entries: ShowIndexEntry[], basis?: string): Promise<Outcome> {
	try {
		const path = indexPath();
		if (!path) throw new Error('Data directory not configured');
		const content = JSON.stringify({ shows: entries, lastUpdate: Date.now() }, null, 2);
		await localData.writeShowIndex(path, content, basis);
		return { success: true };
	} catch (error) {
		if (!isStaleWrite(error)) console.error('Failed to save shows index:', error);
		return failure(error, 'Unknown error');
	}
}

/**
 * Reads the index, changes its list and writes it back, made again on a fresh read while another
 * window wrote the index in between. `change` answers the new list, or a failure that ends it.
 */
async function changeIndex(change: (shows: ShowIndexEntry[]) => ShowIndexEntry[] | Outcome): Promise<Outcome> {
	if (!indexPath()) return { success: false, error: 'Data directory not configured' };
	return untilWritten(
		async (): Promise<Outcome> => {
			const read = await readIndex();
			if (!read.success) return read;
			const next = change([...read.shows]);
			if (!Array.isArray(next)) return next;
			return saveShowsIndex(next, read.basis);
		},
		(result) => !result.success && isStaleWrite(result.error)
	);
}

/** A new entry; nothing is stored. */
export async function createShowEntry(name: string, description: string): Promise<ShowIndexEntry> {
	const now = new Date().toISOString();
	return {
		id: uuidv4(),
		name,
		description,
		created: now,
		modified: now,
		jsonUrl: '',
		provider: PROVIDER,
		providerVersion: PROVIDER_VERSION,
		mvr: { verMajor: 1, verMinor: 6, provider: PROVIDER, providerVersion: PROVIDER_VERSION }
	};
}

/** A copy under a new id, never saved and without a show file. */
export function duplicateShowEntry(entry: ShowIndexEntry, name: string, description: string): ShowIndexEntry {
	const now = new Date().toISOString();
	return { ...entry, id: uuidv4(), name, description, created: now, modified: now, jsonUrl: '' };
}

/** Reads the index again, appends the entry and saves. */
export function addShowEntry(entry: ShowIndexEntry): Promise<Outcome> {
	return changeIndex((shows) => [...shows, entry]);
}

/** Replaces the entry with the same id by a copy stamped now; "Show not found" when there is none. */
export function updateShowEntry(entry: ShowIndexEntry): Promise<Outcome> {
	return changeIndex((shows) => {
		const at = shows.findIndex((s) => s.id === entry.id);
		if (at < 0) return { success: false, error: 'Show not found' };
		shows[at] = { ...entry, modified: new Date().toISOString() };
		return shows;
	});
}

/** Lays the changes over the stored entry with this id and stamps it now; "Show not found" when there is none. */
export function changeShowEntry(id: string, changes: Partial<ShowIndexEntry>): Promise<Outcome> {
	return changeIndex((shows) => {
		const at = shows.findIndex((s) => s.id === id);
		if (at < 0) return { success: false, error: 'Show not found' };
		shows[at] = { ...shows[at]!, ...changes, id, modified: new Date().toISOString() };
		return shows;
	});
}

/** Removes the show file (a missing one is fine), then the entry. */
export async function deleteShow(id: string): Promise<Outcome> {
	const read = await loadShowsIndex();
	if (!read.success) return read;
	const entry = read.shows.find((s) => s.id === id);
	if (!entry) return { success: false, error: 'Show not found' };
	// A damaged entry's path names someone else's file: only the entry goes.
	if (entry.jsonUrl && isShowFileInShowsFolder(entry.jsonUrl)) {
		try {
			await fs.remove(entry.jsonUrl);
		} catch {
			// Already gone, or not removable: the entry goes all the same.
		}
	}
	const saved = await changeIndex((shows) => shows.filter((s) => s.id !== id));
	return saved.success ? saved : { success: false, error: failureText('Failed to save changes', saved.error) };
}
