// Handing an MVR file over to the show editor, and picking one.
import { dialog } from '$lib/bridge';

export const PENDING_MVR_KEY = 'quarvine:pendingMvrPath';

function session(): Storage | null {
	try {
		return globalThis.sessionStorage ?? null;
	} catch {
		return null;
	}
}

export const pendingMvrImport = {
	get(): string | null {
		try {
			return session()?.getItem(PENDING_MVR_KEY) ?? null;
		} catch {
			return null;
		}
	},
	/** Null or an empty text removes the key. */
	set(path: string | null): void {
		if (!path) {
			pendingMvrImport.clear();
			return;
		}
		session()?.setItem(PENDING_MVR_KEY, path);
	},
	clear(): void {
		try {
			session()?.removeItem(PENDING_MVR_KEY);
		} catch {
			// Nothing stored then.
		}
	}
};

/** The chosen MVR file, or null when the dialog was cancelled. */
export async function pickMvrFile(): Promise<string | null> {
	const picked = await dialog.open({
		multiple: false,
		directory: false,
		filters: [{ name: 'MVR Files', extensions: ['mvr'] }]
	});
	if (Array.isArray(picked)) return picked[0] ?? null;
	return picked || null;
}
