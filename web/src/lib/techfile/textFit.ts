// What of a text block fits in it: the paragraphs are laid out at true size in the block's width, as
// the page shows them, and cut after the last line that lies wholly inside the block's height and the
// page. The PDF prints that part only, so text never runs over a neighbour or onto the next page.
import { fontSizePx, normalizeAlign, PARAGRAPH_GAP_PT, TEXT_INSET_X_PX, TEXT_INSET_Y_PX } from './richText';
import { PAGE_HEIGHT_MM, PX_PER_MM, PX_PER_PT } from './pageGeometry';
import { PRINT_FONT_FAMILY } from './printFonts';
import { offscreenHost } from './offscreen';
import type { BlockRect, RichParagraph, RichTextRun } from '$lib/model/technicalFileStore';

function layout(host: HTMLElement, paragraphs: readonly RichParagraph[]): HTMLElement {
	host.replaceChildren();
	const box = document.createElement('div');
	Object.assign(box.style, {
		boxSizing: 'border-box',
		width: '100%',
		padding: `${TEXT_INSET_Y_PX}px ${TEXT_INSET_X_PX}px`,
		fontFamily: PRINT_FONT_FAMILY,
		lineHeight: '1.171875',
		whiteSpace: 'pre-wrap',
		overflowWrap: 'break-word'
	});
	for (const p of paragraphs) {
		const el = document.createElement('p');
		Object.assign(el.style, {
			margin: `0 0 ${PARAGRAPH_GAP_PT * PX_PER_PT}px`,
			fontSize: `${fontSizePx(p.fontSize)}px`,
			textAlign: normalizeAlign(p.align)
		});
		let any = false;
		for (const run of p.runs) {
			if (!run.text) continue;
			any = true;
			const span = document.createElement('span');
			if (run.bold === true) span.style.fontWeight = '700';
			if (run.italic === true) span.style.fontStyle = 'italic';
			span.textContent = run.text;
			el.append(span);
		}
		if (!any) el.textContent = '\u00a0';
		box.append(el);
	}
	host.append(box);
	return box;
}

/** The first `count` characters of the text, paragraph by paragraph; later paragraphs are left out. */
function cut(paragraphs: readonly RichParagraph[], count: number): RichParagraph[] {
	const out: RichParagraph[] = [];
	let left = count;
	for (const p of paragraphs) {
		const size = p.runs.reduce((n, r) => n + (r.text?.length ?? 0), 0);
		if (left <= 0 && out.length > 0) break;
		const runs: RichTextRun[] = [];
		for (const r of p.runs) {
			const text = String(r.text ?? '');
			if (left <= 0) break;
			runs.push({ ...r, text: text.slice(0, left) });
			left -= text.length;
		}
		out.push({ ...p, runs: runs.length > 0 ? runs : [{ text: '' }] });
		// An empty paragraph still takes a line: it counts as one character.
		if (size === 0) left -= 1;
	}
	return out;
}

const total = (paragraphs: readonly RichParagraph[]) =>
	paragraphs.reduce(
		(n, p) =>
			n +
			Math.max(
				1,
				p.runs.reduce((m, r) => m + (r.text?.length ?? 0), 0)
			),
		0
	);

/** Height in true-size pixels of paragraphs laid out at a width in true-size pixels. */
export type TextMeasure = (paragraphs: readonly RichParagraph[], widthPx: number) => number;

/** A measure in the page's own layout, open until `close`; none without a page (the suites in Node). */
export interface PageMeasure {
	measure: TextMeasure | null;
	close(): void;
}

/**
 * The page's own layout, in a hidden element off screen kept until closed. The element is laid out on
 * its own (contained), so each measure lays out only the text: a new element in the page's body for
 * every measure had the page lay out its whole body again, seconds for a long file. It lies in the
 * off-screen element, so putting it in and taking it out styles nothing else (see offscreen.ts); an
 * export keeps one for all its text blocks.
 */
export function openPageMeasure(): PageMeasure {
	if (typeof document === 'undefined') return { measure: null, close: () => {} };
	const host = document.createElement('div');
	Object.assign(host.style, {
		position: 'fixed',
		left: '-100000px',
		top: '0',
		height: '0',
		visibility: 'hidden',
		contain: 'strict'
	});
	offscreenHost().append(host);
	return {
		measure: (paragraphs, widthPx) => {
			host.style.width = `${widthPx}px`;
			return layout(host, paragraphs).scrollHeight;
		},
		close: () => host.remove()
	};
}

function withPageMeasure<T>(use: (measure: TextMeasure) => T): T {
	const page = openPageMeasure();
	try {
		return use(page.measure!);
	} finally {
		page.close();
	}
}

/**
 * The paragraphs that the block shows, for the PDF: all of them when they fit, none for a block below
 * the page. The page's lower edge bounds the block too, since the PDF would carry on past it on a
 * page of its own.
 */
export function fitParagraphs(
	paragraphs: readonly RichParagraph[],
	rect: BlockRect,
	measure?: TextMeasure | null
): RichParagraph[] {
	if (measure === undefined && typeof document !== 'undefined')
		return withPageMeasure((page) => fitParagraphs(paragraphs, rect, page));
	return fitWith(paragraphs, rect, measure ?? null);
}

function fitWith(paragraphs: readonly RichParagraph[], rect: BlockRect, measure: TextMeasure | null): RichParagraph[] {
	const list = paragraphs.map((p) => ({ ...p, runs: Array.isArray(p.runs) ? p.runs : [] }));
	const shownMm = Math.min(rect.h, PAGE_HEIGHT_MM - rect.y);
	if (!(shownMm > 0)) return [];
	if (!measure || list.length === 0) return list;
	const width = Math.max(1, rect.w * PX_PER_MM);
	const height = shownMm * PX_PER_MM;
	const fits = (ps: readonly RichParagraph[]) => measure(ps, width) <= height + 0.5;
	if (fits(list)) return list;
	let lo = 0;
	let hi = total(list);
	while (lo < hi) {
		const mid = Math.ceil((lo + hi) / 2);
		if (fits(cut(list, mid))) lo = mid;
		else hi = mid - 1;
	}
	if (lo === 0) return [];
	// A word cut in two would print a piece that the page does not show on that line: end at the
	// blank before it, within the paragraph being cut (a paragraph that ended whole is no cut word).
	let kept = cut(list, lo);
	let start = 0;
	for (const p of list) {
		const own = p.runs.map((r) => String(r.text ?? '')).join('') || ' ';
		if (lo < start + own.length) {
			const at = lo - start;
			const blank = own.slice(0, at).search(/\s\S*$/);
			if (!/\s/.test(own[at]!) && blank >= 0) kept = cut(list, start + blank);
			break;
		}
		start += own.length;
	}
	return kept.filter((p, i) => i === 0 || p.runs.some((r) => r.text));
}
