// The technical file as one A4 PDF in the data folder's exports folder: one PDF page per page, each
// block where it stands on screen. View blocks are captured from the 3D scene, legend and table
// blocks photographed off screen with the components the editor shows, text blocks printed as text.
import { mount, unmount, type Component } from 'svelte';
import type { SceneManager } from '$lib/engine';
import { errorText } from '$lib/common/errors';
import { cutToBytes, visibleName } from '$lib/common/fileNames';
import { toastStore } from '$lib/common/toast.svelte';
import { fs, opener, path as paths } from '$lib/bridge';
import { pageYield } from '$lib/model/pageSlices';
import { PX_PER_MM, PX_PER_PT } from './pageGeometry';
import { paragraphsToPdfContent, TEXT_INSET_X_PX, TEXT_INSET_Y_PX } from './richText';
import { fitParagraphs, openPageMeasure, type TextMeasure } from './textFit';
import { addPrintFontsTo, ensurePrintFonts } from './printFonts';
import { startPdfMaker, type PdfMaker } from './pdfMake';
import { captureViewImage, encodePng } from './viewCapture';
import { offscreenHost } from './offscreen';
import LegendBlock from './LegendBlock.svelte';
import SceneTableBlock from './SceneTableBlock.svelte';
import {
	blocksOf,
	pagesOf,
	type BlockRect,
	type SceneTableConfig,
	type TechnicalFile,
	type TechnicalFileBlock,
	type TextFieldConfig,
	type ViewportImageConfig
} from '$lib/model/technicalFileStore';

export const PT_PER_MM = 2.8346;
export const PDF_VIEW_PIXEL_RATIO = 3;
export const BLOCK_RENDER_SCALE = 3;
const PT_PER_PX = 1 / PX_PER_PT;

export interface PdfExportResult {
	ok: boolean;
	filePath?: string;
	filename?: string;
	error?: string;
}

/** A pdfmake content node; the document definition is plain data. */
export type PdfNode = Record<string, unknown>;

export type PictureMaker = (block: TechnicalFileBlock, sm: SceneManager) => Promise<string | null>;

export interface BlockRenderer {
	render(container: HTMLElement): () => void;
	waitForAssets?(container: HTMLElement): Promise<void>;
	picture(container: HTMLElement, width: number, height: number): Promise<string>;
}

