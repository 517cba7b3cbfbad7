import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PatchFixture, SceneManager } from '$lib/engine';
import { MVRFixture } from '$lib/model/objects';
import { PatchDrawerState } from '$lib/panels/patch/patchDrawerState.svelte';
import { makeSceneManager } from '../support/scene';

let stop: (() => void) | null = null;
let sm: SceneManager | null = null;
afterEach(() => {
	stop?.();
	sm?.dispose();
});

describe('the Patch drawer state', () => {
	it('reads the patch once per change while open, only notes changes while closed, and catches up on opening', () => {
		sm = makeSceneManager().sm;
		const layer = sm.createLayer('Main');
		const fixtures = ['A', 'B'].map((name) => {
			const f = new MVRFixture(name);
			layer.add(f);
			return f as unknown as PatchFixture;
		});
		sm.patchManager.autoPatch(fixtures, 1, 1);
		const view = $state({ shown: true });
		const engine = sm;
		const patch = new PatchDrawerState({
			get sceneManager() {
				return engine;
			},
			selectedObjects: [],
			get shown() {
				return view.shown;
			}
		});
		const reads = vi.spyOn(sm.patchManager, 'getPatchOverview');
		const drawn: string[][] = [];
		stop = $effect.root(() => {
			$effect(() => void drawn.push(patch.rows.map((r) => `${r.fixture.name}@${r.start}`)));
		});
		flushSync();
		sm.patchManager.setAddress(fixtures[1]!, 1, 100);
		flushSync();
		const open = reads.mock.calls.length;
		view.shown = false;
		flushSync();
		sm.patchManager.setAddress(fixtures[1]!, 1, 200);
		sm.patchManager.setAddress(fixtures[0]!, 1, 300);
		flushSync();
		expect(reads.mock.calls.length).toBe(open);
		view.shown = true;
		flushSync();
		expect(drawn.at(0)).toHaveLength(2);
		expect(drawn.at(-2)).toEqual(['A@1', 'B@100']);
		expect(drawn.at(-1)).toEqual(['B@200', 'A@300']);
		expect(reads.mock.calls.length).toBe(open + 1);
	});
});
