// The shows index: "shows-index.json" in the data folder's "shows" folder.
// Every operation reads the whole file and writes it back whole.
import { v4 as uuidv4 } from 'uuid';
import { fs, localData } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';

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

export interface DeleteShowResult {
	success: boolean;
	error?: string;
}

export const PROVIDER = 'QUARVINE';
export const PROVIDER_VERSION = '0.1.0';

function indexPath(): string | null {
	const root = getDataDirectory();
	return root ? `${buildDataPaths(root).shows}/shows-index.json` : null;
}

/** The entries of the index. A failed read or a text that is not JSON rejects. */
export async function loadShowsIndex(): Promise<ShowIndexEntry[]> {
	const path = indexPath();
	if (!path) return [];
	const text = await localData.readShowIndex(path);
	if (!text || !text.trim()) return [];
	const parsed: unknown = JSON.parse(text);
	const shows = parsed !== null && typeof parsed === 'object' ? (parsed as { shows?: unknown }).shows : undefined;
	return Array.isArray(shows) ? (shows as ShowIndexEntry[]) : [];
}

/** Writes the index; false (and a console line) on any failure, never rejects. */
export async function saveShowsIndex(entries: ShowIndexEntry[]): Promise<boolean> {
	try {
		const path = indexPath();
		if (!path) throw new Error('Data directory not configured');
		const content = JSON.stringify({ shows: entries, lastUpdate: Date.now() }, null, 2);
		await localData.writeShowIndex(path, content);
		return true;
	} catch (error) {
		console.error('Failed to save shows index:', error);
		return false;
	}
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

export async function addShowEntry(entry: ShowIndexEntry): Promise<boolean> {
	const shows = await loadShowsIndex();
	shows.push(entry);
	return saveShowsIndex(shows);
}

/** Replaces the entry with the same id by a copy stamped now; false when there is none. */
export async function updateShowEntry(entry: ShowIndexEntry): Promise<boolean> {
	const shows = await loadShowsIndex();
	const at = shows.findIndex((s) => s.id === entry.id);
	if (at < 0) return false;
	shows[at] = { ...entry, modified: new Date().toISOString() };
	return saveShowsIndex(shows);
}

/** Removes the show file (a missing one is fine), then the entry. */
export async function deleteShow(id: string): Promise<DeleteShowResult> {
	try {
		const shows = await loadShowsIndex();
		const entry = shows.find((s) => s.id === id);
		if (!entry) return { success: false, error: 'Show not found' };
		if (entry.jsonUrl) {
			try {
				await fs.remove(entry.jsonUrl);
			} catch {
				// Already gone, or not removable: the entry goes all the same.
			}
		}
		const saved = await saveShowsIndex(shows.filter((s) => s.id !== id));
		return saved ? { success: true } : { success: false, error: 'Failed to save changes' };
	} catch (error) {
		return { success: false, error: error instanceof Error && error.message ? error.message : 'Unknown error' };
	}
}
