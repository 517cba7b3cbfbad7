// Owns the canvas's pointer and key listeners and the one picking ray per frame. Its listeners arrive
// with picking; it already holds its collaborators, the active camera and the picking exclusions.
import type { Camera, Object3D, Scene } from 'three';

export interface EventManagerOptions {
	canvas: HTMLCanvasElement;
	camera: Camera;
	getActiveCamera: () => Camera;
	scene: Scene;
	onPointerMove: (ndc: { x: number; y: number }, hits: unknown[]) => void;
	onClick: (hits: unknown[], event: MouseEvent) => void;
	onDoubleClick: (hits: unknown[]) => void;
	onKeyDown: (event: KeyboardEvent) => void;
	keyFilter: (event: KeyboardEvent) => boolean;
}

export class EventManager {
	readonly options: EventManagerOptions;
	camera: Camera;
	/** Objects whose subtrees picking never hits. */
	readonly excluded = new Set<Object3D>();

	constructor(options: EventManagerOptions) {
		this.options = options;
		this.camera = options.camera;
	}

	setCamera(camera: Camera): void {
		this.camera = camera;
	}

	setExclusions(objects: Iterable<Object3D>): void {
		this.excluded.clear();
		for (const o of objects) this.excluded.add(o);
	}

	/** Removes its listeners and forgets the exclusions. */
	dispose(): void {
		this.excluded.clear();
	}
}
