// The application's preferences record in local storage.

export const SETTINGS_KEY = 'quarvine_settings';
/** Prefix of the keys under which a settings text that could not be read is kept. */
export const UNREADABLE_SETTINGS_PREFIX = 'quarvine_settings_unreadable_';

export interface AppSettings {
	userName?: string;
	userEmail?: string;
	dataDirectory?: string;
	connectGdtf?: boolean;
	gdtfName?: string;
	[key: string]: unknown;
}

function storage(): Storage | null {
	try {
		return globalThis.localStorage ?? null;
	} catch {
		return null;
	}
}

function parseRecord(text: string): AppSettings | null {
	try {
		const value: unknown = JSON.parse(text);
		return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as AppSettings) : null;
	} catch {
		return null;
	}
}

/**
 * The stored record, or null when there is none, storage cannot be read, or
 * the text is not a JSON object (such a text counts as no settings at all).
 */
export function readSettings(): AppSettings | null {
	let text: string | null = null;
	try {
		text = storage()?.getItem(SETTINGS_KEY) ?? null;
	} catch {
		return null;
	}
	return text === null ? null : parseRecord(text);
}

/**
 * Sets `dataDirectory` and keeps every other key. A stored text that is not a
 * JSON object would otherwise block this write for good (and with it the
 * first-start dialog would return at every start), so it is moved aside
 * under its own key and a fresh record is started.
 */
export function storeDataDirectory(directory: string): void {
	try {
		const store = storage();
		if (!store) throw new Error('Local storage is not available');
		const text = store.getItem(SETTINGS_KEY);
		let record: AppSettings = {};
		if (text !== null) {
			const parsed = parseRecord(text);
			if (parsed) record = parsed;
			else store.setItem(UNREADABLE_SETTINGS_PREFIX + Date.now(), text);
		}
		record.dataDirectory = directory;
		store.setItem(SETTINGS_KEY, JSON.stringify(record));
	} catch (error) {
		console.error('Error saving settings:', error);
	}
}
