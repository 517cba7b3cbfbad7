import { describe, expect, it } from 'vitest';
import { EditorState, TextSelection } from 'prosemirror-state';
import { toggleMark } from 'prosemirror-commands';
import {
	clampZoom,
	mmToPx,
	movedRect,
	NEW_BLOCK_RECT,
	newBlockRect,
	pageSizePx,
	pxToMm,
	resizedRect,
	snap,
	zoomPercent,
	type ResizeHandle
} from '$lib/techfile/pageGeometry';
import {
	docToParagraphs,
	isMarkActive,
	isTitleActive,
	paragraphsToDoc,
	paragraphsToPdfContent,
	richTextSchema,
	setParagraphAttr,
	toggleTitle,
	toolbarPlacement
} from '$lib/techfile/richText';
import { fitParagraphs, type TextMeasure } from '$lib/techfile/textFit';
import { textBlockNode } from '$lib/techfile/pdfExport';
import type { BlockRect, RichParagraph } from '$lib/model/technicalFileStore';

describe('page geometry', () => {
	it('converts millimetres and pixels at a zoom and clamps the zoom', () => {
		expect(mmToPx(10, 1)).toBeCloseTo(37.795275591, 9);
		expect(pxToMm(mmToPx(37, 0.3), 0.3)).toBeCloseTo(37, 12);
		const half = pageSizePx(0.5);
		expect(half.width).toBeCloseTo(396.85, 2);
		expect(half.height).toBeCloseTo(561.26, 2);
		for (const [z, want] of [
			[0.1, 0.25],
			[3, 2],
			[Number.NaN, 0.5],
			[Number.POSITIVE_INFINITY, 0.5],
			[1, 1]
		] as const)
			expect(clampZoom(z)).toBe(want);
		expect(zoomPercent(0.3)).toBe('30%');
		expect(zoomPercent(0.255)).toBe('26%');
		expect(NEW_BLOCK_RECT).toEqual({ x: 55, y: 110, w: 105, h: 75 });
	});

	it('places each new block where it covers no other, on the page and on its grid', () => {
		const overlap = (a: BlockRect, b: BlockRect) =>
			a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
		const onPage = (r: BlockRect) => r.x >= 0 && r.y >= 0 && r.x + r.w <= 210 && r.y + r.h <= 297;
		const cases: [string, BlockRect[], number][] = [
			['an empty page', [], 5],
			['a page with a block moved off the usual place', [{ x: 0, y: 0, w: 60, h: 60 }], 5],
			['a page with one wide free strip left', [{ x: 0, y: 0, w: 210, h: 240 }], 1],
			['a page with a narrow gap only', [{ x: 0, y: 0, w: 210, h: 270 }], 1]
		];
		for (const [what, start, adds] of cases) {
			const blocks = [...start];
			for (let i = 0; i < adds; i++) {
				const rect = newBlockRect(blocks);
				expect(
					blocks.some((b) => overlap(rect, b)),
					`${what}: block ${i + 1}`
				).toBe(false);
				expect(onPage(rect) && rect.w >= 10 && rect.h >= 10, what).toBe(true);
				expect([rect.x % 5, rect.y % 5], what).toEqual([0, 0]);
				blocks.push(rect);
			}
		}
		expect(newBlockRect([])).toEqual(NEW_BLOCK_RECT);
		expect(newBlockRect([{ x: 0, y: 0, w: 210, h: 240 }])).toEqual({ x: 65, y: 240, w: 80, h: 55 });
		// A page with no room left: a step down and right of the last block, still on the page.
		const full = [{ x: 0, y: 0, w: 210, h: 297 }, { ...NEW_BLOCK_RECT }];
		expect(newBlockRect(full)).toEqual({ x: 65, y: 120, w: 105, h: 75 });
	});

	it('snaps halves upward and moves onto the page grid', () => {
		expect([snap(2.5), snap(-2.5), snap(-2.6), snap(7.4)]).toEqual([5, -0, -5, 5]);
		const onGrid = { x: 55, y: 110, w: 105, h: 75 };
		// At zoom 0.5, 4 px is about 2.1 mm and 5 px about 2.6 mm.
		expect(movedRect(onGrid, 4, 4, 0.5)).toEqual(onGrid);
		expect(movedRect(onGrid, 5, -5, 0.5)).toEqual({ ...onGrid, x: 60, y: 105 });
		expect(movedRect({ x: 12, y: 3, w: 20, h: 20 }, 0, 0, 1)).toEqual({ x: 10, y: 5, w: 20, h: 20 });
		expect(movedRect(onGrid, mmToPx(-75, 0.5), 0, 0.5).x).toBe(-20);
	});

	it('resizes by the dragged handle, keeps the opposite edge and never goes under 10 mm', () => {
		const start = { x: 55, y: 110, w: 105, h: 75 };
		const far = mmToPx(200, 1);
		const cases: [ResizeHandle, number, number, object][] = [
			['w', far, 0, { x: 150, w: 10 }],
			['se', -far, -far, { x: 55, y: 110, w: 10, h: 10 }],
			['e', mmToPx(12, 1), 0, { w: 115 }],
			['n', 0, mmToPx(-7, 1), { y: 105, h: 80 }],
			['nw', mmToPx(3, 1), mmToPx(3, 1), { x: 60, y: 115, w: 100, h: 70 }],
			['s', 0, mmToPx(1, 1), { h: 75 }]
		];
		for (const [handle, dx, dy, want] of cases)
			expect(resizedRect(start, handle, dx, dy, 1)).toEqual({ ...start, ...want });
	});
});

