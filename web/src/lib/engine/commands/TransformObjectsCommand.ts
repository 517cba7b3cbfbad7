// One gizmo drag (move, rotate or scale) as one step. It keeps each object's pose in its true parent's
// frame before and after the drag, and a rigged object's record, since the drag slid it along its
// truss; undo and redo run with the objects back under their true parents (the history's callers
// release the temporary group first).
import type { Object3D, Quaternion, Vector3 } from 'three';
import type { EditorCommand } from '../history/EditorCommand';

export interface ObjectPose {
	position: Vector3;
	quaternion: Quaternion;
	scale: Vector3;
	rigging?: unknown;
}

export class TransformObjectsCommand implements EditorCommand {
	readonly label: string;

	constructor(
		verb: string,
		readonly objects: readonly Object3D[],
		readonly before: readonly ObjectPose[],
		readonly after: readonly ObjectPose[],
		/** Puts the objects' rigging records back and places whatever hangs on them. */
		readonly onPosed: (objects: readonly Object3D[]) => void,
		readonly onDirty: () => void
	) {
		this.label = `${verb} (${objects.length})`;
	}

	#apply(poses: readonly ObjectPose[]): void {
		this.objects.forEach((object, i) => {
			const pose = poses[i]!;
			object.position.copy(pose.position);
			object.quaternion.copy(pose.quaternion);
			object.scale.copy(pose.scale);
			const rigged = object as Object3D & { rigging?: unknown };
			if (pose.rigging === undefined) delete rigged.rigging;
			else rigged.rigging = structuredClone(pose.rigging);
			object.updateMatrixWorld(true);
		});
		this.onPosed(this.objects);
		this.onDirty();
	}

	execute(): void {
		this.#apply(this.after);
	}

	undo(): void {
		this.#apply(this.before);
	}
}
