// The shell's file access for the data folder.
import { nativeCommand } from './registry';

const allowDataFolderCall = nativeCommand<{ rootPath: string }, string>('allow_data_folder');
/**
 * "allow_data_folder" {rootPath}: admits "<rootPath>/QUARVINE_data", and
 * nothing above it, to the file and asset scopes for the rest of the run;
 * resolves with the admitted folder, rejects when it is no data folder.
 */
export function allowDataFolder(rootPath: string): Promise<string> {
	return allowDataFolderCall({ rootPath });
}
