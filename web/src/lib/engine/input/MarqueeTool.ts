// Shift-drag box selection on the canvas, and Shift-click as "add the object under the pointer". The
// box is an overlay element above the canvas; what lies inside it is found with three.js SelectionBox
// (bounding-sphere centres inside the frustum of the rectangle) and reduced to selectable top-level
// objects with the event manager's rules. A box only ever adds to the selection.
import { Vector3, type Camera, type Object3D } from 'three';
import { SelectionBox } from 'three/examples/jsm/interactive/SelectionBox.js';
import type { EventManager } from './EventManager';

export interface MarqueeCallbacks {
	onSelect: (objects: Object3D[], additive: boolean) => void;
	onDraggingChanged: (dragging: boolean) => void;
	onClearSelection: () => void;
	resolveSelectableAt: (clientX: number, clientY: number) => Object3D | null;
}

/** A Shift drag longer than this (client pixels) draws a box; up to it, it is a Shift-click. */
export const BOX_DRAG_THRESHOLD = 5;

export const OVERLAY_STYLE = [
	'position:absolute',
	'border:1px dashed #ff8800',
	'background:rgba(255,136,0,0.08)',
	'pointer-events:none',
	'display:none',
	'z-index:100'
].join(';');

interface OverlayElement {
	style: { cssText: string; display: string; left: string; top: string; width: string; height: string };
	remove(): void;
}

type Listening = {
	addEventListener: EventTarget['addEventListener'];
	removeEventListener: EventTarget['removeEventListener'];
};

export class MarqueeTool {
	readonly selectionBox: SelectionBox;
	readonly overlay: OverlayElement;
	readonly canvas: HTMLCanvasElement;
	readonly scene: Object3D;
	readonly events: EventManager;
	active = false;
	shiftLatched = false;
	startedOnHit = false;
	startClientX = 0;
	startClientY = 0;
	currentClientX = 0;
	currentClientY = 0;
	cleanupFunctions: (() => void)[] = [];
	readonly #callbacks: MarqueeCallbacks;

	constructor(
		camera: Camera,
		scene: Object3D,
		canvas: HTMLCanvasElement,
		events: EventManager,
		callbacks: MarqueeCallbacks
	) {
		this.canvas = canvas;
		this.scene = scene;
		this.events = events;
		this.#callbacks = callbacks;
		this.selectionBox = new SelectionBox(camera, scene as never, Number.MAX_VALUE);
		this.overlay = this.#makeOverlay();

		const down = (e: Event) => this.#onPointerDown(e as PointerEvent);
		const move = (e: Event) => this.#onPointerMove(e as PointerEvent);
		const up = () => this.#onPointerUp();
		canvas.addEventListener('pointerdown', down, { capture: true });
		canvas.addEventListener('pointermove', move);
		const win = globalThis as unknown as Listening;
		win.addEventListener('pointerup', up);
		this.cleanupFunctions.push(
			() => canvas.removeEventListener('pointerdown', down, { capture: true }),
			() => canvas.removeEventListener('pointermove', move),
			() => win.removeEventListener('pointerup', up)
		);
	}

	#makeOverlay(): OverlayElement {
		const doc = (globalThis as { document?: Document }).document;
		if (typeof doc?.createElement !== 'function') {
			// Without a page (the suites in Node) the overlay is a style record only.
			const style = { cssText: OVERLAY_STYLE, display: 'none', left: '', top: '', width: '', height: '' };
			return { style, remove() {} };
		}
		const element = doc!.createElement('div');
		element.style.cssText = OVERLAY_STYLE;
		(this.canvas.parentElement ?? doc!.body).appendChild(element);
		return element as unknown as OverlayElement;
	}

	setCamera(camera: Camera): void {
		this.selectionBox.camera = camera;
	}

	#onPointerDown(event: PointerEvent): void {
		if (event.button !== 0 || !event.shiftKey) return;
		this.startedOnHit = this.events.hitTest(event.clientX, event.clientY);
		this.shiftLatched = true;
		this.startClientX = this.currentClientX = event.clientX;
		this.startClientY = this.currentClientY = event.clientY;
		this.active = false;
		this.#callbacks.onDraggingChanged(true);
	}

	#onPointerMove(event: PointerEvent): void {
		if (!this.shiftLatched || (event.buttons & 1) === 0) return;
		this.currentClientX = event.clientX;
		this.currentClientY = event.clientY;
		const travel = Math.hypot(this.currentClientX - this.startClientX, this.currentClientY - this.startClientY);
		if (!this.active && travel > BOX_DRAG_THRESHOLD) {
			this.active = true;
			this.events.suspend();
		}
		if (!this.active) return;
		const rect = this.canvas.getBoundingClientRect();
		const style = this.overlay.style;
		style.display = 'block';
		style.left = `${Math.min(this.startClientX, this.currentClientX) - rect.left}px`;
		style.top = `${Math.min(this.startClientY, this.currentClientY) - rect.top}px`;
		style.width = `${Math.abs(this.currentClientX - this.startClientX)}px`;
		style.height = `${Math.abs(this.currentClientY - this.startClientY)}px`;
	}

	#onPointerUp(): void {
		const latched = this.shiftLatched;
		const wasActive = this.active;
		const startedOnHit = this.startedOnHit;
		this.shiftLatched = false;
		this.startedOnHit = false;
		if (!latched) return;
		this.#callbacks.onDraggingChanged(false);
		if (wasActive) {
			this.active = false;
			this.overlay.style.display = 'none';
			this.events.resume();
			this.commit();
		} else if (startedOnHit) {
			const object = this.#callbacks.resolveSelectableAt(this.currentClientX, this.currentClientY);
			if (object) this.#callbacks.onSelect([object], true);
			else this.#callbacks.onClearSelection();
		} else {
			this.#callbacks.onClearSelection();
		}
		// The browser's click after this release must not apply the plain click rules too.
		this.events.suppressNextClickEvent();
	}

	#toNdc(clientX: number, clientY: number, rect: DOMRect): Vector3 {
		return new Vector3(
			((clientX - rect.left) / rect.width) * 2 - 1,
			-((clientY - rect.top) / rect.height) * 2 + 1,
			0.5
		);
	}

	/** Hands the selectable top-level objects inside the dragged rectangle to `onSelect`, once each. */
	commit(): void {
		const rect = this.canvas.getBoundingClientRect();
		this.selectionBox.startPoint.copy(this.#toNdc(this.startClientX, this.startClientY, rect));
		this.selectionBox.endPoint.copy(this.#toNdc(this.currentClientX, this.currentClientY, rect));
		this.selectionBox.collection = [];
		this.scene.updateMatrixWorld();
		const found = this.selectionBox.select();
		const roots = new Set(this.events.getSelectables());
		const taken: Object3D[] = [];
		const seen = new Set<Object3D>();
		for (const object of found) {
			let top: Object3D | null = this.events.getTopParent(object);
			if (!roots.has(top)) {
				let ancestor: Object3D = object;
				while (ancestor.parent && ancestor.parent !== this.scene) ancestor = ancestor.parent;
				top = ancestor.parent === this.scene && roots.has(ancestor) ? top : null;
			}
			if (top && !seen.has(top)) {
				seen.add(top);
				taken.push(top);
			}
		}
		this.#callbacks.onSelect(taken, true);
	}

	dispose(): void {
		for (const cleanup of this.cleanupFunctions) cleanup();
		this.cleanupFunctions = [];
		this.overlay.remove();
	}
}
