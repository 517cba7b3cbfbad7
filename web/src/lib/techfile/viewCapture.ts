// Pictures of saved views, rendered with the editor's own renderer and scene. One queue for the page
// runs them strictly one after another, and each puts the editor back exactly as it found it, also
// when the capture fails.
//
// A picture is drawn in tiles of the canvas's own size, each a part of the whole view (the camera's view
// offset), and copied into place: the canvas is never resized, since each size given to it reallocates
// and clears its multisampled drawing buffer (hundreds of milliseconds under software GL, twice a picture).
// Same renderer, same context, same tone mapping and output: the tiles are the picture the canvas would
// draw at the picture's size. Neighbouring tiles overlap by a few pixels that are not copied, so nothing
// drawn at a tile's edge (a line clipped there, the sketchy edges that read neighbouring pixels) differs.
import { Vector2, type Object3D, type OrthographicCamera, type PerspectiveCamera } from 'three';
import { copyLabelConfig, type SceneManager } from '$lib/engine';
import { pageYield } from '$lib/model/pageSlices';

export const PREVIEW_LONG_SIDE_PX = 800;
export const PREVIEW_DEBOUNCE_MS = 200;
export const FRAME_READBACK_TIMEOUT_MS = 15000;
const DEFAULT_ASPECT = 4 / 3;
/** Pixels around each tile drawn but not copied. */
export const TILE_MARGIN_PX = 2;
/** A canvas smaller than this on a side (a collapsed editor) is sized to the picture instead. */
const MIN_TILE_PX = 128;

let queue: Promise<unknown> = Promise.resolve();

export interface CaptureOptions {
	/**
	 * Waits for a frame after each tile is drawn, before it is copied, the editor still set to the view:
	 * only for a caller that keeps the editor covered and its drawing paused meanwhile (the PDF export),
	 * so that no input and no frame of the editor's own lands in between.
	 */
	frameAfterTile?: () => Promise<void>;
}

/** The PNG data URL of the view at width × ratio by height × ratio pixels, or null when the view does not exist. */
export function captureViewImage(
	sm: SceneManager,
	viewId: string,
	width: number,
	height: number,
	pixelRatio = 1,
	options: CaptureOptions = {}
): Promise<string | null> {
	const run = queue.then(
		() => captureNow(sm, viewId, width, height, pixelRatio, options),
		() => captureNow(sm, viewId, width, height, pixelRatio, options)
	);
	queue = run.catch(() => undefined);
	return run;
}

/** Aspect of a block, 4/3 for a block without a positive size. */
export const blockAspect = (w: number, h: number): number => (w > 0 && h > 0 ? w / h : DEFAULT_ASPECT);

/** The preview's pixel size: 800 on the long side. */
export function previewSize(aspect: number): { width: number; height: number } {
	return aspect >= 1
		? { width: PREVIEW_LONG_SIDE_PX, height: Math.round(PREVIEW_LONG_SIDE_PX / aspect) }
		: { width: Math.round(PREVIEW_LONG_SIDE_PX * aspect), height: PREVIEW_LONG_SIDE_PX };
}

export const previewKey = (viewId: string | null, aspect: number): string => `${viewId ?? ''}:${aspect.toFixed(2)}`;

interface EditorState {
	restore(): void;
}

/** Everything a recall changes, recorded so that it can be put back as it was. */
function recordEditor(sm: SceneManager): EditorState {
	const cm = sm.cameraManager;
	const persp = cm.camera as PerspectiveCamera;
	const ortho = cm.orthographicCamera as OrthographicCamera;
	const projection = cm.getProjection();
	const position = cm.getPosition();
	const target = cm.getTarget();
	const zoom = cm.getZoom();
	const quaternion = cm.getActiveCamera().quaternion.clone();
	const perspAspect = persp.aspect;
	const perspZoom = persp.zoom;
	const orthoFrustum = { left: ortho.left, right: ortho.right, top: ortho.top, bottom: ortho.bottom, zoom: ortho.zoom };
	const size = sm.renderer.getSize(new Vector2());
	const labels = copyLabelConfig(sm.labelManager.getConfig());
	const renderMode = sm.getRenderMode();
	const layers = sm.layerManager.getLayers().map((l) => ({
		layer: l,
		visible: l.visible,
		hasLock: 'locked' in l.userData,
		locked: l.userData.locked
	}));
	const classes = sm.classManager.getClasses().map((c) => ({
		cls: c,
		hasFlag: 'classVisible' in c.userData,
		visible: c.userData.classVisible
	}));
	const members: { node: Object3D; visible: boolean }[] = [];
	sm.traverse((node) => {
		if ((node as { classing?: string }).classing) members.push({ node, visible: node.visible });
	});
	const activeView = sm.viewManager.getActiveViewId();

	return {
		restore() {
			const full = sm.renderer.getSize(new Vector2());
			if (full.x !== size.x || full.y !== size.y) sm.renderer.setSize(size.x, size.y, false);
			persp.clearViewOffset();
			ortho.clearViewOffset();
			cm.restoreView(position, target, zoom, projection);
			// The orbit controls recompute the position through angles; put back the very numbers.
			const active = cm.getActiveCamera();
			active.position.copy(position);
			active.quaternion.copy(quaternion);
			cm.controls.target.copy(target);
			persp.aspect = perspAspect;
			if (projection === 'orthographic') persp.zoom = perspZoom;
			persp.updateProjectionMatrix();
			Object.assign(ortho, orthoFrustum);
			if (projection === 'perspective') ortho.zoom = orthoFrustum.zoom;
			ortho.updateProjectionMatrix();
			cm.getActiveCamera().updateMatrixWorld();
			sm.syncActiveCameraConsumers();
			if (sm.getRenderMode() !== renderMode) sm.setRenderMode(renderMode);
			for (const { layer, visible, hasLock, locked } of layers) {
				layer.visible = visible;
				if (hasLock) layer.userData.locked = locked;
				else delete layer.userData.locked;
			}
			for (const { cls, hasFlag, visible } of classes) {
				if (hasFlag) cls.userData.classVisible = visible;
				else delete cls.userData.classVisible;
			}
			for (const { node, visible } of members) node.visible = visible;
			sm.labelManager.setConfig(labels);
			sm.refreshLabels();
			const effect = sm.activePostEffect;
			if (effect) {
				effect.setSize(size.x, size.y);
				sm.renderModeManager.setCamera(cm.getActiveCamera());
			}
			sm.viewManager.setActiveViewId(activeView);
			sm.viewport.settle();
		}
	};
}

