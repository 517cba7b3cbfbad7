import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { planChanges } from '$lib/ui/changeSignal.svelte';

/** A source like the scene manager: listeners called on each change. */
class Plan {
	listeners = new Set<() => void>();
	subscribeToChanges(listener: () => void) {
		this.listeners.add(listener);
		return () => this.listeners.delete(listener);
	}
	change() {
		for (const l of [...this.listeners]) l();
	}
}

describe('the change signal', () => {
	it('runs its readers on each change while shown, once on showing after missed changes, and for a new source', () => {
		const first = new Plan();
		const view = $state<{ source: Plan | null; shown: boolean }>({ source: first, shown: true });
		const signal = planChanges(
			() => view.source,
			() => view.shown
		);
		const seen: number[] = [];
		const stop = $effect.root(() => {
			$effect(() => void seen.push(signal.version));
		});
		flushSync();
		first.change();
		flushSync();
		view.shown = false;
		flushSync();
		first.change();
		first.change();
		flushSync();
		const whileHidden = seen.length;
		view.shown = true;
		flushSync();
		const second = new Plan();
		view.source = second;
		flushSync();
		first.change();
		flushSync();
		// Read on start, after the change, on hiding (shown is read), on showing (one catch-up), for the new source.
		expect([seen.length, whileHidden, new Set(seen).size]).toEqual([5, 3, 4]);
		expect(seen[3]).toBe(seen[2]! + 1);
		expect([first.listeners.size, second.listeners.size]).toEqual([0, 1]);
		stop();
		flushSync();
		return new Promise<void>((done) =>
			queueMicrotask(() => {
				expect(second.listeners.size).toBe(0);
				done();
			})
		);
	});
});
