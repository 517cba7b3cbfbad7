// The typed command wrappers against the native command table: every native
// command has one wrapper, and every wrapper's arguments are read by the real
// dispatcher (a wrong key would come back as an argument error).
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
	gdtf,
	localData,
	mvr,
	setBridgeForTests,
	share,
	wrappedCommandNames,
	type MvrImportProgress
} from '$lib/bridge';
import {
	listNativeCommands,
	NATIVE_TEST_TIMEOUT_MS,
	nativeToolMissing,
	ToolNative,
	type Settled
} from './support/nativeTool';

// The share client keeps only replies that are ZIP archives: the smallest one, an empty archive.
const EMPTY_ZIP = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]);

describe('the command wrappers and the native table', () => {
	it(
		'have one wrapper for each native command, and no wrapper for a command that does not exist',
		{ timeout: NATIVE_TEST_TIMEOUT_MS },
		(ctx) => {
			const listed = listNativeCommands();
			if ('skip' in listed) return ctx.skip(listed.skip);
			const wrapped = wrappedCommandNames();
			expect({
				withoutWrapper: listed.names.filter((n) => !wrapped.includes(n)),
				notNative: wrapped.filter((n) => !listed.names.includes(n)),
				wrappedTwice: wrapped.filter((n, i) => wrapped.indexOf(n) !== i)
			}).toEqual({ withoutWrapper: [], notNative: [], wrappedTwice: [] });
		}
	);
});

// A stand-in share service on loopback that records what it was sent.
interface Seen {
	method: string;
	url: string;
	body: string;
}

