// The data folders under the data directory the user picked, and the checks
// of its structure. Nothing here holds state: every call reads storage again.
import { invoke } from '$lib/bridge';
import { allowDataFolder } from '$lib/bridge/commands/dataFolder';
import { errorText } from './errors';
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

export interface StructureResult {
	success: boolean;
	error?: string | null;
}

export interface Readiness {
	ready: boolean;
	error?: string;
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

async function structureCommand(cmd: string, root: string): Promise<StructureResult> {
	try {
		return await invoke<StructureResult>(cmd, { rootPath: root });
	} catch (error) {
		return { success: false, error: error instanceof Error ? error.message : 'Erreur inconnue' };
	}
}

export function createDataDirectoryStructure(root: string): Promise<StructureResult> {
	return structureCommand('create_data_directory_structure', root);
}

export function checkDataDirectoryStructure(root: string): Promise<StructureResult> {
	return structureCommand('check_data_directory_structure', root);
}

/** Whether downloads into the data folder can go ahead. */
export async function checkDataReadiness(): Promise<Readiness> {
	if (!isDataDirectoryConfigured()) return { ready: false, error: 'Répertoire de données non configuré' };
	const root = getDataDirectory();
	if (!root) return { ready: false, error: 'Impossible de récupérer le répertoire configuré' };
	const check = await checkDataDirectoryStructure(root);
	if (!check.success) return { ready: false, error: "La structure de répertoires n'existe pas" };
	return { ready: true };
}

/**
 * Lets the page's file access reach the data folder for this run, wherever
 * it lies: the file scopes admit only the home folder otherwise, so a data
 * folder on another drive would list its shows but refuse to open them. A
 * refusal (no structure yet) is logged; the start-up check deals with it.
 */
export async function grantDataFolder(root: string): Promise<boolean> {
	if (!root) return false;
	try {
		await allowDataFolder(root);
		return true;
	} catch (error) {
		console.error('Could not open the data folder to the page:', errorText(error, 'unknown error'));
		return false;
	}
}
