// Rich text of text blocks: the stored paragraphs, the editor's ProseMirror schema and document, the
// toolbar's commands, and the paragraphs' PDF form.
import { Schema, type Node as PmNode, type MarkType, type Mark } from 'prosemirror-model';
import { type Command, type EditorState } from 'prosemirror-state';
import { pxToMm, PX_PER_PT } from './pageGeometry';
import type { RichParagraph, RichTextRun, TextFieldConfig } from '$lib/model/technicalFileStore';

export type RichRun = RichTextRun;

export type RichFontSize = 'small' | 'normal' | 'large';
export type RichAlign = 'left' | 'center' | 'right';

/** Text sizes in points; the page shows them at true size times the zoom, so screen and print keep one proportion. */
export const PDF_TEXT_SIZES_PT: Record<RichFontSize, number> = { small: 10, normal: 12, large: 16 };
export const FONT_SIZES: readonly { value: RichFontSize; label: string; title: string }[] = [
	{ value: 'small', label: 'S', title: 'Small (10pt)' },
	{ value: 'normal', label: 'M', title: 'Normal (12pt)' },
	{ value: 'large', label: 'L', title: 'Large (16pt)' }
];
export const ALIGNMENTS: readonly { value: RichAlign; label: string }[] = [
	{ value: 'left', label: 'Left' },
	{ value: 'center', label: 'Center' },
	{ value: 'right', label: 'Right' }
];
export const TOOLBAR_SPACE_PX = 36;
/** Inner spacing of the text, in true-size pixels, on the page and in the PDF alike. */
export const TEXT_INSET_X_PX = 4;
export const TEXT_INSET_Y_PX = 2;
/** Space under a paragraph in points (the page shows it at true size too). */
export const PARAGRAPH_GAP_PT = 4;

export const normalizeFontSize = (v: unknown): RichFontSize =>
	v === 'small' || v === 'normal' || v === 'large' ? v : 'normal';
export const normalizeAlign = (v: unknown): RichAlign => (v === 'left' || v === 'center' || v === 'right' ? v : 'left');

/** True-size pixels of a paragraph's text. */
export const fontSizePx = (size: unknown): number => PDF_TEXT_SIZES_PT[normalizeFontSize(size)] * PX_PER_PT;

export const richTextSchema = new Schema({
	nodes: {
		doc: { content: 'paragraph+' },
		paragraph: {
			attrs: { fontSize: { default: 'normal' }, align: { default: 'left' } },
			content: 'inline*',
			group: 'block',
			parseDOM: [{ tag: 'p' }],
			toDOM: (node) => ['p', { 'data-size': node.attrs.fontSize, 'data-align': node.attrs.align }, 0]
		},
		text: { group: 'inline' }
	},
	marks: {
		bold: { parseDOM: [{ tag: 'strong' }, { tag: 'b' }], toDOM: () => ['strong', 0] },
		italic: { parseDOM: [{ tag: 'em' }, { tag: 'i' }], toDOM: () => ['em', 0] }
	}
});

export const defaultParagraph = (): RichParagraph => ({ runs: [{ text: '' }], fontSize: 'normal', align: 'left' });

export function paragraphsToDoc(paragraphs: readonly RichParagraph[]): PmNode {
	const { bold, italic } = richTextSchema.marks;
	const list = paragraphs.length > 0 ? paragraphs : [defaultParagraph()];
	const nodes = list.map((p) => {
		const runs = Array.isArray(p.runs) ? p.runs : [];
		const texts = runs
			.filter((r) => typeof r.text === 'string' && r.text !== '')
			.map((r) => {
				const marks: Mark[] = [];
				if (r.bold === true) marks.push(bold.create());
				if (r.italic === true) marks.push(italic.create());
				return richTextSchema.text(r.text, marks);
			});
		// Fragment.from joins neighbouring text nodes with equal marks.
		return richTextSchema.nodes.paragraph.create(
			{ fontSize: normalizeFontSize(p.fontSize), align: normalizeAlign(p.align) },
			texts
		);
	});
	return richTextSchema.nodes.doc.create(null, nodes);
}

export function docToParagraphs(doc: PmNode): RichParagraph[] {
	const out: RichParagraph[] = [];
	doc.forEach((paragraph) => {
		const runs: RichRun[] = [];
		paragraph.forEach((node) => {
			if (!node.isText) return;
			const run: RichRun = { text: node.text ?? '' };
			if (richTextSchema.marks.bold.isInSet(node.marks)) run.bold = true;
			if (richTextSchema.marks.italic.isInSet(node.marks)) run.italic = true;
			runs.push(run);
		});
		out.push({
			runs: runs.length > 0 ? runs : [{ text: '' }],
			fontSize: normalizeFontSize(paragraph.attrs.fontSize),
			align: normalizeAlign(paragraph.attrs.align)
		});
	});
	return out.length > 0 ? out : [defaultParagraph()];
}

