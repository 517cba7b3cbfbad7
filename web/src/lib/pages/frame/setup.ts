// The start-up check of the data folder and the confirmation of the first-start dialog.
import {
	checkDataDirectoryStructure,
	createDataDirectoryStructure,
	getDataDirectory,
	isDataDirectoryConfigured
} from '$lib/common/dataPaths';
import { storeDataDirectory } from '$lib/common/settings';

/**
 * Opens the setup dialog when no data directory is configured (at once) or
 * when the configured one lacks its structure (after the check).
 */
export async function runDataFolderCheck(openDialog: () => void): Promise<void> {
	if (!isDataDirectoryConfigured()) {
		openDialog();
		return;
	}
	const root = getDataDirectory();
	if (root && !(await checkDataDirectoryStructure(root)).success) openDialog();
}

export type ConfirmResult = { ok: true } | { ok: false; error: string };

/**
 * Adopts a folder whose structure is complete, completes or creates it
 * otherwise, and stores the folder as the data directory on success.
 */
export async function confirmDataFolder(directory: string): Promise<ConfirmResult> {
	if (!directory) return { ok: false, error: 'Please select a directory' };
	try {
		if ((await checkDataDirectoryStructure(directory)).success) {
			storeDataDirectory(directory);
			return { ok: true };
		}
		const created = await createDataDirectoryStructure(directory);
		if (created.success) {
			storeDataDirectory(directory);
			return { ok: true };
		}
		return { ok: false, error: created.error || 'Error creating directory structure' };
	} catch (error) {
		return { ok: false, error: error instanceof Error && error.message ? error.message : 'Unknown error' };
	}
}

/** The delay between a successful set-up and the reload of the application. */
export const SETUP_RELOAD_DELAY_MS = 1500;
