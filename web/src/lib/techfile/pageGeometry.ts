// Page geometry of the technical-file editor: millimetres on an A4 page, shown at 96 pixels per inch
// times the editor's zoom, with moves and sizes snapped to a 5 mm grid.
import type { BlockRect } from '$lib/model/technicalFileStore';

export const PX_PER_MM = 3.7795275591;
export const PAGE_WIDTH_MM = 210;
export const PAGE_HEIGHT_MM = 297;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 2;
export const ZOOM_DEFAULT = 0.5;
export const ZOOM_STEP = 0.05;
export const SNAP_MM = 5;
export const MIN_BLOCK_MM = 10;
/** Screen pixels per typographic point at true scale (96 / 72). */
export const PX_PER_PT = (25.4 / 72) * PX_PER_MM;

export const mmToPx = (mm: number, zoom: number): number => mm * PX_PER_MM * zoom;
export const pxToMm = (px: number, zoom: number): number => px / (PX_PER_MM * zoom);

export function pageSizePx(zoom: number): { width: number; height: number } {
	return { width: mmToPx(PAGE_WIDTH_MM, zoom), height: mmToPx(PAGE_HEIGHT_MM, zoom) };
}

export function clampZoom(z: number): number {
	if (!Number.isFinite(z)) return ZOOM_DEFAULT;
	return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
}

/** The zoom as the header shows it: a whole percentage, halves rounded up. */
export const zoomPercent = (zoom: number): string => `${Math.round(zoom * 100)}%`;

/** Nearest multiple of the grid, halves toward positive infinity. */
export const snap = (v: number): number => Math.round(v / SNAP_MM) * SNAP_MM;

/** Where a new block lands on a free page: centred-ish in the upper half of the page, on the grid. */
export const NEW_BLOCK_RECT: Readonly<BlockRect> = {
	x: Math.round((PAGE_WIDTH_MM / 2 - PAGE_WIDTH_MM / 4) / SNAP_MM) * SNAP_MM,
	y: Math.round((PAGE_HEIGHT_MM / 2 - PAGE_HEIGHT_MM / 8) / SNAP_MM) * SNAP_MM,
	w: Math.round(PAGE_WIDTH_MM / 2 / SNAP_MM) * SNAP_MM,
	h: Math.round(PAGE_HEIGHT_MM / 4 / SNAP_MM) * SNAP_MM
};

const overlaps = (a: BlockRect, b: BlockRect): boolean =>
	a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The share of the usual size a new block may shrink to, in turn, when the page has no room for it whole. */
const NEW_BLOCK_SHRINK = [1, 0.75, 0.5, 0.35, 0.25];

/**
 * Where a new block lands on a page that holds `blocks`: the usual place when it is free, otherwise the
 * free place on the page's grid nearest to it (the higher, then the further left, of equals), at the usual
 * size or, when the page has no room for that, the largest smaller one that fits. A page with no room at
 * all gets the block a step down and right of the last one, still on the page.
 */
export function newBlockRect(blocks: readonly BlockRect[]): BlockRect {
	const centre = { x: NEW_BLOCK_RECT.x + NEW_BLOCK_RECT.w / 2, y: NEW_BLOCK_RECT.y + NEW_BLOCK_RECT.h / 2 };
	for (const share of NEW_BLOCK_SHRINK) {
		const w = Math.max(MIN_BLOCK_MM, snap(NEW_BLOCK_RECT.w * share));
		const h = Math.max(MIN_BLOCK_MM, snap(NEW_BLOCK_RECT.h * share));
		let best: { rect: BlockRect; distance: number } | null = null;
		for (let y = 0; y + h <= PAGE_HEIGHT_MM; y += SNAP_MM) {
			for (let x = 0; x + w <= PAGE_WIDTH_MM; x += SNAP_MM) {
				const rect = { x, y, w, h };
				if (blocks.some((b) => overlaps(rect, b))) continue;
				const distance = Math.hypot(x + w / 2 - centre.x, y + h / 2 - centre.y);
				if (!best || distance < best.distance - 1e-9) best = { rect, distance };
			}
		}
		if (best) return best.rect;
	}
	const last = blocks.at(-1) ?? NEW_BLOCK_RECT;
	const { w, h } = NEW_BLOCK_RECT;
	const x = Math.min(PAGE_WIDTH_MM - w, Math.max(0, snap(last.x + 10)));
	const y = Math.min(PAGE_HEIGHT_MM - h, Math.max(0, snap(last.y + 10)));
	return { x, y, w, h };
}

/** A move puts the block on the page's grid, not in grid steps from where it was. */
export function movedRect(start: BlockRect, dxPx: number, dyPx: number, zoom: number): BlockRect {
	return { ...start, x: snap(start.x + pxToMm(dxPx, zoom)), y: snap(start.y + pxToMm(dyPx, zoom)) };
}

export type ResizeHandle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const RESIZE_HANDLES: readonly ResizeHandle[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

/** Sizes, not edges, are snapped; the edge opposite the handle stays where it was. */
export function resizedRect(
	start: BlockRect,
	handle: ResizeHandle,
	dxPx: number,
	dyPx: number,
	zoom: number
): BlockRect {
	const dx = pxToMm(dxPx, zoom);
	const dy = pxToMm(dyPx, zoom);
	const next = { ...start };
	if (handle.includes('e')) next.w = Math.max(MIN_BLOCK_MM, snap(start.w + dx));
	if (handle.includes('s')) next.h = Math.max(MIN_BLOCK_MM, snap(start.h + dy));
	if (handle.includes('w')) {
		const size = Math.max(MIN_BLOCK_MM, snap(start.w - dx));
		next.x = start.x + start.w - size;
		next.w = size;
	}
	if (handle.includes('n')) {
		const size = Math.max(MIN_BLOCK_MM, snap(start.h - dy));
		next.y = start.y + start.h - size;
		next.h = size;
	}
	return next;
}

export const HANDLE_CURSORS: Record<ResizeHandle, string> = {
	n: 'ns-resize',
	s: 'ns-resize',
	e: 'ew-resize',
	w: 'ew-resize',
	ne: 'nesw-resize',
	sw: 'nesw-resize',
	nw: 'nwse-resize',
	se: 'nwse-resize'
};