const UNSAFE_NAME = /[/\\:*?"<>|]/g;

/** The show's name with separators as hyphens, in lower case, and at most a file name's share of bytes long. */
export function pdfFileName(showName: string, now = new Date()): string {
	const base = cutToBytes(visibleName(showName).replace(UNSAFE_NAME, '-').replace(/\s+/g, '-').toLowerCase());
	const pad = (n: number) => String(n).padStart(2, '0');
	return `${base}-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.pdf`;
}

const position = (rect: BlockRect) => ({ x: rect.x * PT_PER_MM, y: rect.y * PT_PER_MM });

export function pdfPlaceholder(rect: BlockRect, note: string): PdfNode {
	const w = rect.w * PT_PER_MM;
	const h = rect.h * PT_PER_MM;
	return {
		absolutePosition: position(rect),
		stack: [
			{ canvas: [{ type: 'rect', x: 0, y: 0, w, h, color: '#e5e7eb' }] },
			{ text: note, italics: true, fontSize: 8, color: '#6b7280', margin: [4, 4, 4, 0] }
		]
	};
}

/**
 * A text block's paragraphs at the block's place, in a column of the block's width holding only the
 * lines that the block shows: the text stays inside its block, as on the page.
 */
export function textBlockNode(rect: BlockRect, config: TextFieldConfig, measure?: TextMeasure | null): PdfNode {
	const paragraphs = fitParagraphs(Array.isArray(config?.paragraphs) ? config.paragraphs : [], rect, measure);
	const insetX = TEXT_INSET_X_PX * PT_PER_PX;
	const insetY = TEXT_INSET_Y_PX * PT_PER_PX;
	const at = position(rect);
	return {
		absolutePosition: { x: at.x + insetX, y: at.y + insetY },
		columns: [
			{
				width: Math.max(1, rect.w * PT_PER_MM - 2 * insetX),
				stack: paragraphsToPdfContent({ ...config, paragraphs })
			}
		]
	};
}

const image = (rect: BlockRect, url: string): PdfNode => ({
	image: url,
	absolutePosition: position(rect),
	width: rect.w * PT_PER_MM,
	height: rect.h * PT_PER_MM
});

/** The components photographed for the PDF: the same the editor shows. */
const OFFSCREEN_COMPONENTS: Partial<Record<string, Component<never>>> = {
	legend: LegendBlock,
	'scene-table': SceneTableBlock
};

export async function waitForBlockAssets(container: HTMLElement): Promise<void> {
	const { tick } = await import('svelte');
	await tick();
	if (typeof document !== 'undefined' && document.fonts) await document.fonts.ready;
	const images = [...container.querySelectorAll('img')].filter((img) => !img.complete);
	await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
}

export async function renderOffscreen(rect: BlockRect, renderer: BlockRenderer): Promise<string | null> {
	const width = Math.max(1, Math.round(rect.w * PX_PER_MM));
	const height = Math.max(1, Math.round(rect.h * PX_PER_MM));
	const container = document.createElement('div');
	Object.assign(container.style, {
		display: 'block',
		position: 'fixed',
		left: '-100000px',
		top: '0',
		width: `${width}px`,
		height: `${height}px`,
		overflow: 'hidden',
		background: '#ffffff'
	});
	offscreenHost().append(container);
	let undo: (() => void) | null = null;
	try {
		undo = renderer.render(container);
		if (renderer.waitForAssets) await renderer.waitForAssets(container);
		// The block is laid out and drawn in a frame of its own before the copy, which is long enough alone.
		await pageYield();
		return await renderer.picture(container, width, height);
	} catch (error) {
		console.warn('Block picture failed:', error);
		return null;
	} finally {
		try {
			undo?.();
		} catch (error) {
			console.warn('Unmounting an off-screen block failed:', error);
		}
		container.remove();
	}
}

const isStyleSheet = (el: Element): boolean =>
	el instanceof HTMLStyleElement || (el instanceof HTMLLinkElement && el.relList.contains('stylesheet'));

export async function renderBlockImage(block: TechnicalFileBlock, sm: SceneManager): Promise<string | null> {
	const component = OFFSCREEN_COMPONENTS[block.type] as Component<Record<string, unknown>> | undefined;
	if (!component) return null;
	const { default: html2canvas } = await import('html2canvas-pro');
	return renderOffscreen(block.rect, {
		render(container) {
			const instance = mount(component, {
				target: container,
				props: { config: block.config, scale: 1, onConfigChange: () => {}, onPopoverChange: () => {} },
				context: new Map([['sceneManager', { get: () => sm }]])
			});
			return () => void unmount(instance);
		},
		waitForAssets: waitForBlockAssets,
		async picture(container, width, height) {
			// What lies wholly past the block's lower or right edge is clipped away: a long table's rows.
			// Found before the copy starts, in one layout of the page.
			const box = container.getBoundingClientRect();
			const clipped = new Set<Element>();
			for (const el of container.querySelectorAll('*')) {
				const r = el.getBoundingClientRect();
				if (r.top >= box.bottom || r.left >= box.right) clipped.add(el);
			}
			const canvas = await html2canvas(container, {
				backgroundColor: '#ffffff',
				scale: BLOCK_RENDER_SCALE,
				width,
				height,
				windowWidth: width,
				windowHeight: height,
				logging: false,
				useCORS: true,
				// The copy's frame goes off screen with the block, not into the body (see offscreen.ts).
				iframeContainer: offscreenHost(),
				// Only what shows of the block is copied: the rest of the page (the 3D view, the drawers)
				// would cost seconds to copy for every picture. Of the head only the styles: the copy would
				// fetch and compile again every module the page preloads, holding the window for seconds.
				ignoreElements: (el) => {
					if (container.contains(el)) return clipped.has(el);
					if (document.body.contains(el)) return !el.contains(container);
					return el.parentElement === document.head && !isStyleSheet(el);
				},
				onclone: (doc) => addPrintFontsTo(doc)
			});
			await pageYield();
			return encodePng(canvas);
		}
	});
}

/**
 * A view block's picture: its saved view captured at three times the block's size on the page, a frame
 * drawn after each of its tiles (the progress modal covers the editor, whose drawing is paused).
 */
export function viewBlockImage(block: TechnicalFileBlock, sm: SceneManager): Promise<string | null> {
	const { rect } = block;
	const viewId = (block.config as ViewportImageConfig).viewId;
	if (!viewId) return Promise.resolve(null);
	const w = Math.round((rect.w * PT_PER_MM * 96) / 72);
	const h = Math.round((rect.h * PT_PER_MM * 96) / 72);
	return captureViewImage(sm, viewId, w, h, PDF_VIEW_PIXEL_RATIO, { frameAfterTile: pageYield });
}

/**
 * What a block's picture depends on: its kind, its size and its configuration, not its place. Blocks
 * alike in these print the same picture, since nothing in the show changes while an export runs.
 */
export const pictureKey = (block: TechnicalFileBlock): string =>
	JSON.stringify([block.type, block.rect.w, block.rect.h, block.config]);

/**
 * The picture maker for one export: a block like one met before gets that block's picture (the same
 * text), so a legend, table or view repeated on many pages is made once. Kept for this export only.
 */
export function eachPictureOnce(make: PictureMaker): PictureMaker {
	const made = new Map<string, Promise<string | null>>();
	return (block, sm) => {
		const key = pictureKey(block);
		let picture = made.get(key);
		if (!picture) {
			picture = make(block, sm);
			made.set(key, picture);
		}
		return picture;
	};
}

export async function blockToPdfNode(
	block: TechnicalFileBlock,
	sm: SceneManager,
	makePicture: PictureMaker = renderBlockImage,
	makeViewPicture: PictureMaker = viewBlockImage,
	measure?: TextMeasure | null
): Promise<PdfNode | null> {
	const { rect } = block;
	switch (block.type) {
		case 'viewport-image': {
			const config = block.config as ViewportImageConfig;
			if (!config.viewId) return null;
			const url = await makeViewPicture(block, sm);
			return url ? image(rect, url) : pdfPlaceholder(rect, `View not found — ${config.viewName ?? config.viewId}`);
		}
		case 'scene-table': {
			const config = block.config as SceneTableConfig;
			if (!config.setupId) return null;
			const url = await makePicture(block, sm);
			return url
				? image(rect, url)
				: pdfPlaceholder(rect, `Table could not be rendered — ${config.setupName ?? config.setupId}`);
		}
		case 'legend': {
			const url = await makePicture(block, sm);
			return url ? image(rect, url) : pdfPlaceholder(rect, 'Legend could not be rendered');
		}
		case 'text-field':
			return textBlockNode(rect, block.config as TextFieldConfig, measure);
		default:
			return null;
	}
}

/**
 * The document definition: A4, no margins, one page per technical-file page. Each distinct picture is
 * named once in the document's images and its nodes refer to it by name: the definition handed to the
 * worker holds every picture once, and the PDF embeds it once however often it is printed.
 */
export function pdfDocument(content: PdfNode[]): PdfNode {
	const images: Record<string, string> = {};
	const names = new Map<string, string>();
	const named = content.map((node) => {
		const url = node.image;
		if (typeof url !== 'string' || !url.startsWith('data:')) return node;
		let name = names.get(url);
		if (name === undefined) {
			name = `picture-${names.size + 1}`;
			names.set(url, name);
			images[name] = url;
		}
		return { ...node, image: name };
	});
	return { pageSize: 'A4', pageMargins: [0, 0, 0, 0], content: named, images };
}

let busy = false;

export async function exportTechnicalFilePdf(
	file: TechnicalFile,
	sm: SceneManager,
	showName: string,
	exportsDir: string
): Promise<PdfExportResult> {
	if (busy) return { ok: false, error: 'Export already in progress' };
	busy = true;
	// The progress modal covers the editor while the export runs: the 3D view behind it is not drawn,
	// so the frames the view captures ask for cost nothing.
	const viewport = sm?.viewport;
	const paused = viewport?.drawingPaused ?? false;
	if (viewport) viewport.drawingPaused = true;
	let maker: PdfMaker | null = null;
	try {
		const filename = pdfFileName(showName);
		const path = await paths.join(exportsDir, filename);
		await fs.mkdir(exportsDir, { recursive: true });
		await ensurePrintFonts();
		// Started now, the worker is ready when the document is: see startPdfMaker.
		maker = startPdfMaker();
		const content: PdfNode[] = [];
		const picture = eachPictureOnce(renderBlockImage);
		const viewPicture = eachPictureOnce(viewBlockImage);
		const text = openPageMeasure();
		try {
			for (const [index, page] of pagesOf(file).entries()) {
				if (index > 0) content.push({ text: '', pageBreak: 'before' });
				for (const block of blocksOf(page)) {
					const node = await blockToPdfNode(block, sm, picture, viewPicture, text.measure);
					if (node) content.push(node);
					// Between blocks the page draws a frame, so its progress keeps moving.
					await pageYield();
				}
			}
		} finally {
			text.close();
		}
		let bytes: Uint8Array;
		try {
			bytes = await maker.make(pdfDocument(content));
		} catch (error) {
			return { ok: false, error: errorText(error, String(error)) };
		}
		// The file plugin replaces a file whole (written beside it, flushed, renamed over it): a failed
		// write, a full disk or a kill leaves an earlier export of the same name as it was.
		try {
			await fs.writeFile(path, bytes);
		} catch (error) {
			return { ok: false, error: errorText(error, String(error)) };
		}
		return { ok: true, filePath: path, filename };
	} finally {
		maker?.stop();
		busy = false;
		// The editor draws again a frame after the one that takes the progress modal away: together, its
		// full frame and the page's restyling would hold the window for twice as long.
		if (viewport && !paused)
			void pageYield()
				.then(pageYield)
				.then(() => {
					if (!busy) viewport.drawingPaused = false;
				});
	}
}

export async function revealExportsFolder(path: string): Promise<void> {
	await opener.openPath(path);
}

/** The editor's "Export PDF": runs the export and tells the user how it went. */
export async function runPdfExport(
	file: TechnicalFile,
	sm: SceneManager,
	showName: string,
	exportsDir: string
): Promise<void> {
	const folder = exportsDir;
	try {
		const result = await exportTechnicalFilePdf(file, sm, showName, exportsDir);
		if (!result.ok) {
			toastStore.error(`PDF export failed: ${result.error || 'unknown error'}`);
			return;
		}
		toastStore.success(`PDF exported — ${result.filename}`, {
			action: {
				label: 'Reveal in Files',
				fn: () =>
					void revealExportsFolder(folder).catch((error) =>
						toastStore.error(`Cannot open folder: ${errorText(error, String(error))}`)
					)
			}
		});
	} catch (error) {
		toastStore.error(`PDF export failed: ${errorText(error, String(error))}`);
	}
}
