import { afterEach, describe, expect, it } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { eachPictureOnce, exportTechnicalFilePdf, pdfDocument, type PdfNode } from '$lib/techfile/pdfExport';
import { makePdfHere } from '$lib/techfile/pdfMake';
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

// Two 1 x 1 pictures that differ.
const RED =
	'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const GREY =
	'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

describe('pictures of one export', { timeout: 60000 }, () => {
	it('a block like one met before gets its picture; another kind, size or configuration gets its own', async () => {
		const legend = { showLayers: true, showClasses: false, showFixtureTypes: true, showUniverses: true };
		const rect = { x: 10, y: 10, w: 90, h: 60 };
		const made: string[] = [];
		const picture = eachPictureOnce(async (block) => {
			made.push(block.id);
			return `picture of ${block.id}`;
		});
		// Each case names the case whose picture it gets.
		const cases: [string, ReturnType<typeof createBlock>, number][] = [
			['a legend', createBlock('legend', rect, legend), 0],
			[
				'the same legend elsewhere, on another page',
				createBlock('legend', { ...rect, x: 110, y: 200 }, { ...legend }),
				0
			],
			['a legend of another height', createBlock('legend', { ...rect, h: 61 }, legend), 2],
			['a legend with another section', createBlock('legend', rect, { ...legend, showClasses: true }), 3],
			['a legend in another font size', createBlock('legend', rect, { ...legend, fontSize: 10 }), 4],
			['a table of the same size', createBlock('scene-table', rect, { setupId: 's', setupName: 'Rig' }), 5],
			['the table again', createBlock('scene-table', { ...rect, y: 90 }, { setupId: 's', setupName: 'Rig' }), 5]
		];
		for (const [what, block, owner] of cases)
			expect(await picture(block, sm), what).toBe(`picture of ${cases[owner]![1].id}`);
		expect(made).toEqual(cases.filter(([, , owner], i) => owner === i).map(([, block]) => block.id));
		// The next export makes its pictures again.
		const again = eachPictureOnce(async () => null);
		expect(await again(cases[0]![1], sm)).toBeNull();
	});

	it('the document names each distinct picture once, and the PDF embeds it once however often it is printed', async () => {
		const at = (x: number, url: string): PdfNode => ({
			image: url,
			absolutePosition: { x, y: 10 },
			width: 50,
			height: 50
		});
		const doc = pdfDocument([
			at(10, RED),
			at(70, GREY),
			{ text: '', pageBreak: 'before' },
			at(10, RED),
			{ text: 'Notes', absolutePosition: { x: 10, y: 100 } },
			at(70, RED)
		]);
		expect(doc.images).toEqual({ 'picture-1': RED, 'picture-2': GREY });
		expect((doc.content as PdfNode[]).map((n) => n.image ?? null)).toEqual([
			'picture-1',
			'picture-2',
			null,
			'picture-1',
			null,
			'picture-1'
		]);
		const pdf = new TextDecoder('latin1').decode(await makePdfHere(doc));
		// Two pictures, each an image and its alpha mask.
		expect(pdf.match(/\/Subtype \/Image/g)?.length).toBe(4);
		expect(pdf.match(/\/SMask \d+ 0 R/g)?.length).toBe(2);
		expect(pdf.match(/\/Type \/Page\b/g)?.length).toBe(2);
	});
});
