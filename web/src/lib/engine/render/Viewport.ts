// Joins the scene to the page's canvas: perspective camera, WebGL renderer, orbit controls, sizing
// to the canvas's container, the frame loop, and the floor point under the pointer.
//
// Frames are drawn on demand, as the three.js editor's viewport does: a change (the camera, the
// controls, the plan, the selection, the pointer or a key on the page) asks for one, and an idle
// editor draws nothing. While the camera moves the frame is drawn at a lower pixel ratio, which under
// software GL also cuts the multisampling work by the same share; the full frame follows once the
// camera has been still for a moment.
import {
	ACESFilmicToneMapping,
	PerspectiveCamera,
	Plane,
	Raycaster,
	Vector2,
	Vector3,
	WebGLRenderer,
	type BufferGeometry,
	type Camera,
	type Mesh,
	type Object3D,
	type Scene
} from 'three';
import { levelOfDetail, modelStandIn, pendingLevelsOfDetail, standInColor } from '$lib/model/levelOfDetail';
import { DrawBatcher } from './DrawBatcher';
import { StandInDraw } from './StandInDraw';
import { PlanOrbitControls } from '../cameras/PlanOrbitControls';

/** A drawing path other than the plain render (the sketchy pipeline). */
export interface PostEffect {
	render(): void;
	setSize(width: number, height: number): void;
}

/** Makes the renderer for a canvas; the suites in Node pass one that needs no WebGL. */
export type RendererFactory = (canvas: HTMLCanvasElement) => WebGLRenderer;

// One renderer per canvas for the canvas's life. A WebGL renderer keeps a few fixed objects of its own (empty
// textures for unbound slots) that its dispose does not delete, so a new renderer for every engine on the
// same canvas would leave those behind each time; engines made one after another share it instead, and each
// engine's dispose frees everything it drew.
const renderers = new WeakMap<HTMLCanvasElement, WebGLRenderer>();

/**
 * A renderer of its own for the canvas, drawn into at the size its container has now. Each size given to
 * a canvas with a context reallocates and clears the multisampled drawing buffer (hundreds of milliseconds
 * under software GL); sized before its context, the canvas gets its buffer once, at that size.
 */
export const newWebGLRenderer: RendererFactory = (canvas) => {
	const parent = canvas.parentElement;
	const ratio = globalThis.devicePixelRatio ?? 1;
	const width = Math.floor((parent?.clientWidth ?? 0) * ratio);
	const height = Math.floor((parent?.clientHeight ?? 0) * ratio);
	if (width > 0 && height > 0) {
		canvas.width = width;
		canvas.height = height;
	}
	return new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
};

/** The canvas's shared renderer, made at its first use (the editor makes it before its engine). */
export const createWebGLRenderer: RendererFactory = (canvas) => {
	let renderer = renderers.get(canvas);
	if (!renderer) {
		renderer = newWebGLRenderer(canvas);
		renderers.set(canvas, renderer);
	}
	return renderer;
};

/** Frees a renderer: a canvas's shared one keeps only its fixed state for the next engine. */
function releaseRenderer(renderer: WebGLRenderer): void {
	if (renderers.get(renderer.domElement) === renderer) {
		renderer.renderLists.dispose();
		renderer.setAnimationLoop(null);
	} else {
		renderer.dispose();
	}
}

export interface ViewportOptions {
	canvas: HTMLCanvasElement;
	scene: Scene;
	createRenderer?: RendererFactory;
}

/** What the parts built after the viewport give it to draw with, handed over when the loop starts. */
export interface FrameSources {
	getActiveCamera(): Camera;
	/** Runs before each frame is drawn. */
	beforeRender(): void;
	onAspectChange(ratio: number): void;
	getPostEffect(): PostEffect | null;
}

const FLOOR = new Plane(new Vector3(0, 1, 0), 0);
export const WHEEL_ZOOM_SPEED = 2;
export const FLOOR_POLAR_LIMIT = Math.PI / 2;
/** The share of the pixel ratio a frame drawn while the camera moves uses. */
export const MOVING_PIXEL_SHARE = 0.5;
/** Models nearer than this (metres) are drawn whole even while the camera moves. */
const LOD_NEAR = 6;
/** The longest a warm-up waits for one program to report ready. */
const WARM_UP_WAIT_MS = 2000;
/** How long the camera stays still before the full frame is drawn. */
const SETTLE_MS = 150;
/** Page events after which the plan may look different (an edit in a drawer, a key, a click). */
const PAGE_EVENTS = ['pointerdown', 'pointerup', 'keydown', 'keyup', 'input', 'change', 'click'] as const;

