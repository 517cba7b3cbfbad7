import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
	BLOCK_KINDS,
	TECHNICAL_FILE_BOUNDS as B,
	addBlock,
	boundedTechnicalFile,
	addPage,
	blocksOf,
	pagesOf,
	createBlock,
	currentTechnicalFile,
	removeBlock,
	removePage,
	resetTechnicalFile,
	technicalFileStore,
	updateBlock,
	type TechnicalFile
} from '$lib/model/technicalFileStore';

let seen: TechnicalFile[];
let stop: () => void;

beforeEach(() => {
	resetTechnicalFile();
	seen = [];
	stop = technicalFileStore.subscribe((v) => seen.push(v));
});

afterEach(() => stop());

const rect = { x: 0, y: 0, w: 50, h: 20 };
const kind = (type: string) => BLOCK_KINDS.find((k) => k.type === type)!;

describe('technical-file store', () => {
	it('starts with one empty page and never drops its last page', () => {
		const [only] = currentTechnicalFile().pages;
		expect(only!.blocks).toEqual([]);
		removePage(only!.id);
		expect(currentTechnicalFile().pages).toEqual([only]);
		expect(seen).toHaveLength(1);
		addPage();
		const second = currentTechnicalFile().pages[1]!;
		addBlock(second.id, createBlock('legend', rect, kind('legend').defaultConfig()));
		removePage(second.id);
		expect(currentTechnicalFile().pages.map((p) => p.id)).toEqual([only!.id]);
	});

	it('replaces a block key whole and shares every page and block it did not change', () => {
		addPage();
		const [p1, p2] = currentTechnicalFile().pages;
		const a = createBlock('scene-table', rect, kind('scene-table').defaultConfig());
		const b = createBlock('text-field', rect, kind('text-field').defaultConfig());
		addBlock(p2!.id, a);
		addBlock(p2!.id, b);
		const before = currentTechnicalFile();
		updateBlock(p2!.id, a.id, { config: { setupId: 's', setupName: 'Patch' } });
		const after = currentTechnicalFile();
		expect(after).not.toBe(before);
		expect(after.pages[0]).toBe(p1);
		expect(after.pages[1]!.blocks[1]).toBe(b);
		expect(after.pages[1]!.blocks[0]!.rect).toBe(rect);
		expect(after.pages[1]!.blocks[0]!.config).toEqual({ setupId: 's', setupName: 'Patch' });
		// The value handed out before the change is unaltered.
		expect(before.pages[1]!.blocks[0]!.config).toEqual({ setupId: null, setupName: null });

		const count = seen.length;
		addBlock('no page', a);
		removeBlock(p2!.id, 'no block');
		expect(seen.length).toBe(count + 2);
		expect(currentTechnicalFile()).toEqual(after);
		expect(a.id).not.toBe(b.id);
	});

	it('offers the four kinds with their labels', () => {
		expect(BLOCK_KINDS.map((k) => [k.type, k.label, k.description])).toEqual([
			['viewport-image', 'Viewport Image', 'Capture of the 3D scene'],
			['scene-table', 'Scene Table', 'Fixture list with columns'],
			['text-field', 'Text Field', 'Free text or title'],
			['legend', 'Legend', 'Layer / class color key']
		]);
	});

	it('reads a layout written elsewhere without failing, and edits keep what they do not touch', () => {
		const placed = createBlock('legend', rect, kind('legend').defaultConfig());
		const odd = [
			{ id: 'no-rect', type: 'legend', config: {} },
			{ id: 'bad-rect', type: 'legend', rect: { x: 0, y: 'top', w: 1, h: 1 }, config: {} },
			{ id: 'no-config', type: 'legend', rect },
			null,
			{ ...placed, rect: { ...rect, x: 5 } }
		];
		const file = {
			pages: [{ id: 'p1', blocks: [placed, ...odd] }, { id: 'p2' }, 'p3', { id: 'p1', blocks: [] }]
		} as unknown as TechnicalFile;
		technicalFileStore.set(file);
		const pages = pagesOf(currentTechnicalFile());
		expect(pages.map((p) => p.id)).toEqual(['p1', 'p2']);
		expect(pages.map((p) => blocksOf(p))).toEqual([[placed], []]);
		expect(pagesOf({} as TechnicalFile)).toEqual([]);

		addBlock('p2', placed);
		updateBlock('p1', 'no-rect', { rect });
		expect(blocksOf(pagesOf(currentTechnicalFile())[1]!)).toEqual([placed]);
		expect(currentTechnicalFile().pages[0]!.blocks.slice(1)).toEqual([{ ...odd[0], rect }, ...odd.slice(1)]);
		expect(currentTechnicalFile().pages.slice(2)).toEqual(file.pages.slice(2));
		removePage('p2');
		expect(pagesOf(currentTechnicalFile()).map((p) => p.id)).toEqual(['p1']);
		technicalFileStore.set({} as TechnicalFile);
		addPage();
		expect(pagesOf(currentTechnicalFile())).toHaveLength(1);
	});
});

