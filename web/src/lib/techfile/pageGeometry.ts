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

/** Where every new block lands: centred-ish in the upper half of the page, on the grid. */
export const NEW_BLOCK_RECT: Readonly<BlockRect> = {
	x: Math.round((PAGE_WIDTH_MM / 2 - PAGE_WIDTH_MM / 4) / SNAP_MM) * SNAP_MM,
	y: Math.round((PAGE_HEIGHT_MM / 2 - PAGE_HEIGHT_MM / 8) / SNAP_MM) * SNAP_MM,
	w: Math.round(PAGE_WIDTH_MM / 2 / SNAP_MM) * SNAP_MM,
	h: Math.round(PAGE_HEIGHT_MM / 4 / SNAP_MM) * SNAP_MM
};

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
