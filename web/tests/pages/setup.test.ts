import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { confirmDataFolder, runDataFolderCheck } from '$lib/pages/frame/setup';
import { isDataDirectoryConfigured } from '$lib/common/dataPaths';
import { readSettings, storeDataDirectory } from '$lib/common/settings';
import { installFakeNative } from '../support/fakeNative';
import { installStorage, type MemoryStorage } from '../support/storage';

let local: MemoryStorage;
beforeEach(() => ({ local } = installStorage()));
afterEach(() => setBridgeForTests(null));

describe('storeDataDirectory', () => {
	it('sets the data directory and keeps every other key', () => {
		local.setItem('quarvine_settings', JSON.stringify({ gdtfName: 'ana', connectGdtf: true, dataDirectory: '/old' }));
		storeDataDirectory('/new');
		expect(readSettings()).toEqual({ gdtfName: 'ana', connectGdtf: true, dataDirectory: '/new' });
	});

	it.each(['{"gdtfName": "ana"', '[1, 2]', 'null'])(
		'moves an unreadable settings text %j aside instead of locking the user out',
		(stored) => {
			local.setItem('quarvine_settings', stored);
			expect(isDataDirectoryConfigured()).toBe(false);
			storeDataDirectory('/d');
			expect(isDataDirectoryConfigured()).toBe(true);
			expect(readSettings()).toEqual({ dataDirectory: '/d' });
			const aside = local.keys().filter((k) => k.startsWith('quarvine_settings_unreadable_'));
			expect(aside.map((k) => local.getItem(k))).toEqual([stored]);
		}
	);
});

describe('runDataFolderCheck', () => {
	it('opens the dialog at once when nothing is configured, without asking the native side', async () => {
		const fake = installFakeNative();
		const open = vi.fn();
		const running = runDataFolderCheck(open);
		expect(open).toHaveBeenCalledTimes(1);
		await running;
		expect(fake.calls).toEqual([]);
	});

	it.each([
		[false, 1],
		[true, 0]
	])('with a configured folder whose structure check answers %s opens it %i times', async (complete, times) => {
		local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: '/d' }));
		installFakeNative().on('check_data_directory_structure', () => ({ success: complete }));
		const open = vi.fn();
		await runDataFolderCheck(open);
		expect(open).toHaveBeenCalledTimes(times);
	});
});

describe('confirmDataFolder', () => {
	it('adopts a complete folder without creating anything', async () => {
		const fake = installFakeNative().on('check_data_directory_structure', () => ({ success: true }));
		expect(await confirmDataFolder('/d')).toEqual({ success: true });
		expect(fake.calls.map((c) => c.cmd)).toEqual(['check_data_directory_structure']);
		expect(readSettings()).toEqual({ dataDirectory: '/d' });
	});

	it('creates the structure of an incomplete folder and stores it', async () => {
		const fake = installFakeNative()
			.on('check_data_directory_structure', () => ({ success: false }))
			.on('create_data_directory_structure', () => ({ success: true }));
		expect(await confirmDataFolder('D:\\Light')).toEqual({ success: true });
		expect(fake.calls.map((c) => [c.cmd, c.args.rootPath])).toEqual([
			['check_data_directory_structure', 'D:\\Light'],
			['create_data_directory_structure', 'D:\\Light']
		]);
		expect(readSettings()).toEqual({ dataDirectory: 'D:\\Light' });
	});

	it.each([
		['no folder picked', '', null, 'Please select a directory'],
		[
			'a creation failure',
			'/ro',
			'Failed to create directory /ro/QUARVINE_data: Permission denied (os error 13)',
			null
		],
		['a failure without text', '/ro', null, 'Error creating directory structure']
	])('reports %s and stores nothing', async (_case, folder, nativeError, expected) => {
		installFakeNative()
			.on('check_data_directory_structure', () => ({ success: false }))
			.on('create_data_directory_structure', () =>
				nativeError ? { success: false, error: nativeError } : { success: false }
			);
		expect(await confirmDataFolder(folder)).toEqual({ success: false, error: expected ?? nativeError });
		expect(readSettings()).toBeNull();
	});
});
