// World-space boxes of plan objects, as the selection box, align and the clone tools measure them:
// the union of each part's geometry box carried by its world matrix (not vertex-precise). Label
// sprites are left out: they are display-only and turn with the camera, so counting them would make
// a measurement depend on the view.
import { Box3, type BufferGeometry, type InstancedMesh, type Object3D } from 'three';

export const LABEL_SPRITE_NAME = '__quarv_label__';

const _part = new Box3();

/** Expands `target` by the object and its subtree; the box stays empty when nothing has geometry. */
export function expandByPlanObject(target: Box3, object: Object3D): Box3 {
	object.updateWorldMatrix(true, true);
	const stack: Object3D[] = [object];
	while (stack.length) {
		const node = stack.pop()!;
		if (node.name === LABEL_SPRITE_NAME) continue;
		const geometry = (node as { geometry?: BufferGeometry }).geometry;
		if (geometry?.isBufferGeometry) {
			// A symbol's instanced mesh measures all its placements.
			const instanced = node as InstancedMesh;
			if (instanced.isInstancedMesh && !instanced.boundingBox) instanced.computeBoundingBox();
			if (!geometry.boundingBox) geometry.computeBoundingBox();
			const box = instanced.isInstancedMesh ? instanced.boundingBox : geometry.boundingBox;
			if (box && !box.isEmpty()) target.union(_part.copy(box).applyMatrix4(node.matrixWorld));
		}
		for (const child of node.children) stack.push(child);
	}
	return target;
}

/** The union box of several objects. */
export function unionBoxOf(objects: readonly Object3D[], target = new Box3()): Box3 {
	target.makeEmpty();
	for (const object of objects) expandByPlanObject(target, object);
	return target;
}
