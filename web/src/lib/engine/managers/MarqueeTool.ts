// Box selection on the canvas. Its listeners and overlay arrive with the marquee; until then there is
// nothing to remove.
import type { Camera, Object3D, Scene } from 'three';
import type { EventManager } from './EventManager';

export interface MarqueeOptions {
	camera: Camera;
	scene: Scene;
	canvas: HTMLCanvasElement;
	events: EventManager;
	onSelect: (objects: Object3D[], additive: boolean) => void;
	onDraggingChanged: (dragging: boolean) => void;
	onClearSelection: () => void;
	resolveSelectableAt: (clientX: number, clientY: number) => Object3D | null;
}

export class MarqueeTool {
	camera: Camera;
	constructor(readonly options: MarqueeOptions) {
		this.camera = options.camera;
	}

	setCamera(camera: Camera): void {
		this.camera = camera;
	}

	/** Removes its listeners and overlay. */
	dispose(): void {}
}
