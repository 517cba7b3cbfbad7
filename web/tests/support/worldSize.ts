// The size of what a subtree draws, in the world's frame, to a tenth of a millimetre.
import { Box3, type Object3D, Vector3 } from 'three';

export function worldSize(o: Object3D): number[] {
	o.updateMatrixWorld(true);
	return new Box3()
		.setFromObject(o)
		.getSize(new Vector3())
		.toArray()
		.map((v) => +v.toFixed(4));
}
