// Handing an MVR file over to the show editor, and picking one.
import { dialog } from '$lib/bridge';
import { failure, type Outcome } from '$lib/common/errors';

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

/** The chosen MVR file; `path` is null when the dialog was cancelled. */
export async function pickMvrFile(): Promise<Outcome<{ path: string | null }>> {
	try {
		const picked = await dialog.open({
			multiple: false,
			directory: false,
			filters: [{ name: 'MVR Files', extensions: ['mvr'] }]
		});
		const path = Array.isArray(picked) ? (picked[0] ?? null) : picked || null;
		return { success: true, path };
	} catch (error) {
		return failure(error, 'Unknown error');
	}
}
