// Turns pointer input on the canvas into ray casts against the selectable part of the scene: at most
// one cast per animation frame for pointer moves (the newest move of the frame wins), clicks that
// reuse the last move's hits when they land on the same pixel, the 4-pixel travel rule that keeps
// orbit drags from changing the selection, a one-shot click swallow, and a suspend switch for tools
// that own the pointer for a while. Keys are forwarded from the window.
//
// The draw batcher swaps meshes for instanced stand-ins only for the length of one draw, so every cast
// here meets the plan's own meshes with their real parents, and a hit walks up to its plan object.
// Casts use the world matrices of the last drawn frame (the frame loop's draw brings them up to date;
// the cast of a pointer move runs in the frame callbacks after it).
import { Raycaster, Vector2, type Camera, type Intersection, type Object3D, type Vector3 } from 'three';
import { isPlanObject } from '$lib/model/tree';
import type { SubtreeMissed } from './firstView';

/** Who hears the casts and keys: the picking and the canvas keys, connected once they are built. */
export interface EventHandlers {
	onPointerMove?: (pointer: Vector2, intersections: Intersection[]) => void;
	onClick?: (intersections: Intersection[], event: MouseEvent) => void;
	onDoubleClick?: (intersections: Intersection[], event: MouseEvent) => void;
	onKeyDown?: (event: KeyboardEvent) => void;
	onKeyUp?: (event: KeyboardEvent) => void;
}

export interface EventManagerOptions extends EventHandlers {
	canvas: HTMLCanvasElement;
	camera: Camera;
	/** The camera to cast from; `camera` is the fallback when this is missing. */
	getCamera?: () => Camera;
	scene: Object3D;
	/** False keeps a key event from the handlers; any other answer forwards it. */
	shouldInterceptEvent?: (target: EventTarget | null) => boolean;
}

/** A press and release farther apart than this (client pixels) is a drag, not a click. */
export const CLICK_TRAVEL_LIMIT = 4;
/** Lines are hit within this distance (metres). */
export const LINE_THRESHOLD = 0.1;

type Listening = {
	addEventListener: EventTarget['addEventListener'];
	removeEventListener: EventTarget['removeEventListener'];
};

export class EventManager {
	readonly canvas: HTMLCanvasElement;
	camera: Camera;
	readonly getCamera: (() => Camera) | undefined;
	readonly scene: Object3D;
	readonly raycaster = new Raycaster();
	readonly pointer = new Vector2();
	readonly excludedObjects = new Set<Object3D>();
	readonly excludedNames: string[] = [];
	cachedSelectables: Object3D[] | null = null;
	cachedSelectablesLength = -1;
	pendingPointerEvent: PointerEvent | null = null;
	rafScheduled = false;
	lastIntersects: Intersection[] | null = null;
	lastPointerClientX = NaN;
	lastPointerClientY = NaN;
	pointerDownX = NaN;
	pointerDownY = NaN;
	suspended = false;
	suppressNextClick = false;
	cleanupFunctions: (() => void)[] = [];

	readonly #options: EventManagerOptions;
	#handlers: EventHandlers;
	#frameId: number | null = null;
	/** Clicks in a row that ended where they started. */
	#stillClicks = 0;

