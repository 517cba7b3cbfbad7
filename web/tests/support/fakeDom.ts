// Just enough of a page for the engine in Node: a canvas inside a sized container, the window's
// frame requests, resize listeners and observers, and a renderer that draws nothing. Each keeps count
// of what is still registered, so a test can tell that nothing was left behind.
import { vi } from 'vitest';
import type { Camera, Object3D, WebGLRenderer } from 'three';

type Listener = (event: unknown) => void;

export class FakeEventTarget {
	readonly listeners = new Map<string, Set<Listener>>();
	addEventListener(type: string, fn: Listener): void {
		if (!this.listeners.has(type)) this.listeners.set(type, new Set());
		this.listeners.get(type)!.add(fn);
	}
	removeEventListener(type: string, fn: Listener): void {
		this.listeners.get(type)?.delete(fn);
	}
	dispatch(type: string, event: unknown = {}): void {
		for (const fn of [...(this.listeners.get(type) ?? [])]) fn(event);
	}
	/** Listeners still registered, of every type. */
	get listenerCount(): number {
		let n = 0;
		for (const set of this.listeners.values()) n += set.size;
		return n;
	}
}

export class FakeElement extends FakeEventTarget {
	clientWidth: number;
	clientHeight: number;
	parentElement: FakeElement | null = null;
	style: Record<string, string> = {};
	ownerDocument: FakeEventTarget;
	constructor(width: number, height: number, doc: FakeEventTarget) {
		super();
		this.clientWidth = width;
		this.clientHeight = height;
		this.ownerDocument = doc;
	}
	getRootNode(): FakeEventTarget {
		return this.ownerDocument;
	}
	setPointerCapture(): void {}
	releasePointerCapture(): void {}
	focus(): void {}
}

export interface FakeRenderer {
	domElement: FakeElement;
	renders: { scene: Object3D; camera: Camera }[];
	sizes: [number, number][];
	disposed: boolean;
	toneMapping: number;
	toneMappingExposure: number;
	info: { render: { calls: number; triangles: number }; memory: { geometries: number; textures: number } };
	setPixelRatio(r: number): void;
	getPixelRatio(): number;
	setSize(w: number, h: number): void;
	setDrawingBufferSize(w: number, h: number, ratio: number): void;
	/** The last size set, as the post effects ask for it. */
	getSize(target: { set(x: number, y: number): unknown }): unknown;
	render(scene: Object3D, camera: Camera): void;
	dispose(): void;
}

export function fakeRenderer(canvas: FakeElement, onRender?: (scene: Object3D) => void): FakeRenderer {
	return {
		domElement: canvas,
		renders: [],
		sizes: [],
		disposed: false,
		toneMapping: 0,
		toneMappingExposure: 1,
		info: { render: { calls: 0, triangles: 0 }, memory: { geometries: 0, textures: 0 } },
		setPixelRatio() {},
		getPixelRatio() {
			return 1;
		},
		setSize(w, h) {
			this.sizes.push([w, h]);
		},
		setDrawingBufferSize(w, h) {
			this.sizes.push([w, h]);
		},
		getSize(target) {
			const [w, h] = this.sizes.at(-1) ?? [0, 0];
			return target.set(w, h);
		},
		render(scene, camera) {
			onRender?.(scene);
			this.renders.push({ scene, camera });
		},
		dispose() {
			this.disposed = true;
		}
	};
}

export interface FakePage {
	document: FakeEventTarget;
	window: FakeEventTarget;
	container: FakeElement;
	canvas: FakeElement;
	/** Pending animation-frame callbacks by id. */
	frames: Map<number, () => void>;
	/** Resize observers not yet disconnected, with their callbacks. */
	observers: Set<{ callback: () => void }>;
	/** Runs the pending frames once (those they request wait for the next call). */
	runFrame(): void;
	renderers: FakeRenderer[];
	createRenderer: (canvas: HTMLCanvasElement) => WebGLRenderer;
	/** The canvas as the engine's type. */
	htmlCanvas: HTMLCanvasElement;
}

/** Installs the window globals; call `vi.unstubAllGlobals()` after the test. */
export function installFakePage(width = 1200, height = 800): FakePage {
	const document = new FakeEventTarget();
	const window = new FakeEventTarget();
	const container = new FakeElement(width, height, document);
	const canvas = new FakeElement(width, height, document);
	canvas.parentElement = container;
	const frames = new Map<number, () => void>();
	const observers = new Set<{ callback: () => void }>();
	let nextFrame = 1;
	vi.stubGlobal('requestAnimationFrame', (fn: () => void) => {
		const id = nextFrame++;
		frames.set(id, fn);
		return id;
	});
	vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
	vi.stubGlobal('addEventListener', window.addEventListener.bind(window));
	vi.stubGlobal('removeEventListener', window.removeEventListener.bind(window));
	vi.stubGlobal('devicePixelRatio', 1);
	vi.stubGlobal('innerWidth', width);
	vi.stubGlobal('innerHeight', height);
	vi.stubGlobal(
		'ResizeObserver',
		class {
			entry: { callback: () => void };
			constructor(callback: () => void) {
				this.entry = { callback };
			}
			observe() {
				observers.add(this.entry);
			}
			disconnect() {
				observers.delete(this.entry);
			}
		}
	);
	const renderers: FakeRenderer[] = [];
	return {
		document,
		window,
		container,
		canvas,
		frames,
		observers,
		renderers,
		htmlCanvas: canvas as unknown as HTMLCanvasElement,
		runFrame() {
			const due = [...frames.entries()];
			for (const [id, fn] of due) {
				frames.delete(id);
				fn();
			}
		},
		createRenderer: (c) => {
			const r = fakeRenderer(c as unknown as FakeElement);
			renderers.push(r);
			return r as unknown as WebGLRenderer;
		}
	};
}