export class Viewport {
	readonly canvas: HTMLCanvasElement;
	readonly scene: Scene;
	readonly camera: PerspectiveCamera;
	readonly renderer: WebGLRenderer;
	readonly controls: PlanOrbitControls;
	readonly batcher = new DrawBatcher();
	animationFrameId: number | null = null;
	resizeSyncFrameId: number | null = null;
	readonly mouseNDC = new Vector2(0, 0);
	resizeObserver: ResizeObserver | null = null;
	/** Frames drawn since the start, full and cheap (the benchmarks and tests read them). */
	readonly frames = { full: 0, moving: 0 };

	/** Models whose simpler copies are still being made; until then a moving frame draws them whole. */
	get detailPending(): number {
		return pendingLevelsOfDetail();
	}
	#drawingPaused = false;
	#cameraMoved = false;
	#settleTimer: ReturnType<typeof setTimeout> | null = null;
	#lastFrameCheap = false;
	readonly #pixelRatio: number;

	// Until `start`, the viewport's own camera and nothing else.
	#frame: FrameSources = {
		getActiveCamera: () => this.camera,
		beforeRender: () => {},
		onAspectChange: () => {},
		getPostEffect: () => null
	};
	#controlsBeforeGesture: boolean | null = null;
	readonly #raycaster = new Raycaster();
	readonly #size = new Vector2();
	#disposed = false;
	readonly #onWindowResize = () => this.handleResize();
	readonly #onCameraChange = () => {
		this.#cameraMoved = true;
		this.requestRender();
	};

	constructor(options: ViewportOptions) {
		const { canvas, scene } = options;
		this.canvas = canvas;
		this.scene = scene;

		const w = canvas.clientWidth;
		const h = canvas.clientHeight;
		this.camera = new PerspectiveCamera(75, w > 0 && h > 0 ? w / h : 1, 0.1, 10000);
		this.camera.position.set(0, 2, 5);

		this.renderer = (options.createRenderer ?? createWebGLRenderer)(canvas);
		this.#pixelRatio = globalThis.devicePixelRatio ?? 1;
		// A buffer made at the container's size is kept: giving the same size again would reallocate it.
		const parent = canvas.parentElement;
		const width = parent ? parent.clientWidth : w;
		const height = parent ? parent.clientHeight : h;
		const size = this.renderer.getSize(this.#size);
		if (this.renderer.getPixelRatio() !== this.#pixelRatio || size.x !== width || size.y !== height)
			this.renderer.setDrawingBufferSize(width, height, this.#pixelRatio);
		this.renderer.toneMapping = ACESFilmicToneMapping;
		this.renderer.toneMappingExposure = 1;

		this.controls = new PlanOrbitControls(this.camera, canvas);
		this.controls.enableDamping = true;
		this.controls.dampingFactor = 0.25;
		// The page uses the right button for its context menu.
		this.controls.mouseButtons.RIGHT = null;
		// A wheel notch (a delta of 100 to 160 in this window) moves 10 to 15 % of the distance to the target.
		this.controls.zoomSpeed = WHEEL_ZOOM_SPEED;
		// The orbit stays above the floor plane: no view is taken, or saved, from under the stage.
		this.controls.maxPolarAngle = FLOOR_POLAR_LIMIT;
		this.controls.addEventListener('change', this.#onCameraChange);

		globalThis.addEventListener?.('resize', this.#onWindowResize);
		for (const type of PAGE_EVENTS) globalThis.addEventListener?.(type, this.requestRender, true);
		canvas.addEventListener?.('pointermove', this.requestRender);
		canvas.addEventListener?.('wheel', this.requestRender, { passive: true });
		if (typeof ResizeObserver !== 'undefined') {
			this.resizeObserver = new ResizeObserver(() => this.handleResize());
			this.resizeObserver.observe(canvas.parentElement ?? canvas);
		}
	}

	/** Sizes camera, drawing buffer and post effect to the container; a collapsed container keeps the last size. */
	handleResize(): void {
		const parent = this.canvas.parentElement;
		const width = parent ? parent.clientWidth : globalThis.innerWidth;
		const height = parent ? parent.clientHeight : globalThis.innerHeight;
		if (!(width > 0) || !(height > 0)) return;
		const ratio = width / height;
		this.camera.aspect = ratio;
		this.camera.updateProjectionMatrix();
		this.#frame.onAspectChange(ratio);
		// An unchanged size is not given again: that would reallocate the drawing buffer all the same.
		const size = this.renderer.getSize(this.#size);
		if (size.x !== width || size.y !== height) this.renderer.setSize(width, height, false);
		this.#frame.getPostEffect()?.setSize(width, height);
		this.requestRender();
	}

	/**
	 * While an overlay covers the canvas (a large import, a restore) nothing is drawn, so the page's own
	 * frames stay cheap and the build's slices never wait for a frame of the half-built plan; clearing it
	 * draws the plan.
	 */
	get drawingPaused(): boolean {
		return this.#drawingPaused;
	}

	set drawingPaused(paused: boolean) {
		this.#drawingPaused = paused;
		if (!paused) this.requestRender();
	}

	/**
	 * Back to the full frame at once: a camera put back by code (a view capture restoring the editor) is no
	 * motion to draw cheaply, and the canvas must be at its full size when the caller returns.
	 */
	settle(): void {
		this.#cameraMoved = false;
		if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
		this.#settleTimer = null;
		this.#setCheap(false);
		this.requestRender();
	}

	/** Asks for a frame; several requests before it is drawn give one frame. */
	requestRender = (): void => {
		if (this.#disposed || this.animationFrameId !== null || typeof requestAnimationFrame !== 'function') return;
		this.animationFrameId = requestAnimationFrame(this.animate);
	};

	syncSize(): void {
		this.handleResize();
	}

	/** Takes what it draws with, sizes the canvas and draws the first frame. */
	start(frame: FrameSources): void {
		if (this.#disposed) return;
		this.#frame = frame;
		this.handleResize();
		this.resizeSyncFrameId = requestAnimationFrame(() => {
			this.resizeSyncFrameId = null;
			this.handleResize();
		});
		this.requestRender();
	}

	/** One requested frame: cheap while the camera moves, and the full one once it has settled. */
	animate = (): void => {
		this.animationFrameId = null;
		if (this.#drawingPaused || this.#disposed) return;
		const moving = this.#cameraMoved;
		this.#cameraMoved = false;
		this.renderFrame(moving);
		if (moving) this.frames.moving += 1;
		else this.frames.full += 1;
		if (moving) {
			if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
			this.#settleTimer = setTimeout(() => {
				this.#settleTimer = null;
				this.requestRender();
			}, SETTLE_MS);
		}
	};

	#setCheap(cheap: boolean): void {
		if (cheap === this.#lastFrameCheap) return;
		this.#lastFrameCheap = cheap;
		const ratio = cheap ? this.#pixelRatio * MOVING_PIXEL_SHARE : this.#pixelRatio;
		const parent = this.canvas.parentElement;
		const width = parent ? parent.clientWidth : this.canvas.clientWidth;
		const height = parent ? parent.clientHeight : this.canvas.clientHeight;
		// Each size given to the canvas reallocates its drawing buffer (hundreds of milliseconds under
		// software GL, whether or not the size changed): the ratio and the size are set at once.
		if (width > 0 && height > 0) {
			this.renderer.setDrawingBufferSize(width, height, ratio);
			this.#frame.getPostEffect()?.setSize(width, height);
		} else this.renderer.setPixelRatio(ratio);
	}

	/**
	 * One frame: the before-render step, then the draw (through the post effect when there is one);
	 * `moving` draws the cheaper frame of a camera in motion.
	 */
	renderFrame(moving = false): void {
		this.#setCheap(moving);
		this.#frame.beforeRender();
		const effect = this.#frame.getPostEffect();
		if (moving) this.#useLevelsOfDetail();
		this.batcher.begin(this.scene);
		try {
			if (effect) effect.render();
			else this.renderer.render(this.scene, this.#frame.getActiveCamera());
		} finally {
			this.batcher.end();
			this.#useFullModels();
		}
	}

	/**
	 * Compiles the programs the next full frame draws with, without drawing it: one mesh of each kind the
	 * frame would draw (the batcher's instanced draws included), a slice apart. The renderer compiles in
	 * parallel where the context can, so the page keeps drawing meanwhile and the frame that follows
	 * (a plan's first, after an import) compiles nothing. Never throws.
	 */
	async warmUp(slice: () => Promise<void>): Promise<void> {
		try {
			const kinds = new Map<string, Mesh>();
			this.batcher.begin(this.scene);
			try {
				this.scene.traverseVisible((node) => {
					const mesh = node as Mesh & { isInstancedMesh?: boolean; instanceColor?: unknown };
					if (!mesh.isMesh || !mesh.material) return;
					const materials = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
					const attributes = Object.keys(mesh.geometry.attributes).join();
					const key = `${materials.map((m) => m.uuid).join()}|${mesh.isInstancedMesh === true}|${!!mesh.instanceColor}|${attributes}`;
					if (!kinds.has(key)) kinds.set(key, mesh);
				});
			} finally {
				this.batcher.end();
			}
			const camera = this.#frame.getActiveCamera();
			for (const mesh of kinds.values()) {
				await slice();
				if (this.#disposed) return;
				// A compile that never reports ready (a context lost meanwhile) holds nothing up for long.
				await Promise.race([
					this.renderer.compileAsync(mesh, camera, this.scene),
					new Promise((resolve) => setTimeout(resolve, WARM_UP_WAIT_MS))
				]);
			}
		} catch (error) {
			console.warn('[viewport] warm-up failed:', error);
		}
	}

	readonly #swapped: [Mesh, BufferGeometry][] = [];
	readonly #hiddenModels: Object3D[] = [];
	readonly #standIns = new StandInDraw();
	readonly #eye = new Vector3();

	/** Far fixture models draw their stand-ins, and other far meshes their simpler copies, for this frame. */
	#useLevelsOfDetail(): void {
		this.#frame.getActiveCamera().getWorldPosition(this.#eye);
		const eye = this.#eye;
		const near2 = LOD_NEAR * LOD_NEAR;
		const far = (node: Object3D) => {
			const e = node.matrixWorld.elements;
			const dx = e[12]! - eye.x;
			const dy = e[13]! - eye.y;
			const dz = e[14]! - eye.z;
			return dx * dx + dy * dy + dz * dz >= near2;
		};
		this.#standIns.begin();
		const walk = (node: Object3D): void => {
			if (!node.visible) return;
			if (node.userData.isGDTFFixture === true) {
				const standIn = modelStandIn(node);
				if (standIn && far(node)) {
					this.#standIns.add(standIn, node.matrixWorld, standInColor(node));
					node.visible = false;
					this.#hiddenModels.push(node);
					return;
				}
			}
			const mesh = node as Mesh;
			if (mesh.isMesh) {
				const simpler = levelOfDetail(mesh.geometry);
				if (simpler && far(mesh)) {
					this.#swapped.push([mesh, mesh.geometry]);
					mesh.geometry = simpler;
				}
			}
			for (const child of node.children) walk(child);
		};
		walk(this.scene);
		this.#standIns.end(this.scene);
	}

	#useFullModels(): void {
		for (const [mesh, geometry] of this.#swapped) mesh.geometry = geometry;
		this.#swapped.length = 0;
		for (const model of this.#hiddenModels) model.visible = true;
		this.#hiddenModels.length = 0;
		this.#standIns.remove(this.scene);
	}

	setControlsEnabled(enabled: boolean): void {
		this.controls.enabled = enabled;
	}

	/** Orbit stays off while a gesture owns the pointer, then returns to what it was (a locked view stays locked). */
	holdControls(held: boolean): void {
		if (held) {
			this.#controlsBeforeGesture ??= this.controls.enabled;
			this.setControlsEnabled(false);
		} else {
			this.setControlsEnabled(this.#controlsBeforeGesture ?? true);
			this.#controlsBeforeGesture = null;
		}
	}

	updateMouseNDC(p: { x: number; y: number }): void {
		this.mouseNDC.set(p.x, p.y);
	}

	/** Where the ray through the last pointer position meets the floor y = 0; the origin when it never does. */
	getMouseWorldPosition(): Vector3 {
		const camera = this.#frame.getActiveCamera();
		camera.updateMatrixWorld();
		this.#raycaster.setFromCamera(this.mouseNDC, camera);
		const hit = this.#raycaster.ray.intersectPlane(FLOOR, new Vector3());
		return hit ?? new Vector3(0, 0, 0);
	}

	dispose(): void {
		this.#disposed = true;
		if (this.animationFrameId !== null) cancelAnimationFrame(this.animationFrameId);
		if (this.resizeSyncFrameId !== null) cancelAnimationFrame(this.resizeSyncFrameId);
		this.animationFrameId = null;
		this.resizeSyncFrameId = null;
		if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
		this.#settleTimer = null;
		this.resizeObserver?.disconnect();
		this.resizeObserver = null;
		globalThis.removeEventListener?.('resize', this.#onWindowResize);
		for (const type of PAGE_EVENTS) globalThis.removeEventListener?.(type, this.requestRender, true);
		this.canvas.removeEventListener?.('pointermove', this.requestRender);
		this.canvas.removeEventListener?.('wheel', this.requestRender);
		this.controls.removeEventListener('change', this.#onCameraChange);
		if (this.#lastFrameCheap) this.renderer.setPixelRatio(this.#pixelRatio);
		this.controls.dispose();
		this.batcher.dispose();
		this.#standIns.dispose();
		releaseRenderer(this.renderer);
	}
}
