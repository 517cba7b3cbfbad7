import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import {
	loadSceneLibrary,
	removeCameraTemplate,
	saveCameraTemplate,
	saveLayerTemplate,
	saveTrussTemplate,
	type CameraTemplate
} from '$lib/model/sceneLibrary';
import { installDiskNative, type DiskNative } from '../support/diskNative';
import { installStorage, setDataDirectory, type MemoryStorage } from '../support/storage';

let disk: DiskNative;
let local: MemoryStorage;
let file: string;

const camera = (name: string, zoom = 1): CameraTemplate => ({
	name,
	cameras: [
		{
			name: 'FOH',
			position: { x: 0, y: 2, z: 9 },
			target: { x: 0, y: 0, z: 0 },
			zoom,
			projection: 'perspective',
			renderMode: 'solid'
		}
	]
});

beforeEach(() => {
	({ local } = installStorage());
	disk = installDiskNative();
	setDataDirectory(local, disk.root);
	file = join(disk.root, 'QUARVINE_data', 'scene library', 'scene-library-index.json');
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	disk.cleanup();
	vi.restoreAllMocks();
});

describe('scene library file', () => {
	it('is created at the first save with its six keys in order, two-space JSON; an extra key is dropped', async () => {
		expect(existsSync(file)).toBe(false);
		expect(await saveTrussTemplate({ name: 'Truss_A', userData: { quarvine: { length: 4 } } })).toEqual({
			success: true
		});
		const text = readFileSync(file, 'utf8');
		const parsed = JSON.parse(text);
		expect(Object.keys(parsed)).toEqual([
			'trusses',
			'sceneObjects',
			'cameraTemplates',
			'layerTemplates',
			'tableSetupTemplates',
			'lastUpdate'
		]);
		expect(text).toBe(JSON.stringify(parsed, null, 2));
		expect(parsed.lastUpdate).toBeGreaterThan(0);

		writeFileSync(file, JSON.stringify({ ...parsed, extra: 1, sceneObjects: undefined }));
		expect((await loadSceneLibrary()).sceneObjects).toEqual([]);
		await saveLayerTemplate({ name: 'L', layers: [{ name: 'a', color: '#888', locked: false }] });
		expect(Object.keys(JSON.parse(readFileSync(file, 'utf8')))).not.toContain('extra');
	});

	it('replaces a template of the same name where it stands; a name differing in case is another', async () => {
		await saveCameraTemplate(camera('FOH', 1));
		await saveCameraTemplate(camera('Side'));
		await saveCameraTemplate(camera('FOH', 2));
		await saveCameraTemplate(camera('foh'));
		const names = (await loadSceneLibrary()).cameraTemplates.map((t) => [t.name, t.cameras[0]!.zoom]);
		expect(names).toEqual([
			['FOH', 2],
			['Side', 1],
			['foh', 1]
		]);
		expect(await removeCameraTemplate('absent')).toEqual({ success: true });
	});

	it('keeps both of two templates saved at once', async () => {
		const results = await Promise.all([
			saveTrussTemplate({ name: 'A', userData: {} }),
			saveCameraTemplate(camera('B')),
			saveTrussTemplate({ name: 'C', userData: {} })
		]);
		expect(results.every((r) => r.success)).toBe(true);
		const library = await loadSceneLibrary();
		expect(library.trusses.map((t) => t.name)).toEqual(['A', 'C']);
		expect(library.cameraTemplates.map((t) => t.name)).toEqual(['B']);
	});

	it.each([
		['not JSON', '{"trusses": [ {"name": "Kept"', []],
		['not a library', '[1, 2, 3]', []],
		['not UTF-8', Buffer.from([0x7b, 0xff, 0x7d]), []],
		// Read for what it holds, but a write would drop what is not a named template.
		['a library with a list that is not a list', '{"trusses": [{"name": "A"}], "sceneObjects": {"name": "B"}}', ['A']],
		['a library with an unnamed template', '{"trusses": [{"name": "A"}, {"userData": {}}]}', ['A']]
	])('never overwrites a file that is %s, and says why', async (_case, content, listed) => {
		mkdirSync(join(file, '..'), { recursive: true });
		writeFileSync(file, content);
		const before = readFileSync(file);
		expect((await loadSceneLibrary()).trusses.map((t) => t.name)).toEqual(listed);
		const result = await saveTrussTemplate({ name: 'New', userData: {} });
		expect(result.success).toBe(false);
		expect(result.error).toMatch(/^The scene library file cannot be read \(.+\); it was left unchanged$/);
		expect(await removeCameraTemplate('x')).toMatchObject({ success: false });
		expect(readFileSync(file).equals(before)).toBe(true);
	});

	it('without a data folder reads empty and refuses writes', async () => {
		setDataDirectory(local, '');
		expect((await loadSceneLibrary()).trusses).toEqual([]);
		expect(await saveTrussTemplate({ name: 'A', userData: {} })).toEqual({
			success: false,
			error: 'Scene library path is not configured'
		});
	});
});