/** The canvas as a PNG data URL, encoded without holding up the page. */
export function encodePng(canvas: HTMLCanvasElement): Promise<string> {
	return new Promise((resolve, reject) => {
		const timer = setTimeout(
			() => reject(new Error(`Frame readback timed out after ${FRAME_READBACK_TIMEOUT_MS} ms`)),
			FRAME_READBACK_TIMEOUT_MS
		);
		canvas.toBlob((blob) => {
			clearTimeout(timer);
			if (!blob) {
				reject(new Error('toBlob returned null'));
				return;
			}
			const reader = new FileReader();
			reader.onload = () => resolve(String(reader.result));
			reader.onerror = () => reject(reader.error ?? new Error('Could not read the captured image'));
			reader.readAsDataURL(blob);
		}, 'image/png');
	});
}

/** Where each tile of a picture lies: its left and top in the picture, and the size it copies. */
export function pictureTiles(
	outW: number,
	outH: number,
	tileW: number,
	tileH: number,
	margin = TILE_MARGIN_PX
): { x: number; y: number; w: number; h: number }[] {
	const stepX = tileW - 2 * margin;
	const stepY = tileH - 2 * margin;
	const tiles: { x: number; y: number; w: number; h: number }[] = [];
	for (let y = 0; y < outH; y += stepY)
		for (let x = 0; x < outW; x += stepX)
			tiles.push({ x, y, w: Math.min(stepX, outW - x), h: Math.min(stepY, outH - y) });
	return tiles;
}

async function captureNow(
	sm: SceneManager,
	viewId: string,
	width: number,
	height: number,
	pixelRatio: number,
	options: CaptureOptions
): Promise<string | null> {
	if (!sm.viewManager.getAll().some((v) => v.id === viewId)) return null;
	const saved = recordEditor(sm);
	const outW = Math.max(1, Math.round(width * pixelRatio));
	const outH = Math.max(1, Math.round(height * pixelRatio));
	const aspect = outW / outH;
	const canvas = sm.renderer.domElement;
	let picture: HTMLCanvasElement;
	try {
		const dpr = sm.renderer.getPixelRatio();
		let margin = TILE_MARGIN_PX;
		if (canvas.width < MIN_TILE_PX || canvas.height < MIN_TILE_PX) {
			// No room for tiles: the drawing buffer is sized to the picture, one tile.
			sm.renderer.setSize(outW / dpr, outH / dpr, false);
			margin = 0;
		}
		const tileW = canvas.width;
		const tileH = canvas.height;
		sm.viewManager.recall(viewId);
		sm.syncActiveCameraConsumers();
		const camera = sm.cameraManager.getActiveCamera() as PerspectiveCamera | OrthographicCamera;
		if ((camera as OrthographicCamera).isOrthographicCamera) sm.cameraManager.updateOrthographicAspect(aspect);
		else {
			(camera as PerspectiveCamera).aspect = aspect;
			camera.updateProjectionMatrix();
		}
		camera.updateMatrixWorld();
		sm.refreshLabels();
		const effect = sm.getRenderMode() === 'sketchy' ? sm.activePostEffect : null;
		if (effect) {
			// The effect's images match the drawing buffer, so a tile's edges are found as the canvas finds them.
			effect.setSize(tileW / dpr, tileH / dpr);
			sm.renderModeManager.setCamera(camera);
		}
		let ctx: CanvasRenderingContext2D | null = null;
		const tiles = pictureTiles(outW, outH, tileW, tileH, margin);
		// Drawn as the editor draws its frames, alike meshes as one instanced draw: the programs are those the
		// editor's frames compiled (a first capture compiled its own, seconds on a loaded machine), and on
		// software GL a draw's cost is per call.
		const { batcher } = sm.viewport;
		for (const tile of tiles) {
			camera.setViewOffset(outW, outH, tile.x - margin, tile.y - margin, tileW, tileH);
			batcher.begin(sm);
			try {
				if (effect) effect.render();
				else sm.renderer.render(sm, camera);
			} finally {
				batcher.end();
			}
			// The drawing buffer outlives a frame: the GL finishes the tile while the page draws one.
			if (options.frameAfterTile) await options.frameAfterTile();
			if (!ctx) {
				const copy = document.createElement('canvas');
				copy.width = outW;
				copy.height = outH;
				ctx = copy.getContext('2d');
				if (!ctx) throw new Error('No canvas to put the picture together in');
			}
			ctx.drawImage(canvas, margin, margin, tile.w, tile.h, tile.x, tile.y, tile.w, tile.h);
		}
		picture = ctx!.canvas;
	} finally {
		saved.restore();
	}
	// The editor is back and draws a frame before the picture is encoded, a long step of its own.
	await pageYield();
	return encodePng(picture);
}