describe('a technical file read from a show file', () => {
	const para = (runs: unknown[]) => ({ runs, fontSize: 'normal', align: 'left' });
	const text = (paragraphs: unknown[], id = 't') => ({ id, type: 'text-field', rect, config: { paragraphs } });
	const runs = (n: number, bold = true) =>
		Array.from({ length: n }, (_, i) => (bold && i % 2 ? { text: 'w ', bold: true } : { text: 'w ' }));
	const read = (pages: unknown[]) => {
		const notes: string[] = [];
		const file = boundedTechnicalFile({ pages, extra: 1 }, notes) as unknown as {
			pages: { id: string; blocks: { config: { paragraphs: { runs: { text: string }[] }[] } }[] }[];
			extra: number;
		};
		return { file, notes };
	};

	it('is the same value when it is within the bounds', () => {
		const pages = [{ id: 'p', blocks: [text([para(runs(10)), 'odd', para([{ text: 'x', color: 1 }])])] }];
		const notes: string[] = [];
		const file = { pages };
		expect(boundedTechnicalFile(file, notes)).toBe(file);
		expect(notes).toEqual([]);
	});

	it('joins neighbouring runs of one look, losing nothing and noting nothing', () => {
		const { file, notes } = read([
			{
				id: 'p',
				blocks: [
					text([para([...runs(60000, false), { text: '!', bold: true }, { text: '?', bold: true }, { text: 'x' }])])
				]
			}
		]);
		expect(file.pages[0]!.blocks[0]!.config.paragraphs[0]!.runs).toEqual([
			{ text: 'w '.repeat(60000) },
			{ text: '!?', bold: true },
			{ text: 'x' }
		]);
		expect(notes).toEqual([]);
	});

	it.each([
		[
			'pages',
			() => Array.from({ length: B.pages + 50 }, (_, i) => ({ id: `p${i}`, blocks: [] })),
			/50 pages past the first 200/
		],
		[
			'blocks on a page',
			() => [{ id: 'p', blocks: Array.from({ length: 60 }, (_, i) => text([], `b${i}`)) }],
			/10 blocks past 50/
		],
		[
			'paragraphs in a block',
			() => [{ id: 'p', blocks: [text(Array.from({ length: 600 }, () => para([{ text: 'l' }])))] }],
			/100 paragraphs left out/
		],
		['runs in a paragraph', () => [{ id: 'p', blocks: [text([para(runs(2000))])] }], /1,500 text runs left out/],
		[
			'runs in a block',
			() => [{ id: 'p', blocks: [text([para(runs(400)), para(runs(400)), para(runs(400))])] }],
			/200 text runs left out/
		],
		[
			'runs on a page',
			() => [{ id: 'p', blocks: [0, 1, 2].map((i) => text([para(runs(400)), para(runs(400))], `b${i}`)) }],
			/1 paragraph left out/
		]
	])('keeps the first %s within the bounds and says how many it left out', (_, pages, note) => {
		const { file, notes } = read(pages());
		expect(notes).toHaveLength(1);
		expect(notes[0]).toMatch(note);
		expect(file.extra).toBe(1);
		expect(file.pages.length).toBeLessThanOrEqual(B.pages);
		for (const page of file.pages) {
			expect(page.blocks.length).toBeLessThanOrEqual(B.blocksPerPage);
			let onPage = 0;
			for (const block of page.blocks) {
				const paragraphs = block.config.paragraphs;
				expect(paragraphs.length).toBeLessThanOrEqual(B.paragraphsPerBlock);
				const inBlock = paragraphs.reduce((n, p) => n + Math.max(1, p.runs.length), 0);
				expect(inBlock).toBeLessThanOrEqual(B.runsPerBlock);
				onPage += inBlock;
			}
			expect(onPage).toBeLessThanOrEqual(B.runsPerPage);
		}
	});
});
