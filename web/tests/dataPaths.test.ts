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
import { installFakeNative } from './support/fakeNative';
import { installStorage, type MemoryStorage } from './support/storage';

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
			.on('check_data_directory_structure', () => ({ success: false, error: null }))
			.on('create_data_directory_structure', () => ({
				success: false,
				error: 'Failed to create directory /d/QUARVINE_data: Permission denied (os error 13)'
			}));
		expect(await checkDataDirectoryStructure('/d')).toEqual({ success: false, error: null });
		expect(await createDataDirectoryStructure('/d')).toEqual({
			success: false,
			error: 'Failed to create directory /d/QUARVINE_data: Permission denied (os error 13)'
		});
		expect(fake.calls.map((c) => c.args)).toEqual([{ rootPath: '/d' }, { rootPath: '/d' }]);
	});

	it('turn a rejected call into a failure record', async () => {
		installFakeNative()
			.on('create_data_directory_structure', () => {
				throw 'invalid args';
			})
			.on('check_data_directory_structure', () => {
				throw new Error('bridge gone');
			});
		expect(await createDataDirectoryStructure('/d')).toEqual({ success: false, error: 'Erreur inconnue' });
		expect(await checkDataDirectoryStructure('/d')).toEqual({ success: false, error: 'bridge gone' });
	});
});

describe('checkDataReadiness', () => {
	it.each([
		['no data directory', null, true, { ready: false, error: 'Répertoire de données non configuré' }],
		['an empty data directory', '', true, { ready: false, error: 'Répertoire de données non configuré' }],
		['an incomplete structure', '/d', false, { ready: false, error: "La structure de répertoires n'existe pas" }],
		['a complete structure', '/d', true, { ready: true }]
	])('%s', async (_case, directory, complete, expected) => {
		if (directory !== null) local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: directory }));
		installFakeNative().on('check_data_directory_structure', () => ({ success: complete, error: null }));
		expect(await checkDataReadiness()).toEqual(expected);
	});
});
