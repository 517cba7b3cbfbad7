import { afterEach, describe, expect, it } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { exportTechnicalFilePdf } from '$lib/techfile/pdfExport';
import { createBlock, type TechnicalFile } from '$lib/model/technicalFileStore';
import type { SceneManager } from '$lib/engine';
import { installFakeNative } from '../support/fakeNative';

afterEach(() => setBridgeForTests(null));

const file: TechnicalFile = {
	pages: [
		{ id: 'p1', blocks: [] },
		{
			id: 'p2',
			blocks: [
				createBlock(
					'text-field',
					{ x: 20, y: 20, w: 40, h: 20 },
					{ paragraphs: [{ runs: [{ text: 'Hello' }], fontSize: 'normal', align: 'left' }] }
				)
			]
		}
	]
};
const sm = {} as SceneManager;

function native(write: () => void) {
	return installFakeNative()
		.on('plugin:path|join', (a) => (a.paths as string[]).join('/'))
		.on('plugin:fs|mkdir', () => null)
		.on('plugin:fs|write_file', write)
		.on('plugin:fs|rename', () => null)
		.on('plugin:fs|remove', () => null);
}

// pdfmake and its fonts load on the first export, which takes a few seconds on a loaded machine.
describe('PDF export', { timeout: 60000 }, () => {
	it('writes the target through the file plugin, which replaces it whole; a second export meanwhile is refused', async () => {
		const fake = native(() => null);
		const first = exportTechnicalFilePdf(file, sm, 'My Show', '/data/exports');
		const second = await exportTechnicalFilePdf(file, sm, 'My Show', '/data/exports');
		expect(second).toEqual({ ok: false, error: 'Export already in progress' });
		const result = await first;
		expect(result.ok).toBe(true);
		expect(result.filename).toMatch(/^my-show-\d{4}-\d{2}-\d{2}\.pdf$/);
		const [write] = fake.callsOf('plugin:fs|write_file');
		const target = `/data/exports/${result.filename}`;
		expect(decodeURIComponent(write!.headers!.path!)).toBe(target);
		expect(new TextDecoder().decode(write!.body!.slice(0, 5))).toBe('%PDF-');
		expect([fake.callsOf('plugin:fs|rename'), fake.callsOf('plugin:fs|remove')]).toEqual([[], []]);
		// The flag is down again.
		expect((await exportTechnicalFilePdf(file, sm, 'x', '/data/exports')).ok).toBe(true);
	});

	it('a failed write says why and leaves nothing of its own behind', async () => {
		const fake = native(() => {
			throw 'failed to write /data/exports/x: No space left on device (os error 28)';
		});
		const result = await exportTechnicalFilePdf(file, sm, 'Show', '/data/exports');
		expect(result).toEqual({
			ok: false,
			error: 'failed to write /data/exports/x: No space left on device (os error 28)'
		});
		expect([fake.callsOf('plugin:fs|rename'), fake.callsOf('plugin:fs|remove')]).toEqual([[], []]);
		fake.on('plugin:fs|mkdir', () => {
			throw 'forbidden path: /elsewhere';
		});
		await expect(exportTechnicalFilePdf(file, sm, 'Show', '/elsewhere')).rejects.toBe('forbidden path: /elsewhere');
		fake.on('plugin:fs|mkdir', () => null);
		expect((await exportTechnicalFilePdf(file, sm, 'Show', '/data/exports')).error).toMatch(/No space left/);
	});
});
