// Counts what the page holds on to: live WebGL objects, pending frame requests, event listeners by
// target and connected resize observers. Installed once, before the first renderer exists. Test pages only.

import { EventDispatcher } from 'three';

type Counter = Record<string, number>;

// Textures the renderer uploaded and has not released (it listens for their dispose until then).
const textures = new Set<object>();

const glLive: Record<string, Set<unknown>> = {};
const frames = new Set<number>();
const listeners = new Map<EventTarget, Set<string>>();
let observers = 0;
let installed = false;

function wrapGl(proto: Record<string, unknown>, create: string, remove: string, kind: string): void {
	const make = proto[create] as (...a: unknown[]) => unknown;
	const drop = proto[remove] as (o: unknown) => void;
	glLive[kind] = new Set();
	proto[create] = function (this: unknown, ...args: unknown[]) {
		const object = make.apply(this, args);
		if (object) glLive[kind]!.add(object);
		return object;
	};
	proto[remove] = function (this: unknown, object: unknown) {
		glLive[kind]!.delete(object);
		return drop.call(this, object);
	};
}

const listenerKey = (type: string, fn: unknown, options: unknown) => {
	const capture = typeof options === 'boolean' ? options : !!(options as { capture?: boolean } | undefined)?.capture;
	return `${type}|${capture}|${fnId(fn)}`;
};
const fnIds = new WeakMap<object, number>();
let nextFn = 1;
function fnId(fn: unknown): number {
	if (!fn || (typeof fn !== 'object' && typeof fn !== 'function')) return 0;
	let id = fnIds.get(fn as object);
	if (!id) fnIds.set(fn as object, (id = nextFn++));
	return id;
}

export function installProbes(): void {
	if (installed) return;
	installed = true;
	const gl = WebGL2RenderingContext.prototype as unknown as Record<string, unknown>;
	for (const [c, d, k] of [
		['createBuffer', 'deleteBuffer', 'buffers'],
		['createTexture', 'deleteTexture', 'textures'],
		['createVertexArray', 'deleteVertexArray', 'vertexArrays'],
		['createProgram', 'deleteProgram', 'programs'],
		['createShader', 'deleteShader', 'shaders'],
		['createFramebuffer', 'deleteFramebuffer', 'framebuffers'],
		['createRenderbuffer', 'deleteRenderbuffer', 'renderbuffers']
	] as const)
		wrapGl(gl, c, d, k);

	const request = window.requestAnimationFrame.bind(window);
	const cancel = window.cancelAnimationFrame.bind(window);
	window.requestAnimationFrame = (fn) => {
		const id = request((t) => {
			frames.delete(id);
			fn(t);
		});
		frames.add(id);
		return id;
	};
	window.cancelAnimationFrame = (id) => {
		frames.delete(id);
		cancel(id);
	};

	const add = EventTarget.prototype.addEventListener;
	const remove = EventTarget.prototype.removeEventListener;
	EventTarget.prototype.addEventListener = function (type, fn, options) {
		if (!listeners.has(this)) listeners.set(this, new Set());
		listeners.get(this)!.add(listenerKey(type, fn, options));
		return add.call(this, type, fn, options);
	};
	EventTarget.prototype.removeEventListener = function (type, fn, options) {
		listeners.get(this)?.delete(listenerKey(type, fn, options));
		return remove.call(this, type, fn, options);
	};

	type Listen = (this: unknown, type: string, fn: unknown) => void;
	const dispatcher = EventDispatcher.prototype as unknown as Record<'addEventListener' | 'removeEventListener', Listen>;
	const listen = dispatcher.addEventListener;
	const unlisten = dispatcher.removeEventListener;
	dispatcher.addEventListener = function (type, fn) {
		if (type === 'dispose' && (this as { isTexture?: boolean }).isTexture) textures.add(this as object);
		return listen.call(this, type, fn);
	};
	dispatcher.removeEventListener = function (type, fn) {
		if (type === 'dispose' && (this as { isTexture?: boolean }).isTexture) textures.delete(this as object);
		return unlisten.call(this, type, fn);
	};

	const Native = window.ResizeObserver;
	window.ResizeObserver = class extends Native {
		#observing = false;
		override observe(target: Element, options?: ResizeObserverOptions) {
			if (!this.#observing) observers++;
			this.#observing = true;
			super.observe(target, options);
		}
		override disconnect() {
			if (this.#observing) observers--;
			this.#observing = false;
			super.disconnect();
		}
	};
}

/** A snapshot of what is held: GL objects by kind, frames, observers, listeners on the given targets. */
export function probe(targets: Record<string, EventTarget>): Counter {
	const out: Counter = {};
	for (const [k, set] of Object.entries(glLive)) out[`gl.${k}`] = set.size;
	out.frames = frames.size;
	out.threeTextures = textures.size;
	out.observers = observers;
	for (const [name, target] of Object.entries(targets)) out[`listeners.${name}`] = listeners.get(target)?.size ?? 0;
	return out;
}

/** What the textures still held are, for a failure message. */
export function heldTextures(): string[] {
	return [...textures].map((t) => {
		const x = t as { constructor: { name: string }; name?: string; image?: { width?: number; height?: number } };
		return `${x.constructor.name} ${x.name ?? ''} ${x.image?.width ?? '?'}x${x.image?.height ?? '?'}`;
	});
}
