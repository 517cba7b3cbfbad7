import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toastButtons, toastStore, type Toast } from '$lib/common/toast.svelte';

const messages = () => toastStore.toasts.map((t) => t.message);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	vi.useRealTimers();
});

describe('toastStore', () => {
	it('keeps at most three, drops the oldest, and ends each 4000 ms after its own raising', () => {
		toastStore.success('one');
		vi.advanceTimersByTime(1000);
		toastStore.error('two');
		vi.advanceTimersByTime(1000);
		toastStore.info('three');
		vi.advanceTimersByTime(1000);
		toastStore.info('four');
		expect(messages()).toEqual(['two', 'three', 'four']);
		expect(toastStore.toasts.map((t) => t.variant)).toEqual(['error', 'info', 'info']);
		vi.advanceTimersByTime(1000); // the dropped toast's timer fires here and does nothing
		expect(messages()).toEqual(['two', 'three', 'four']);
		vi.advanceTimersByTime(999);
		expect(messages()).toEqual(['two', 'three', 'four']);
		vi.advanceTimersByTime(1);
		expect(messages()).toEqual(['three', 'four']);
		vi.advanceTimersByTime(1000);
		expect(messages()).toEqual(['four']);
		vi.advanceTimersByTime(999);
		expect(messages()).toEqual(['four']);
		vi.advanceTimersByTime(1);
		expect(messages()).toEqual([]);
	});

	it('replaces the list at every change and ignores unknown ids', () => {
		toastStore.info('a', { action: { label: 'Retry', fn: () => {} } });
		const before = toastStore.toasts;
		toastStore.dismiss('no-such-id');
		expect(toastStore.toasts).toBe(before);
		toastStore.info('b');
		expect(toastStore.toasts).not.toBe(before);
		expect(before.map((t) => t.message)).toEqual(['a']);
		const [first, second] = toastStore.toasts;
		expect(first!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
		expect(second!.id).not.toBe(first!.id);
		expect('action' in second!).toBe(false);
		toastStore.dismiss(first!.id);
		expect(messages()).toEqual(['b']);
	});
});

describe('toastStore.hold', () => {
	it('keeps notices until every hold is released, then raises them in order with their full lifetime', () => {
		toastStore.info('before');
		const outer = toastStore.hold();
		const inner = toastStore.hold();
		toastStore.error('one');
		toastStore.success('two', { action: { label: 'Open', fn: () => {} } });
		inner();
		inner(); // a second call of one release changes nothing
		expect(messages()).toEqual(['before']);
		vi.advanceTimersByTime(5000);
		expect(messages()).toEqual([]);
		outer();
		expect(messages()).toEqual(['one', 'two']);
		expect(toastButtons(toastStore.toasts[1]!).map((a) => a.label)).toEqual(['Open']);
		vi.advanceTimersByTime(3999);
		expect(messages()).toEqual(['one', 'two']);
		vi.advanceTimersByTime(1);
		expect(messages()).toEqual([]);
		toastStore.info('after');
		expect(messages()).toEqual(['after']);
	});

	it('with a pace, raises one notice per pace after the first', async () => {
		const release = toastStore.hold();
		for (const m of ['a', 'b', 'c']) toastStore.info(m);
		let step: () => void = () => {};
		const paces: number[] = [];
		const done = release(() => {
			paces.push(toastStore.toasts.length);
			return new Promise<void>((resolve) => (step = resolve));
		});
		expect(messages()).toEqual(['a']);
		step();
		await vi.waitFor(() => expect(messages()).toEqual(['a', 'b']));
		step();
		await done;
		expect(messages()).toEqual(['a', 'b', 'c']);
		expect(paces).toEqual([1, 2]);
	});
});

describe('toastButtons', () => {
	const a = { label: 'A', fn: () => {} };
	const b = { label: 'B', fn: () => {} };
	const c = { label: 'C', fn: () => {} };
	it.each<[string, Partial<Toast>, string[]]>([
		['both given: only the row', { action: a, actions: [b, c] }, ['B', 'C']],
		['an empty row: the single action', { action: a, actions: [] }, ['A']],
		['only the action', { action: a }, ['A']],
		['none', {}, []]
	])('%s', (_case, options, labels) => {
		const toast: Toast = { id: 'x', variant: 'info', message: 'm', ...options };
		expect(toastButtons(toast).map((x) => x.label)).toEqual(labels);
	});
});
