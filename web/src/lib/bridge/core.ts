// The one way from the page to the native side. The native shell injects
// `window.__QUARVINE_INTERNALS__` at document start; everything in the UI
// goes through the wrappers of this folder, never through that object.

export interface InvokeOptions {
	headers?: Record<string, string>;
}

/** What the native shell injects into the page (or a test puts in its place). */
export interface QuarvineInternals {
	/**
	 * Calls a command. `args` is a JSON object of camelCase keys, or raw bytes
	 * that travel as the request body (then `options.headers` carries the rest).
	 * Resolves with the command's JSON value; rejects with its error value.
	 */
	invoke(cmd: string, args: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<unknown>;
	/** Registers a callback for messages from the native side and returns its id. */
	transformCallback(callback: (message: unknown) => void, once?: boolean): number;
	/** Turns a local path into a URL of the given protocol that the page may load. */
	convertFileSrc(path: string, protocol: string): string;
}

declare global {
	interface Window {
		__QUARVINE_INTERNALS__?: QuarvineInternals;
	}
}

let testInternals: QuarvineInternals | null = null;

/**
 * Puts a test double in place of the injected bridge (vitest has no window);
 * null goes back to the injected one.
 */
export function setBridgeForTests(internals: QuarvineInternals | null): void {
	testInternals = internals;
}

function internals(): QuarvineInternals {
	if (testInternals) return testInternals;
	const injected = typeof window !== 'undefined' ? window.__QUARVINE_INTERNALS__ : undefined;
	if (!injected) throw new Error('Native bridge is not available');
	return injected;
}

/** Whether the page runs inside the native shell (or under a test double). */
export function isBridgeAvailable(): boolean {
	return testInternals !== null || (typeof window !== 'undefined' && !!window.__QUARVINE_INTERNALS__);
}

/**
 * Calls a native command by name. The returned promise rejects with the
 * command's error value (a text for every command of this application).
 */
export async function invoke<T>(
	cmd: string,
	args?: Record<string, unknown> | Uint8Array,
	options?: InvokeOptions
): Promise<T> {
	return (await internals().invoke(cmd, args ?? {}, options)) as T;
}

/**
 * A channel the native side sends messages through while a command runs
 * (`import_mvr`'s `onProgress`). It travels in the argument object as the
 * text "__CHANNEL__:<id>"; the shell delivers its messages in order to the
 * callback registered under that id, one JSON value per message.
 */
export class Channel<T = unknown> {
	readonly id: number;
	#onmessage: (message: T) => void = () => {};

	constructor(onmessage?: (message: T) => void) {
		if (onmessage) this.#onmessage = onmessage;
		this.id = internals().transformCallback((message) => this.#onmessage(message as T));
	}

	set onmessage(handler: (message: T) => void) {
		this.#onmessage = handler;
	}

	get onmessage(): (message: T) => void {
		return this.#onmessage;
	}

	toJSON(): string {
		return `__CHANNEL__:${this.id}`;
	}
}

/** The URL under which the page loads a local file (imported 3D models). */
export function convertFileSrc(path: string, protocol = 'asset'): string {
	return internals().convertFileSrc(path, protocol);
}
