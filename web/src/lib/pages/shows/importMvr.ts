import { failureText } from '$lib/common/errors';
import { toastStore } from '$lib/common/toast.svelte';
import { pendingMvrImport, pickMvrFile } from '$lib/model/mvrFiles';
import { createShowsStore, type ShowsStore } from './showsStore.svelte';

/** The show name for an MVR file: its file name without a final ".mvr". */
export function showNameFromMvrPath(path: string): string {
	const name = path.replaceAll('\\', '/').split('/').pop() ?? '';
	const bare = name.replace(/\.mvr$/i, '');
	return bare || 'Imported Show';
}

/**
 * Picks an MVR file, creates a show named after it and opens the editor,
 * which finds the file pending and imports it.
 */
export async function importMvrAsNewShow(store: ShowsStore = createShowsStore()): Promise<void> {
	const pick = await pickMvrFile();
	if (!pick.success) {
		toastStore.error(failureText('Import failed', pick.error));
		return;
	}
	const picked = pick.path;
	if (!picked) return;
	await store.createAndNavigate(showNameFromMvrPath(picked), 'Imported from MVR', () => pendingMvrImport.set(picked));
}
