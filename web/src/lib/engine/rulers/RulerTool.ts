// The two-click ruler: while active, primary presses on the canvas pick points on a plane through the
// origin; the second point completes the ruler. Right click and Escape cancel.
import { Plane, Raycaster, Vector2, Vector3, type Camera } from 'three';

export type RulerCompletion = (a: Vector3, b: Vector3, planeName: string) => void;

const PLANES: Record<string, Vector3> = {
	xz: new Vector3(0, 1, 0),
	xy: new Vector3(0, 0, 1),
	yz: new Vector3(1, 0, 0)
};

type Listening = {
	addEventListener: EventTarget['addEventListener'];
	removeEventListener: EventTarget['removeEventListener'];
};

export class RulerTool {
	active = false;
	plane = new Plane(new Vector3(0, 1, 0), 0);
	planeName = 'xz';
	pointA: Vector3 | null = null;
	camera: Camera | null = null;
	canvas: HTMLCanvasElement | null = null;
	onComplete: RulerCompletion | null = null;
	onCancel: (() => void) | null = null;
	readonly raycaster = new Raycaster();
	pointerHandler: ((event: PointerEvent) => void) | null = null;
	contextMenuHandler: ((event: Event) => void) | null = null;
	keyHandler: ((event: KeyboardEvent) => void) | null = null;

	activate(
		planeName: string,
		camera: Camera,
		canvas: HTMLCanvasElement,
		onComplete: RulerCompletion,
		onCancel?: () => void
	): void {
		if (this.active) this.deactivate();
		this.planeName = planeName;
		this.camera = camera;
		this.canvas = canvas;
		this.onComplete = onComplete;
		this.onCancel = onCancel ?? null;
		this.pointA = null;
		this.active = true;
		this.plane = new Plane((PLANES[planeName] ?? PLANES.xz!).clone(), 0);

		canvas.style.cursor = 'crosshair';
		this.pointerHandler = (event) => {
			if (event.button !== 0) return;
			event.preventDefault();
			event.stopPropagation();
			this.handlePoint(event);
		};
		this.contextMenuHandler = (event) => {
			event.preventDefault();
			this.cancel();
		};
		this.keyHandler = (event) => {
			if (event.key !== 'Escape') return;
			event.preventDefault();
			this.cancel();
		};
		canvas.addEventListener('pointerdown', this.pointerHandler as EventListener, { capture: true });
		canvas.addEventListener('contextmenu', this.contextMenuHandler);
		(globalThis as unknown as Listening).addEventListener('keydown', this.keyHandler as EventListener);
	}

	isActive(): boolean {
		return this.active;
	}

	/** A primary press: the first point, or the second, which completes the ruler. */
	handlePoint(event: { clientX: number; clientY: number }): void {
		if (!this.active || !this.camera || !this.canvas || !this.onComplete) return;
		const rect = this.canvas.getBoundingClientRect();
		const ndc = new Vector2(
			((event.clientX - rect.left) / rect.width) * 2 - 1,
			-((event.clientY - rect.top) / rect.height) * 2 + 1
		);
		this.camera.updateMatrixWorld();
		this.raycaster.setFromCamera(ndc, this.camera);
		const hit = this.raycaster.ray.intersectPlane(this.plane, new Vector3());
		if (!hit) return;
		if (!this.pointA) {
			this.pointA = hit;
			return;
		}
		const a = this.pointA.clone();
		const planeName = this.planeName;
		const complete = this.onComplete;
		this.deactivate();
		complete(a, hit.clone(), planeName);
	}

	deactivate(): void {
		const canvas = this.canvas;
		if (canvas) {
			canvas.style.cursor = '';
			if (this.pointerHandler) {
				canvas.removeEventListener('pointerdown', this.pointerHandler as EventListener, { capture: true });
			}
			if (this.contextMenuHandler) canvas.removeEventListener('contextmenu', this.contextMenuHandler);
		}
		if (this.keyHandler) {
			(globalThis as unknown as Listening).removeEventListener('keydown', this.keyHandler as EventListener);
		}
		this.active = false;
		this.pointA = null;
		this.pointerHandler = null;
		this.contextMenuHandler = null;
		this.keyHandler = null;
		this.canvas = null;
		this.camera = null;
		this.onComplete = null;
		this.onCancel = null;
	}

	cancel(): void {
		if (!this.active) return;
		const onCancel = this.onCancel;
		this.deactivate();
		onCancel?.();
	}
}
