// A scene manager on the stand-in page, with uuids and clocks a test can predict.
import { vi } from 'vitest';
import { SceneManager } from '$lib/engine';
import { installFakePage, type FakePage } from './fakeDom';

export function makeSceneManager(config: Partial<ConstructorParameters<typeof SceneManager>[0]> = {}): {
	sm: SceneManager;
	page: FakePage;
} {
	const page = installFakePage();
	const sm = new SceneManager({ canvas: page.htmlCanvas, createRenderer: page.createRenderer, ...config });
	return { sm, page };
}

/** uuids "00000000-0000-4000-8000-<counter>" in the order they are made. */
export function predictableUuids(): () => void {
	let n = 0;
	const spy = vi.spyOn(globalThis.crypto, 'randomUUID').mockImplementation(() => {
		n += 1;
		return `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}` as `${string}-${string}-${string}-${string}-${string}`;
	});
	return () => spy.mockRestore();
}
