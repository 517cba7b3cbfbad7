// The application's preferences record in local storage.

export const SETTINGS_KEY = 'quarvine_settings';
/** Prefix of the keys under which a settings text that could not be read is kept. */
export const UNREADABLE_SETTINGS_PREFIX = 'quarvine_settings_unreadable_';

/**
 * The record under `quarvine_settings`. The share password (`gdtfPassword`)
 * is never part of it: it lives in the desktop's credential store.
 */
export interface AppSettings {
	userName?: string;
	userEmail?: string;
	dataDirectory?: string;
	connectGdtf?: boolean;
	gdtfName?: string;
	[key: string]: unknown;
}

/** The form's defaults, used whole when nothing readable is stored. */
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
	userName: '',
	userEmail: '',
	dataDirectory: '',
	connectGdtf: false,
	gdtfName: ''
});

/** The password's key in the settings form; it is stripped before anything is stored. */
export const PASSWORD_KEY = 'gdtfPassword';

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
 * The record the settings form starts from: the stored record as it is (a key
 * it lacks stays absent), or the defaults when nothing is stored or the text
 * cannot be read (logged, since saving will then replace it).
 */
export function loadSettingsRecord(): AppSettings {
	let text: string | null = null;
	try {
		text = storage()?.getItem(SETTINGS_KEY) ?? null;
	} catch (error) {
		console.error('Error loading settings from localStorage:', error);
		return { ...DEFAULT_SETTINGS };
	}
	if (text === null) return { ...DEFAULT_SETTINGS };
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch (error) {
		console.error('Error loading settings from localStorage:', error);
		return { ...DEFAULT_SETTINGS };
	}
	if (value === null || typeof value !== 'object' || Array.isArray(value)) {
		console.error('Error loading settings from localStorage:', new Error('the stored settings are not a JSON object'));
		return { ...DEFAULT_SETTINGS };
	}
	const record = { ...(value as AppSettings) };
	delete record[PASSWORD_KEY];
	return record;
}

/**
 * Writes the whole record, without the password. A stored text that is not a
 * JSON object is moved aside first, as `storeDataDirectory` does. Throws when
 * storage cannot be written, so that the caller can say so.
 */
export function writeSettingsRecord(record: AppSettings): void {
	const store = storage();
	if (!store) throw new Error('Local storage is not available');
	const text = store.getItem(SETTINGS_KEY);
	if (text !== null && !parseRecord(text)) store.setItem(UNREADABLE_SETTINGS_PREFIX + Date.now(), text);
	const clean = { ...record };
	delete clean[PASSWORD_KEY];
	store.setItem(SETTINGS_KEY, JSON.stringify(clean));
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
