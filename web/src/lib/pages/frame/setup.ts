// The start-up check of the data folder and the confirmation of the first-start dialog.
import {
	checkDataDirectoryStructure,
	createDataDirectoryStructure,
	getDataDirectory,
	isDataDirectoryConfigured
} from '$lib/common/dataPaths';
import { errorText, type Outcome } from '$lib/common/errors';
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

/**
 * Adopts a folder whose structure is complete, completes or creates it
 * otherwise, and stores the folder as the data directory on success.
 */
export async function confirmDataFolder(directory: string): Promise<Outcome> {
	if (!directory) return { success: false, error: 'Please select a directory' };
	try {
		if ((await checkDataDirectoryStructure(directory)).success) {
			storeDataDirectory(directory);
			return { success: true };
		}
		const created = await createDataDirectoryStructure(directory);
		if (created.success) {
			storeDataDirectory(directory);
			return { success: true };
		}
		return { success: false, error: created.error || 'Error creating directory structure' };
	} catch (error) {
		return { success: false, error: errorText(error, 'Unknown error') };
	}
}

/** The delay between a successful set-up and the reload of the application. */
export const SETUP_RELOAD_DELAY_MS = 1500;
