import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import {
	buildDataPaths,
	checkDataDirectoryStructure,
	checkDataReadiness,
	createDataDirectoryStructure,
	getDataDirectory,
	getGdtfFilesDirectory,
	isDataDirectoryConfigured
} from '$lib/common/dataPaths';
import { installFakeNative } from '../support/fakeNative';
import { installStorage, type MemoryStorage } from '../support/storage';

let local: MemoryStorage;
beforeEach(() => ({ local } = installStorage()));
afterEach(() => setBridgeForTests(null));

describe('buildDataPaths', () => {
	it('joins the folders under the root with forward slashes', () => {
		expect(buildDataPaths('/home/ana/Light')).toEqual({
			root: '/home/ana/Light',
			quarvineData: '/home/ana/Light/QUARVINE_data',
			fixtureLibrary: '/home/ana/Light/QUARVINE_data/fixture library',
			customFixtures: '/home/ana/Light/QUARVINE_data/fixture library/custom fixtures',
			gdtfFiles: '/home/ana/Light/QUARVINE_data/fixture library/gdtf-files',
			files3d: '/home/ana/Light/QUARVINE_data/3d files',
			settings: '/home/ana/Light/QUARVINE_data/settings',
			shows: '/home/ana/Light/QUARVINE_data/shows',
			showsMVR: '/home/ana/Light/QUARVINE_data/shows/MVR',
			showsJSON: '/home/ana/Light/QUARVINE_data/shows/json',
			exports: '/home/ana/Light/QUARVINE_data/exports',
			sceneLibrary: '/home/ana/Light/QUARVINE_data/scene library'
		});
	});

	it.each([
		['C:\\Data', 'C:\\Data/QUARVINE_data/fixture library/gdtf-files'],
		['', '/QUARVINE_data/fixture library/gdtf-files'],
		[' /d/ ', ' /d/ /QUARVINE_data/fixture library/gdtf-files']
	])('keeps the root %j as stored', (root, gdtfFiles) => {
		expect(buildDataPaths(root).gdtfFiles).toBe(gdtfFiles);
	});
});

describe('the configured data directory', () => {
	it.each([
		['no settings at all', null, ''],
		['no dataDirectory key', '{"userName":"ana"}', ''],
		['an empty dataDirectory', '{"dataDirectory":""}', ''],
		['a text that is not JSON', '{"dataDirectory":"/d"', ''],
		['JSON that is no record', '["/d"]', ''],
		['JSON null', 'null', ''],
		['a dataDirectory that is no text', '{"dataDirectory":5}', ''],
		['a configured folder', '{"dataDirectory":"/d"}', '/d']
	])('%s', (_case, stored, directory) => {
		if (stored !== null) local.setItem('quarvine_settings', stored);
		expect(getDataDirectory()).toBe(directory);
		expect(isDataDirectoryConfigured()).toBe(directory !== '');
		expect(getGdtfFilesDirectory()).toBe(directory ? `${directory}/QUARVINE_data/fixture library/gdtf-files` : null);
	});
});

describe('structure commands', () => {
	it('pass the root as rootPath and hand the answer back unchanged', async () => {
		const fake = installFakeNative()
			.on('check_data_directory_structure', () => ({ success: false }))
			.on('create_data_directory_structure', () => ({
				success: false,
				error: 'Failed to create directory /d/QUARVINE_data: Permission denied (os error 13)'
			}));
		expect(await checkDataDirectoryStructure('/d')).toEqual({ success: false });
		expect(await createDataDirectoryStructure('/d')).toEqual({
			success: false,
			error: 'Failed to create directory /d/QUARVINE_data: Permission denied (os error 13)'
		});
		expect(fake.calls.map((c) => c.args)).toEqual([{ rootPath: '/d' }, { rootPath: '/d' }]);
	});

	it.each<[string, unknown, string]>([
		[
			'the native text',
			'invalid args `rootPath` for command `create_data_directory_structure`: command create_data_directory_structure missing required key rootPath',
			'invalid args `rootPath` for command `create_data_directory_structure`: command create_data_directory_structure missing required key rootPath'
		],
		["an error's message", new Error('Native bridge is not available'), 'Native bridge is not available'],
		['a fallback for a rejection without text', { code: 1 }, 'Erreur inconnue']
	])('turn a rejected call into a failure record with %s', async (_case, rejection, error) => {
		installFakeNative()
			.on('create_data_directory_structure', () => {
				throw rejection;
			})
			.on('check_data_directory_structure', () => {
				throw rejection;
			});
		expect(await createDataDirectoryStructure('/d')).toEqual({ success: false, error });
		expect(await checkDataDirectoryStructure('/d')).toEqual({ success: false, error });
	});
});

describe('checkDataReadiness', () => {
	it.each([
		['no data directory', null, true, { success: false, error: 'Répertoire de données non configuré' }],
		['an empty data directory', '', true, { success: false, error: 'Répertoire de données non configuré' }],
		['an incomplete structure', '/d', false, { success: false, error: "La structure de répertoires n'existe pas" }],
		['a complete structure', '/d', true, { success: true }]
	])('%s', async (_case, directory, complete, expected) => {
		if (directory !== null) local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: directory }));
		installFakeNative().on('check_data_directory_structure', () => ({ success: complete }));
		expect(await checkDataReadiness()).toEqual(expected);
	});
});
