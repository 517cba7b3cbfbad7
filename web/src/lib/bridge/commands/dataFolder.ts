// The shell's grant of the data folder to the page's file and asset access.
import { invoke } from '../core';

/**
 * Admits "<rootPath>/QUARVINE_data" (and nothing above it) to the file and
 * asset scopes for the rest of the run; resolves with the admitted folder.
 */
export function allowDataFolder(rootPath: string): Promise<string> {
	return invoke<string>('allow_data_folder', { rootPath });
}