export const isEmptyText = (paragraphs: readonly RichParagraph[] | undefined): boolean =>
	!Array.isArray(paragraphs) ||
	paragraphs.every((p) => !Array.isArray(p.runs) || p.runs.every((r: RichTextRun) => !r.text));

// ---- toolbar commands ----

export function isMarkActive(state: EditorState, type: MarkType): boolean {
	const { from, to, empty, $from } = state.selection;
	if (empty) return !!type.isInSet(state.storedMarks ?? $from.marks());
	return state.doc.rangeHasMark(from, to, type);
}

export function paragraphAttrAt(state: EditorState, attr: 'fontSize' | 'align', fallback: string): string {
	const $from = state.selection.$from;
	for (let d = $from.depth; d >= 0; d--) {
		const node = $from.node(d);
		if (node.type === richTextSchema.nodes.paragraph) return String(node.attrs[attr] ?? fallback);
	}
	return fallback;
}

export const isTitleActive = (state: EditorState): boolean =>
	paragraphAttrAt(state, 'fontSize', 'normal') === 'large' && isMarkActive(state, richTextSchema.marks.bold);

function touchedParagraphs(state: EditorState): { node: PmNode; pos: number }[] {
	const { from, to } = state.selection;
	const out: { node: PmNode; pos: number }[] = [];
	state.doc.nodesBetween(from, to, (node, pos) => {
		if (node.type === richTextSchema.nodes.paragraph) {
			out.push({ node, pos });
			return false;
		}
		return true;
	});
	return out;
}

export function setParagraphAttr(attr: 'fontSize' | 'align', value: string): Command {
	return (state, dispatch) => {
		const touched = touchedParagraphs(state);
		if (touched.length === 0) return false;
		if (dispatch) {
			const tr = state.tr;
			for (const { pos } of touched) tr.setNodeAttribute(pos, attr, value);
			dispatch(tr);
		}
		return true;
	};
}

export const toggleTitle: Command = (state, dispatch) => {
	if (!dispatch) return true;
	const active = isTitleActive(state);
	const tr = state.tr;
	for (const { pos } of touchedParagraphs(state)) tr.setNodeAttribute(pos, 'fontSize', active ? 'normal' : 'large');
	const $from = state.selection.$from;
	for (let d = $from.depth; d >= 0; d--) {
		if ($from.node(d).type !== richTextSchema.nodes.paragraph) continue;
		const start = $from.start(d);
		const end = $from.end(d);
		const bold = richTextSchema.marks.bold;
		if (active) tr.removeMark(start, end, bold);
		else tr.addMark(start, end, bold.create());
		break;
	}
	// With a bare cursor the text typed next follows the title too.
	if (state.selection.empty) {
		if (active) tr.removeStoredMark(richTextSchema.marks.bold);
		else tr.addStoredMark(richTextSchema.marks.bold.create());
	}
	dispatch(tr);
	return true;
};

/** The toolbar goes above the block unless the block's top lies too close to the page's top. */
export function toolbarPlacement(blockTopMm: number, zoom: number): 'above' | 'below' {
	const space = pxToMm(TOOLBAR_SPACE_PX, zoom);
	if (!Number.isFinite(blockTopMm) || !Number.isFinite(space)) return 'above';
	return blockTopMm >= space ? 'above' : 'below';
}

// ---- PDF ----

export interface PdfTextPiece {
	text: string;
	bold?: true;
	italics?: true;
}

export interface PdfParagraph {
	text: PdfTextPiece[];
	fontSize: number;
	alignment: RichAlign;
	margin: [number, number, number, number];
}

export function paragraphsToPdfContent(config: TextFieldConfig): PdfParagraph[] {
	const paragraphs = Array.isArray(config?.paragraphs) ? config.paragraphs : [];
	return paragraphs.map((p) => ({
		text: (Array.isArray(p.runs) ? p.runs : []).map((r) => {
			const piece: PdfTextPiece = { text: String(r.text ?? '') };
			if (r.bold === true) piece.bold = true;
			if (r.italic === true) piece.italics = true;
			return piece;
		}),
		fontSize: PDF_TEXT_SIZES_PT[normalizeFontSize(p.fontSize)],
		alignment: normalizeAlign(p.align),
		margin: [0, 0, 0, PARAGRAPH_GAP_PT]
	}));
}