describe.skipIf(nativeToolMissing() !== null)(
	'each wrapper through the real native dispatcher',
	{ timeout: NATIVE_TEST_TIMEOUT_MS },
	() => {
		const dir = nativeToolMissing() === null ? mkdtempSync(join(tmpdir(), 'quarvine-commands-')) : '';
		let server: http.Server;
		const seen: Seen[] = [];

		beforeAll(async () => {
			server = http.createServer((req, res) => {
				let body = '';
				req.on('data', (d) => (body += d));
				req.on('end', () => {
					seen.push({ method: req.method ?? '', url: req.url ?? '', body });
					const path = (req.url ?? '').split('?')[0];
					if (path === '/apis/public/login.php') {
						res.setHeader('content-type', 'application/json');
						res.end('{"result":true,"notice":"Welcome"}');
					} else if (path === '/apis/public/getList.php') {
						res.setHeader('content-type', 'application/json');
						res.end(
							'{"result":true,"timestamp":1700000000,"list":[{"rid":7,"fixture":"Spot","manufacturer":"Maker","revision":"1","uploader":"Manuf.","rating":"4","version":"1.2"}]}'
						);
					} else if (path === '/apis/public/downloadFile.php') {
						res.setHeader('content-type', 'application/octet-stream');
						res.end(EMPTY_ZIP);
					} else {
						res.statusCode = 404;
						res.end();
					}
				});
			});
			await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
			const { port } = server.address() as AddressInfo;
			setBridgeForTests(new ToolNative({ cwd: dir, env: { QUARVINE_SHARE_BASE_URL: `http://127.0.0.1:${port}` } }));
		});
		afterAll(async () => {
			setBridgeForTests(null);
			await new Promise((r) => server.close(r));
			rmSync(dir, { recursive: true, force: true });
		});

		const settle = (p: Promise<unknown>): Promise<Settled> =>
			p.then(
				(ok) => ({ ok: ok ?? null }),
				(err: unknown) => ({ err })
			);
		const at = (...parts: string[]) => join(dir, ...parts);
		const progress: MvrImportProgress[] = [];

		// Run in order: later cases read what earlier ones wrote.
		it.each<[string, () => Promise<unknown>, unknown]>([
			['greet', () => localData.greet('Ada'), { ok: expect.stringContaining('Ada') }],
			[
				'read_show_index',
				() => localData.readShowIndex(at('no', 'shows-index.json')),
				{ ok: '{"shows":[],"lastUpdate":0}' }
			],
			[
				'write_show_index',
				() => localData.writeShowIndex(at('shows', 'shows-index.json'), '{"shows":[]}'),
				{ ok: null }
			],
			['check_file_exists', () => localData.checkFileExists(at('shows', 'shows-index.json')), { ok: { exists: true } }],
			[
				'open_external_url',
				() => localData.openExternalUrl('file:///etc/hostname'),
				{ err: expect.stringMatching(/^Failed to open URL: /) }
			],
			[
				'read_user_library',
				() => localData.readUserLibrary(at('QUARVINE_data', 'scene library', 'index.json')),
				{ ok: { content: null, success: true } }
			],
			[
				'write_user_library',
				() => localData.writeUserLibrary(at('QUARVINE_data', 'scene library', 'index.json'), '{}'),
				{ ok: { success: true } }
			],
			[
				'write_settings_file',
				() => localData.writeSettingsFile(at('QUARVINE_data', 'settings', 'a.json'), '{"k":1}'),
				{ ok: { success: true } }
			],
			[
				'read_settings_file',
				() => localData.readSettingsFile(at('QUARVINE_data', 'settings', 'a.json')),
				{ ok: { content: '{"k":1}', success: true } }
			],
			[
				'write_cached_mesh',
				() =>
					localData.writeCachedMesh(
						dir,
						at('QUARVINE_data', 'scene library', 'index.json'),
						'key',
						new Uint8Array([0, 7, 255])
					),
				{ ok: { success: true } }
			],
			[
				'read_cached_mesh',
				() => localData.readCachedMesh(dir, at('QUARVINE_data', 'scene library', 'index.json'), 'key'),
				{ ok: { hit: true, data: [0, 7, 255] } }
			],
			[
				'copy_3d_asset',
				() => {
					writeFileSync(at('model.GLB'), 'glb');
					return localData.copy3dAsset(at('model.GLB'), at('data'));
				},
				{ ok: { success: true, relative_path: expect.stringMatching(/^model_\d+\.GLB$/) } }
			],
			['select_directory', () => localData.selectDirectory(), { ok: null }],
			[
				'parse_gdtf_file',
				() => gdtf.parseGdtfFile(at('none.gdtf')),
				{ err: expect.stringMatching(/^Failed to open GDTF file: /) }
			],
			[
				'read_gdtf_file',
				() => gdtf.readGdtfFile(at('none.gdtf'), 'description.xml'),
				{ err: expect.stringMatching(/^Failed to open GDTF file: /) }
			],
			['read_primitive_model', () => gdtf.readPrimitiveModel('../x'), { err: 'Invalid primitive model name: ../x' }],
			[
				'extract_gdtf_resources',
				() => gdtf.extractGdtfResources(at('none.gdtf')),
				{ err: expect.stringMatching(/^Failed to open GDTF file: /) }
			],
			[
				'resolve_gdtf_specs',
				() => {
					mkdirSync(at('lib'), { recursive: true });
					writeFileSync(at('lib', 'Spot.gdtf'), '');
					return gdtf.resolveGdtfSpecs(at('lib'), ['Spot.gdtf', 'Other.gdtf']);
				},
				{ ok: { 'Spot.gdtf': at('lib', 'Spot.gdtf') } }
			],
			[
				'check_data_directory_structure',
				() => gdtf.checkDataDirectoryStructure(at('root')),
				{ ok: { success: false } }
			],
			[
				'create_data_directory_structure',
				() => gdtf.createDataDirectoryStructure(at('root')),
				{ ok: { success: true } }
			],
			[
				'import_mvr',
				() => mvr.importMvr(at('none.mvr'), { mvrOutputDir: at('mvr'), onProgress: (p) => progress.push(p) }),
				{ ok: expect.objectContaining({ success: false, error: expect.stringMatching(/^Cannot read file: /) }) }
			],
			[
				'export_mvr',
				() =>
					mvr.exportMvr({ name: 'S', objects: [] }, at('out.mvr'), [
						{ archiveName: 'Spot.gdtf', sourcePath: at('none.gdtf') }
					]),
				{ ok: { success: true, filePath: at('out.mvr'), missingGdtf: ['Spot.gdtf'], skippedTypes: [], error: null } }
			],
			['gdtf_login', () => share.gdtfLogin('ana', 'secret'), { ok: { result: true, notice: 'Welcome' } }],
			[
				'gdtf_get_list',
				() => share.gdtfGetList(),
				{ ok: expect.objectContaining({ result: true, list: [expect.objectContaining({ rid: 7, modes: null })] }) }
			],
			[
				'gdtf_download_file',
				() => share.gdtfDownloadFile(7, at('f.gdtf')),
				{ ok: { result: true, filePath: at('f.gdtf') } }
			],
			['gdtf_logout', () => share.gdtfLogout(), { ok: null }],
			[
				'test_gdtf_connection',
				() => share.testGdtfConnection('ana@x.org', 'pw'),
				{ ok: { result: true, notice: 'Welcome' } }
			]
		])('%s', async (_name, call, expected) => {
			expect(await settle(call())).toEqual(expected);
		});

		it('wrote what the calls sent, and sent the share service the requests it expects', async () => {
			expect(readFileSync(at('shows', 'shows-index.json'), 'utf8')).toBe('{"shows":[]}');
			expect(readFileSync(at('f.gdtf'))).toEqual(EMPTY_ZIP);
			expect(progress[0]).toEqual({ stage: 'preparing' });
			expect(seen.map((s) => [s.method, s.url, s.body])).toEqual([
				['POST', '/apis/public/login.php', '{"password":"secret","user":"ana"}'],
				['GET', '/apis/public/getList.php', ''],
				['GET', '/apis/public/downloadFile.php?rid=7', ''],
				['POST', '/apis/public/login.php', '{"password":"pw","user":"ana@x.org"}']
			]);
		});

		it('refuses an absent download path: the current folder is no place of the data folder', async () => {
			expect(await settle(share.gdtfDownloadFile(8))).toEqual({
				err: 'Failed to write file: forbidden path: fixture_8.gdtf'
			});
			expect(existsSync(at('fixture_8.gdtf'))).toBe(false);
		});
	}
);