const para = (runs: RichParagraph['runs'], fontSize = 'normal', align = 'left'): RichParagraph => ({
	runs,
	fontSize,
	align
});

describe('rich text', () => {
	it('round-trips paragraphs through the editor document in normalised form', () => {
		const cases: [RichParagraph[], RichParagraph[]][] = [
			[[], [para([{ text: '' }])]],
			[[para([{ text: 'a' }, { text: 'b' }])], [para([{ text: 'ab' }])]],
			[[para([{ text: 'x', bold: false }])], [para([{ text: 'x' }])]],
			[
				[para([{ text: 'T', bold: true, italic: true }, { text: '' }, { text: 'u', italic: true }], 'huge', 'justify')],
				[
					para([
						{ text: 'T', bold: true, italic: true },
						{ text: 'u', italic: true }
					])
				]
			],
			[
				[para([{ text: '' }], 'large', 'right'), para([{ text: 'z' }], 'small', 'center')],
				[para([{ text: '' }], 'large', 'right'), para([{ text: 'z' }], 'small', 'center')]
			]
		];
		for (const [stored, back] of cases) expect(docToParagraphs(paragraphsToDoc(stored))).toEqual(back);
	});

	it('converts paragraphs to pdfmake text with sizes, alignment and a 4 pt gap', () => {
		const out = paragraphsToPdfContent({
			paragraphs: [
				para(
					[
						{ text: 'A', bold: true },
						{ text: 'b', italic: true }
					],
					'large',
					'center'
				),
				para([{ text: '' }], 'small')
			]
		});
		expect(out).toEqual([
			{
				text: [
					{ text: 'A', bold: true },
					{ text: 'b', italics: true }
				],
				fontSize: 16,
				alignment: 'center',
				margin: [0, 0, 0, 4]
			},
			{ text: [{ text: '' }], fontSize: 10, alignment: 'left', margin: [0, 0, 0, 4] }
		]);
	});

	const stateOf = (paragraphs: RichParagraph[], from?: number, to?: number) => {
		const doc = paragraphsToDoc(paragraphs);
		const state = EditorState.create({ schema: richTextSchema, doc });
		const selection = from === undefined ? TextSelection.atEnd(doc) : TextSelection.create(doc, from, to ?? from);
		return state.apply(state.tr.setSelection(selection));
	};
	const run = (
		state: EditorState,
		command: (s: EditorState, d: (tr: import('prosemirror-state').Transaction) => void) => boolean
	) => {
		let next = state;
		command(state, (tr) => (next = state.apply(tr)));
		return next;
	};

	it('shows marks for the text typed next and applies the title to the touched paragraphs', () => {
		const plain = stateOf([para([{ text: 'hello' }])]);
		expect(isMarkActive(plain, richTextSchema.marks.bold)).toBe(false);
		expect(isMarkActive(run(plain, toggleMark(richTextSchema.marks.bold)), richTextSchema.marks.bold)).toBe(true);

		// Three paragraphs "one", "two", "six": positions 1..4, 6..9, 11..14.
		const three = stateOf([para([{ text: 'one' }]), para([{ text: 'two' }]), para([{ text: 'six' }])], 2, 12);
		const titled = docToParagraphs(run(three, toggleTitle).doc);
		expect(titled.map((p) => p.fontSize)).toEqual(['large', 'large', 'large']);
		expect(titled.map((p) => p.runs)).toEqual([[{ text: 'one', bold: true }], [{ text: 'two' }], [{ text: 'six' }]]);

		const largeNotBold = stateOf([para([{ text: 'big' }], 'large')], 2);
		expect(isTitleActive(largeNotBold)).toBe(false);
		const made = docToParagraphs(run(largeNotBold, toggleTitle).doc);
		expect(made).toEqual([para([{ text: 'big', bold: true }], 'large')]);
		const undone = docToParagraphs(run(stateOf(made, 2), toggleTitle).doc);
		expect(undone).toEqual([para([{ text: 'big' }])]);

		const aligned = docToParagraphs(run(three, setParagraphAttr('align', 'right')).doc);
		expect(aligned.map((p) => p.align)).toEqual(['right', 'right', 'right']);
	});

	it('puts the toolbar below a block near the page top, depending on the zoom', () => {
		expect(toolbarPlacement(5, 1)).toBe('below');
		expect(toolbarPlacement(5, 2)).toBe('above');
		expect(toolbarPlacement(Number.POSITIVE_INFINITY, 1)).toBe('above');
		expect(toolbarPlacement(Number.NaN, 1)).toBe('above');
	});
});

