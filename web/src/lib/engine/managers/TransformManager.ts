// The transform gizmo and the temporary group that carries a multi-selection. Until the gizmo exists
// no group holds objects, so true parents and display children are the plain scene links.
import type { Camera, Object3D, Scene } from 'three';
import type { SelectionManager } from './SelectionManager';

export interface TransformManagerOptions {
	camera: Camera;
	domElement: HTMLCanvasElement;
	scene: Scene;
	selection: SelectionManager;
	onChange: (objects: Object3D[]) => void;
	onDraggingChanged: (dragging: boolean) => void;
}

export class TransformManager {
	readonly options: TransformManagerOptions;
	camera: Camera;

	constructor(options: TransformManagerOptions) {
		this.options = options;
		this.camera = options.camera;
	}

	/** The parent an object has in the plan; the scene root is its own. */
	getTrueParent = (object: Object3D): Object3D | null => object.parent ?? (object.type === 'Scene' ? object : null);

	getDisplayChildren = (object: Object3D): readonly Object3D[] => object.children;

	/** The gizmo's own object in the scene, excluded from picking and counting; none yet. */
	getHelperObject(): Object3D | null {
		return null;
	}

	setCamera(camera: Camera): void {
		this.camera = camera;
	}

	/** The gizmo follows the selection. */
	updateFromSelection(): void {}

	/** Lets go of what the gizmo holds; until the gizmo exists it holds nothing. */
	detach(): void {}

	/** Drops the remembered true parents of these objects (none are remembered without the gizmo). */
	forgetTransformGroupParents(_objects: readonly Object3D[]): void {}

	/** Re-attaches the gizmo to the selection after objects moved to other parents. */
	resyncAfterExternalReparent(): void {}

	dispose(): void {}
}
