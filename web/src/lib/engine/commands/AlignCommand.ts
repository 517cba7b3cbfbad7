// Lining objects up on one world axis: each object's box is brought to the minimum, centre or maximum
// of the box around all of them. Positions are read and written in world terms, so the move is right
// in rotated or scaled parents, and undo puts each object back at its exact world position even after
// the temporary transform group that held it during the step has been dissolved.
import { Box3, Matrix4, Vector3, type Object3D } from 'three';
import { expandByPlanObject } from '../scene/bounds';
import type { EditorCommand } from '../history/EditorCommand';

export type AlignAxis = 'x' | 'y' | 'z';
export type AlignReference = 'min' | 'center' | 'max';

const _box = new Box3();
const _inverse = new Matrix4();

/** The object's world box with its subtree; an object without geometry counts as the point of its origin. */
function alignBoxOf(object: Object3D, target = new Box3()): Box3 {
	expandByPlanObject(target.makeEmpty(), object);
	if (target.isEmpty()) {
		const origin = new Vector3().setFromMatrixPosition(object.matrixWorld);
		target.set(origin, origin.clone());
	}
	return target;
}

function valueOf(box: Box3, axis: AlignAxis, reference: AlignReference | string): number {
	if (reference === 'min') return box.min[axis];
	if (reference === 'max') return box.max[axis];
	return (box.min[axis] + box.max[axis]) / 2;
}

export function worldPositionOf(object: Object3D): Vector3 {
	object.updateWorldMatrix(true, false);
	return new Vector3().setFromMatrixPosition(object.matrixWorld);
}

/** Moves the object so that its origin lands on the world point; rotation and scale stay. */
export function setWorldPosition(object: Object3D, world: Vector3): void {
	const local = world.clone();
	if (object.parent) {
		object.parent.updateWorldMatrix(true, false);
		local.applyMatrix4(_inverse.copy(object.parent.matrixWorld).invert());
	}
	object.position.copy(local);
	object.updateMatrixWorld(true);
}

export class AlignCommand implements EditorCommand {
	readonly label: string;
	readonly objects: Object3D[];
	readonly originalWorldPositions: Vector3[];
	readonly targetValue: number;

	constructor(
		objects: readonly Object3D[],
		readonly axis: AlignAxis,
		readonly reference: AlignReference,
		readonly onDirty: () => void
	) {
		this.objects = [...objects];
		this.label = `Align ${reference} ${axis.toUpperCase()}`;
		this.originalWorldPositions = this.objects.map(worldPositionOf);
		this.targetValue = this.computeTarget();
	}

	computeTarget(): number {
		if (this.objects.length === 0) return 0;
		const union = new Box3();
		for (const object of this.objects) union.union(alignBoxOf(object, _box));
		return valueOf(union, this.axis, this.reference);
	}

	execute(): void {
		for (const object of this.objects) {
			const delta = this.targetValue - valueOf(alignBoxOf(object, _box), this.axis, this.reference);
			const world = worldPositionOf(object);
			world[this.axis] += delta;
			setWorldPosition(object, world);
		}
		this.onDirty();
	}

	undo(): void {
		this.objects.forEach((object, i) => setWorldPosition(object, this.originalWorldPositions[i]!));
		this.onDirty();
	}
}
