// A small observable store (subscribe, set, update), the contract Svelte's stores follow.

type Subscriber<T> = (value: T) => void;

export function writableStore<T>(initial: T) {
	let value = initial;
	const subscribers = new Set<Subscriber<T>>();
	return {
		subscribe(fn: Subscriber<T>): () => void {
			subscribers.add(fn);
			fn(value);
			return () => subscribers.delete(fn);
		},
		set(next: T): void {
			value = next;
			for (const fn of subscribers) fn(value);
		},
		update(fn: (v: T) => T): void {
			this.set(fn(value));
		},
		get: (): T => value
	};
}
