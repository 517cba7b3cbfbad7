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

/**
 * The MVR file a new show was made for. It is stored with that show's id and only that show takes it, so
 * opening any other show never imports a file meant for another.
 */
export const pendingMvrImport = {
	/** The path waiting for the show `showId`; null when none waits, or it waits for another show. */
	get(showId: string): string | null {
		let text: string | null = null;
		try {
			text = session()?.getItem(PENDING_MVR_KEY) ?? null;
		} catch {
			return null;
		}
		if (!text) return null;
		try {
			const parsed: unknown = JSON.parse(text);
			if (parsed !== null && typeof parsed === 'object') {
				const { showId: owner, path } = parsed as { showId?: unknown; path?: unknown };
				if (owner === showId && typeof path === 'string' && path !== '') return path;
			}
		} catch {
			// A bare path (or anything else) names no show: nobody takes it.
		}
		return null;
	},
	/** Null or an empty path removes the entry. */
	set(path: string | null, showId: string): void {
		if (!path) {
			pendingMvrImport.clear();
			return;
		}
		session()?.setItem(PENDING_MVR_KEY, JSON.stringify({ showId, path }));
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