describe('text blocks in print', () => {
	// A stand-in for the page's layout: 10 px a character, words wrapped greedily, 20 px a line.
	const mono: TextMeasure = (paragraphs, widthPx) => {
		const perLine = Math.floor(widthPx / 10);
		let lines = 0;
		for (const p of paragraphs) {
			let line: string | null = null;
			for (const word of p.runs
				.map((r) => r.text)
				.join('')
				.split(' ')) {
				if (line === null) line = word;
				else if (`${line} ${word}`.length <= perLine) line = `${line} ${word}`;
				else {
					lines += 1;
					line = word;
				}
			}
			lines += 1;
		}
		return lines * 20;
	};
	const texts = (ps: RichParagraph[]) => ps.map((p) => p.runs.map((r) => r.text).join(''));
	// 10 characters wide, two lines high.
	const rect = { x: 20, y: 20, w: 100 / mmToPx(1, 1), h: 40 / mmToPx(1, 1) };

	it('keeps the lines that the block shows, ends at a whole word and is bounded by the page', () => {
		const cases: [string, string[], Partial<typeof rect>, string[]][] = [
			['fits', ['aaaa bbbb cccc'], {}, ['aaaa bbbb cccc']],
			['cut inside a paragraph', ['aaaa bbbb cccc dddd eeee'], {}, ['aaaa bbbb cccc dddd']],
			['cut in the second paragraph', ['aaaa bbbb', 'cccc dddd eeee'], {}, ['aaaa bbbb', 'cccc dddd']],
			['a paragraph that fits whole keeps its last word', ['aaaa bbbb cccc', 'dddd'], {}, ['aaaa bbbb cccc']],
			[
				'the page bottom cuts a block reaching past it',
				['aaaa bbbb cccc'],
				{ y: 297 - 20 / mmToPx(1, 1) },
				['aaaa bbbb']
			],
			['nothing fits', ['aaaa'], { h: 10 / mmToPx(1, 1) }, []],
			['a block below the page', ['aaaa'], { y: 297 }, []]
		];
		for (const [name, stored, at, want] of cases)
			expect(
				texts(
					fitParagraphs(
						stored.map((t) => para([{ text: t }])),
						{ ...rect, ...at },
						mono
					)
				),
				name
			).toEqual(want);
		// Marks and sizes of what is kept stay as stored.
		const bold = fitParagraphs(
			[para([{ text: 'aaaa ' }, { text: 'bbbb cccc dddd eeee', bold: true }], 'large')],
			rect,
			mono
		);
		expect(bold).toEqual([para([{ text: 'aaaa ' }, { text: 'bbbb cccc dddd', bold: true }], 'large')]);
	});

	it('prints at the block, in a column of its width inside the text inset', () => {
		const node = textBlockNode({ x: 100, y: 10, w: 20, h: 30 }, { paragraphs: [para([{ text: 'Note' }])] });
		const at = node.absolutePosition as { x: number; y: number };
		expect(at.x).toBeCloseTo(100 * 2.8346 + 3, 6);
		expect(at.y).toBeCloseTo(10 * 2.8346 + 1.5, 6);
		const [column] = node.columns as { width: number; stack: unknown[] }[];
		expect(column!.width).toBeCloseTo(20 * 2.8346 - 6, 9);
		expect(column!.stack).toEqual(paragraphsToPdfContent({ paragraphs: [para([{ text: 'Note' }])] }));
		// The export's one measure decides what the column holds: here not a line fits.
		const none = textBlockNode({ x: 100, y: 10, w: 20, h: 30 }, { paragraphs: [para([{ text: 'Note' }])] }, () => 1e6);
		expect((none.columns as { stack: unknown[] }[])[0]!.stack).toEqual(paragraphsToPdfContent({ paragraphs: [] }));
	});
});
