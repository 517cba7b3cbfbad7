// The orange box drawn around the selected objects: one Box3Helper on `boundingBox`, a direct child of
// the scene while there is something to draw. A drag updates the box in place (the helper follows its
// box every frame), so drag steps neither churn the scene's children nor upload new buffers.
import { Box3, Box3Helper, type Object3D } from 'three';
import { expandByPlanObject } from '../scene/bounds';

export const SELECTION_BOX_COLOR = 0xff8800;
export const SELECTION_BOX_NAME = 'SelectionBoxHelper';

export class SelectionBoxHelper {
	readonly boundingBox = new Box3();
	boxHelper: Box3Helper | null = null;

	constructor(readonly scene: Object3D) {}

	/** Draws the box around the objects with their subtrees; nothing is drawn when it is empty. */
	updateFromObjects(objects: readonly Object3D[]): void {
		this.boundingBox.makeEmpty();
		for (const object of objects) expandByPlanObject(this.boundingBox, object);
		if (this.boundingBox.isEmpty()) {
			this.clear();
			return;
		}
		if (this.boxHelper) return;
		const helper = new Box3Helper(this.boundingBox, SELECTION_BOX_COLOR);
		helper.name = SELECTION_BOX_NAME;
		this.boxHelper = helper;
		this.scene.add(helper);
	}

	clear(): void {
		const helper = this.boxHelper;
		if (!helper) return;
		this.boxHelper = null;
		helper.parent?.remove(helper);
		helper.geometry.dispose();
		(helper.material as { dispose(): void }).dispose();
	}

	dispose(): void {
		this.clear();
	}
}