	constructor(options: EventManagerOptions) {
		this.#options = options;
		this.#handlers = { ...options };
		this.canvas = options.canvas;
		this.camera = options.camera;
		this.getCamera = options.getCamera;
		this.scene = options.scene;
		this.raycaster.params.Line = { threshold: LINE_THRESHOLD };

		this.#listen(this.canvas, 'pointermove', (e) => this.#onPointerMove(e as PointerEvent));
		this.#listen(this.canvas, 'pointerdown', (e) => {
			const p = e as PointerEvent;
			this.pointerDownX = p.clientX;
			this.pointerDownY = p.clientY;
		});
		this.#listen(this.canvas, 'click', (e) => this.#onClick(e as MouseEvent));
		this.#listen(this.canvas, 'dblclick', (e) => this.#onDoubleClick(e as MouseEvent));
		const win = globalThis as unknown as Listening;
		this.#listen(win, 'keydown', (e) => this.#onKey(e as KeyboardEvent, this.#handlers.onKeyDown));
		this.#listen(win, 'keyup', (e) => this.#onKey(e as KeyboardEvent, this.#handlers.onKeyUp));

		// Every structural change of the scene's own children drops the cache: a child replaced by
		// another leaves the count unchanged, and a count alone would keep the stale list.
		const drop = () => this.notifySceneChanged();
		this.scene.addEventListener('childadded', drop);
		this.scene.addEventListener('childremoved', drop);
		this.cleanupFunctions.push(() => {
			this.scene.removeEventListener('childadded', drop);
			this.scene.removeEventListener('childremoved', drop);
		});
	}

	#listen(target: Listening, type: string, fn: (event: Event) => void): void {
		target.addEventListener(type, fn);
		this.cleanupFunctions.push(() => target.removeEventListener(type, fn));
	}

	activeCamera(): Camera {
		return this.getCamera ? this.getCamera() : this.camera;
	}

	// ---- selectable roots ----

	/**
	 * The scene's direct children minus the exclusions, in child order. Name fragments exclude only
	 * furniture: a plan object named "Mother Grid" stays pickable.
	 */
	getSelectables(): Object3D[] {
		const children = this.scene.children;
		if (this.cachedSelectables && this.cachedSelectablesLength === children.length) return this.cachedSelectables;
		const list = children.filter(
			(child) =>
				!this.excludedObjects.has(child) &&
				(isPlanObject(child) || !this.excludedNames.some((fragment) => child.name.includes(fragment)))
		);
		this.cachedSelectables = list;
		this.cachedSelectablesLength = children.length;
		return list;
	}

	/** The object a hit stands for: the ancestor that sits directly in a layer or in the scene. */
	getTopParent(object: Object3D): Object3D {
		let current = object;
		while (current.parent && current.parent !== this.scene) {
			if ((current.parent as { mvrType?: string }).mvrType === 'Layer') break;
			current = current.parent;
		}
		return current;
	}

	// ---- casting ----

	#setPointerFromClient(clientX: number, clientY: number, out = this.pointer): Vector2 {
		const rect = this.canvas.getBoundingClientRect();
		out.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
		return out;
	}

	#cast(ndc: Vector2): Intersection[] {
		const camera = this.activeCamera();
		camera.updateMatrixWorld();
		this.raycaster.setFromCamera(ndc, camera);
		return this.raycaster.intersectObjects(this.getSelectables(), true);
	}

	/**
	 * Every hit along the ray through a point of another camera's view (a view not taken yet); `missed`
	 * names subtrees the ray cannot hit, which are not looked into.
	 */
	intersectionsThrough(camera: Camera, ndc: Vector2, missed?: SubtreeMissed): Intersection[] {
		camera.updateMatrixWorld();
		this.raycaster.setFromCamera(ndc, camera);
		return this.#intersect(missed);
	}

	/** Every hit along a ray from a point of the world, nearest first. */
	intersectionsAlong(origin: Vector3, direction: Vector3, missed?: SubtreeMissed): Intersection[] {
		this.raycaster.set(origin, direction.clone().normalize());
		return this.#intersect(missed);
	}

	/** As `intersectObjects` over the selectables, without looking into the subtrees `missed` names. */
	#intersect(missed?: SubtreeMissed): Intersection[] {
		const raycaster = this.raycaster;
		if (!missed) return raycaster.intersectObjects(this.getSelectables(), true);
		const hits: Intersection[] = [];
		const visit = (object: Object3D): void => {
			if (missed(object, raycaster.ray)) return;
			// A node whose own cast answers false keeps its children out, as three.js has it.
			if (object.layers.test(raycaster.layers) && (object.raycast(raycaster, hits) as unknown) === false) return;
			const children = object.children;
			for (let i = 0; i < children.length; i++) visit(children[i]!);
		};
		for (const object of this.getSelectables()) visit(object);
		// Hits in the order three.js gives them: by distance, ties in the order they were found.
		return hits.sort((a, b) => a.distance - b.distance);
	}

	raycast(): Intersection[] {
		return this.#cast(this.pointer);
	}

	/** Every hit through that client position, nearest first; `pointer` is left alone. */
	intersectionsAt(clientX: number, clientY: number): Intersection[] {
		return this.#cast(this.#setPointerFromClient(clientX, clientY, new Vector2()));
	}

	hitTest(clientX: number, clientY: number): boolean {
		return this.intersectionsAt(clientX, clientY).length > 0;
	}

	resolveTopAt(clientX: number, clientY: number): Object3D | null {
		const first = this.intersectionsAt(clientX, clientY)[0];
		return first ? this.getTopParent(first.object) : null;
	}

	/** The last move's hits when it was cast at this very position, else a fresh cast. */
	#intersectionsForEvent(event: MouseEvent): Intersection[] {
		if (this.lastIntersects && event.clientX === this.lastPointerClientX && event.clientY === this.lastPointerClientY) {
			return this.lastIntersects;
		}
		this.#setPointerFromClient(event.clientX, event.clientY);
		return this.raycast();
	}

	// ---- pointer events ----

	#onPointerMove(event: PointerEvent): void {
		if (this.suspended) return;
		this.pendingPointerEvent = event;
		if (this.rafScheduled) return;
		this.rafScheduled = true;
		this.#frameId = requestAnimationFrame(() => this.processPendingPointerMove());
	}

	/** The frame callback: one cast for the newest move since the last frame. */
	processPendingPointerMove(): void {
		this.rafScheduled = false;
		this.#frameId = null;
		const event = this.pendingPointerEvent;
		this.pendingPointerEvent = null;
		if (!event || this.suspended) return;
		this.#setPointerFromClient(event.clientX, event.clientY);
		const hits = this.raycast();
		this.lastIntersects = hits;
		this.lastPointerClientX = event.clientX;
		this.lastPointerClientY = event.clientY;
		this.#handlers.onPointerMove?.(this.pointer, hits);
	}

	#travelled(event: MouseEvent): number {
		if (Number.isNaN(this.pointerDownX) || Number.isNaN(this.pointerDownY)) return 0;
		return Math.hypot(event.clientX - this.pointerDownX, event.clientY - this.pointerDownY);
	}

	#onClick(event: MouseEvent): void {
		this.#stillClicks = this.#travelled(event) > CLICK_TRAVEL_LIMIT ? 0 : this.#stillClicks + 1;
		if (this.suspended) return;
		if (this.suppressNextClick) {
			this.suppressNextClick = false;
			return;
		}
		if (this.#travelled(event) > CLICK_TRAVEL_LIMIT) return;
		this.#handlers.onClick?.(this.#intersectionsForEvent(event), event);
	}

	#onDoubleClick(event: MouseEvent): void {
		// Two quick drags (pans, orbits) from one spot make a double click too: only two still clicks open.
		if (this.suspended || this.#stillClicks < 2) return;
		this.#handlers.onDoubleClick?.(this.#intersectionsForEvent(event), event);
	}

	#onKey(event: KeyboardEvent, handler: ((event: KeyboardEvent) => void) | undefined): void {
		if (!handler) return;
		if (this.#options.shouldInterceptEvent?.(event.target) === false) return;
		handler(event);
	}

	/** Hands the casts and keys to their handlers, which are built after the event manager. */
	connect(handlers: EventHandlers): void {
		this.#handlers = { ...this.#handlers, ...handlers };
	}

	// ---- exclusions and switches ----

	excludeObject(object: Object3D): void {
		this.excludedObjects.add(object);
		this.notifySceneChanged();
	}

	includeObject(object: Object3D): void {
		this.excludedObjects.delete(object);
		this.notifySceneChanged();
	}

	excludeName(fragment: string): void {
		if (!this.excludedNames.includes(fragment)) this.excludedNames.push(fragment);
		this.notifySceneChanged();
	}

	includeName(fragment: string): void {
		const i = this.excludedNames.indexOf(fragment);
		if (i >= 0) this.excludedNames.splice(i, 1);
		this.notifySceneChanged();
	}

	/** Drops the cached selectable roots (and the last move's hits, which may name removed objects). */
	notifySceneChanged(): void {
		this.cachedSelectables = null;
		this.cachedSelectablesLength = -1;
		this.lastIntersects = null;
		this.lastPointerClientX = NaN;
		this.lastPointerClientY = NaN;
	}

	/** Discards the pending move; moves that arrive while suspended are dropped, not queued. */
	suspend(): void {
		this.suspended = true;
		this.pendingPointerEvent = null;
	}

	resume(): void {
		this.suspended = false;
	}

	suppressNextClickEvent(): void {
		this.suppressNextClick = true;
	}

	setCamera(camera: Camera): void {
		this.camera = camera;
	}

	dispose(): void {
		for (const cleanup of this.cleanupFunctions) cleanup();
		this.cleanupFunctions = [];
		if (this.#frameId !== null) cancelAnimationFrame(this.#frameId);
		this.#frameId = null;
		this.rafScheduled = false;
		this.pendingPointerEvent = null;
		this.excludedObjects.clear();
		this.excludedNames.length = 0;
		this.notifySceneChanged();
	}
}
