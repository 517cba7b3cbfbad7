// The data folders under the data directory the user picked, and the checks
// of its structure. Nothing here holds state: every call reads storage again.
import { gdtf, shell, type DataDirResult } from '$lib/bridge';
import { errorText, failure, type Outcome } from './errors';
import { readSettings } from './settings';

export interface DataPaths {
	root: string;
	quarvineData: string;
	fixtureLibrary: string;
	customFixtures: string;
	gdtfFiles: string;
	files3d: string;
	settings: string;
	shows: string;
	showsMVR: string;
	showsJSON: string;
	exports: string;
	sceneLibrary: string;
}

/** The root is taken as stored: separators are neither trimmed nor normalised. */
export function buildDataPaths(root: string): DataPaths {
	const quarvineData = `${root}/QUARVINE_data`;
	return {
		root,
		quarvineData,
		fixtureLibrary: `${quarvineData}/fixture library`,
		customFixtures: `${quarvineData}/fixture library/custom fixtures`,
		gdtfFiles: `${quarvineData}/fixture library/gdtf-files`,
		files3d: `${quarvineData}/3d files`,
		settings: `${quarvineData}/settings`,
		shows: `${quarvineData}/shows`,
		showsMVR: `${quarvineData}/shows/MVR`,
		showsJSON: `${quarvineData}/shows/json`,
		exports: `${quarvineData}/exports`,
		sceneLibrary: `${quarvineData}/scene library`
	};
}

export function getDataDirectory(): string {
	const value = readSettings()?.dataDirectory;
	return typeof value === 'string' ? value : '';
}

export function isDataDirectoryConfigured(): boolean {
	return getDataDirectory() !== '';
}

export function getGdtfFilesDirectory(): string | null {
	const root = getDataDirectory();
	return root ? buildDataPaths(root).gdtfFiles : null;
}

/** The command's answer as it came; a rejection becomes a failure that keeps the rejection's text. */
async function structureCommand(command: (rootPath: string) => Promise<DataDirResult>, root: string): Promise<Outcome> {
	try {
		return await command(root);
	} catch (error) {
		return failure(error, 'Erreur inconnue');
	}
}

export function createDataDirectoryStructure(root: string): Promise<Outcome> {
	return structureCommand(gdtf.createDataDirectoryStructure, root);
}

export function checkDataDirectoryStructure(root: string): Promise<Outcome> {
	return structureCommand(gdtf.checkDataDirectoryStructure, root);
}

/** Whether downloads into the data folder can go ahead. */
export async function checkDataReadiness(): Promise<Outcome> {
	if (!isDataDirectoryConfigured()) return { success: false, error: 'Répertoire de données non configuré' };
	const root = getDataDirectory();
	if (!root) return { success: false, error: 'Impossible de récupérer le répertoire configuré' };
	const check = await checkDataDirectoryStructure(root);
	if (!check.success) return { success: false, error: "La structure de répertoires n'existe pas" };
	return { success: true };
}

/**
 * Lets the page's file access reach the data folder for this run, wherever
 * it lies: the file scopes admit only the home folder otherwise, so a data
 * folder on another drive would list its shows but refuse to open them. A
 * refusal (no structure yet) is logged; the start-up check deals with it.
 */
export async function grantDataFolder(root: string): Promise<Outcome> {
	if (!root) return { success: false, error: 'No data directory' };
	try {
		await shell.allowDataFolder(root);
		return { success: true };
	} catch (error) {
		console.error('Could not open the data folder to the page:', errorText(error, 'unknown error'));
		return failure(error, 'unknown error');
	}
}
