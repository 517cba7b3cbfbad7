// Frame timing for the benchmark pages. Test pages only.
import type { SceneManager } from '$lib/engine';

/** The value below which a share `q` of the samples lies. */
export const quantile = (xs: number[], q: number) =>
	[...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))]!;

export interface OrbitFigures {
	median: number;
	p95: number;
	calls: number;
	triangles: number;
}

/** Times `frames` draws while the camera orbits (after 5 not counted); each waits until the GL has finished
 *  (a 1-pixel read). The draw calls and triangles are the last frame's. */
export function orbitFrameTimes(engine: SceneManager, draw: () => void, frames: number): OrbitFigures {
	const gl = engine.renderer.getContext();
	const pixel = new Uint8Array(4);
	const times: number[] = [];
	for (let i = 0; i < frames + 5; i++) {
		engine.cameraManager.rotate((2 * Math.PI) / 240, 0);
		const t0 = performance.now();
		draw();
		gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
		if (i >= 5) times.push(performance.now() - t0);
	}
	const info = engine.renderer.info.render;
	return { median: quantile(times, 0.5), p95: quantile(times, 0.95), calls: info.calls, triangles: info.triangles };
}
