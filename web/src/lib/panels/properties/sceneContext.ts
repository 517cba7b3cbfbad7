// The editor page offers its engine to every component below it under "sceneManager": a getter that may
// give nothing (no engine yet, or outside the editor).
import { getContext } from 'svelte';
import type { SceneManager } from '$lib/engine';

export const SCENE_MANAGER_CONTEXT = 'sceneManager';

export interface SceneManagerLookup {
	get: () => SceneManager | null | undefined;
}

/** Call during component initialisation; the getter is read when the engine is needed. */
export function sceneManagerLookup(): () => SceneManager | null {
	const lookup = getContext<SceneManagerLookup | undefined>(SCENE_MANAGER_CONTEXT);
	return () => lookup?.get() ?? null;
}
