// How a view follows something that reports its changes (the engine, its patch): `version` moves after
// each reported change, so a derived value or effect that reads it runs again. While the view is hidden a
// change is only remembered, and `version` moves once when the view is shown again: a closed drawer does
// no work for changes no one sees. A new source counts as a change.
import { untrack } from 'svelte';
import { createSubscriber } from 'svelte/reactivity';

/** Starts listening to the source's changes and hands back how to stop. */
export type Listen<T> = (source: T, listener: () => void) => () => void;

export class ChangeSignal<T extends object> {
	readonly #source: () => T | null | undefined;
	readonly #listen: Listen<T>;
	readonly #shown: () => boolean;
	#of: T | null = null;
	#subscribe: (() => void) | null = null;
	#version = 0;
	#missed = false;

	/** `source` and `shown` are read reactively: a new source is listened to, a view shown again catches up. */
	constructor(source: () => T | null | undefined, listen: Listen<T>, shown: () => boolean = () => true) {
		this.#source = source;
		this.#listen = listen;
		this.#shown = shown;
	}

	get version(): number {
		const source = this.#source() ?? null;
		if (source !== this.#of) {
			this.#of = source;
			this.#version += 1;
			this.#missed = false;
			this.#subscribe = source ? createSubscriber((update) => this.#listen(source, () => this.#changed(update))) : null;
		}
		this.#subscribe?.();
		// Always read, so that a view hidden when it last read catches up as it is shown.
		const shown = this.#shown();
		if (this.#missed && shown) {
			this.#missed = false;
			this.#version += 1;
		}
		return this.#version;
	}

	#changed(update: () => void): void {
		if (untrack(this.#shown)) {
			this.#version += 1;
			update();
		} else this.#missed = true;
	}
}

/** The scene manager's change notices (anything with `subscribeToChanges`). */
export function planChanges<T extends { subscribeToChanges(listener: () => void): () => void }>(
	source: () => T | null | undefined,
	shown?: () => boolean
): ChangeSignal<T> {
	return new ChangeSignal(source, (s, listener) => s.subscribeToChanges(listener), shown);
}
