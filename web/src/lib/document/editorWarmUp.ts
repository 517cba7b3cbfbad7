// The editor's drawing, made once while the shows list or the home page stands idle: an engine on a
// canvas of a pixel draws what a plan's first frame draws (grids, lights, the placeholder cones of an
// import) and is let go. Each editor is a page load of its own, so nothing of this engine outlives the
// page; what does is the GL driver's cache of compiled programs and the window's compositor, which then
// find the editor's programs compiled and its canvas's layer known, so that opening a show or starting an
// import does not stall on them.
import { newWebGLRenderer, SceneManager } from '$lib/engine';
import { pageYield, sliceClock } from '$lib/model/pageSlices';
import { installRestoreServices } from './installServices';
import { warmUpPlaceholderDraw } from './mvrImport';

let running: Promise<boolean> | null = null;

/** Draws the editor's first frame once on a pixel of the page; answers whether it was drawn. */
export function warmUpEditorDrawing(): Promise<boolean> {
	if (typeof document === 'undefined' || typeof requestAnimationFrame !== 'function') return Promise.resolve(false);
	running ??= warmUp().finally(() => (running = null));
	return running;
}

async function warmUp(): Promise<boolean> {
	const host = document.createElement('div');
	host.setAttribute('aria-hidden', 'true');
	// A pixel in the corner, under nothing and taking no input: on screen, so the compositor draws its layer.
	Object.assign(host.style, {
		position: 'fixed',
		right: '0',
		bottom: '0',
		width: '1px',
		height: '1px',
		overflow: 'hidden',
		pointerEvents: 'none'
	});
	const canvas = document.createElement('canvas');
	Object.assign(canvas.style, { display: 'block', width: '1px', height: '1px' });
	host.append(canvas);
	document.body.append(host);
	let sm: SceneManager | null = null;
	try {
		await pageYield();
		const renderer = newWebGLRenderer(canvas);
		await pageYield();
		installRestoreServices();
		sm = new SceneManager({ canvas, createRenderer: () => renderer });
		// Cleared to nothing, the pixel shows the page beneath (the background is a clear, no program).
		sm.background = null;
		renderer.setClearAlpha(0);
		sm.createLayer('Main Layer');
		await pageYield();
		await warmUpPlaceholderDraw(sm, true);
		await sm.viewport.warmUp(sliceClock());
		await pageYield();
		sm.viewport.renderFrame();
		await pageYield();
		await pageYield();
		return true;
	} catch (error) {
		console.warn('[editorWarmUp] the editor drawing was not warmed:', error);
		return false;
	} finally {
		const renderer = sm?.viewport.renderer;
		sm?.dispose();
		renderer?.forceContextLoss();
		host.remove();
	}
}
