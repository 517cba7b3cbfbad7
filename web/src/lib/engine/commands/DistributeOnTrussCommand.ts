// Rigging objects to one truss at given points along it, as one step. Undo hangs each object back on
// the truss it had (at its old place) or, when it was free, puts back the world pose it had, in
// whatever parent holds it by then (a multi-selection's temporary group may be gone).
import { Matrix4, Vector3, type Object3D } from 'three';
import type { RiggingManager, RiggingRecord, Rigged } from '../rigging/RiggingManager';
import type { EditorCommand } from '../history/EditorCommand';

export interface DistributeState {
	object: Object3D;
	previousRig: RiggingRecord | undefined;
	previousWorld: Matrix4;
	newLocalPosition: Vector3;
}

const _inv = new Matrix4();
const _s = new Vector3();

export class DistributeOnTrussCommand implements EditorCommand {
	readonly label = 'Distribute on truss';
	readonly states: DistributeState[];

	constructor(
		readonly truss: Object3D,
		objects: readonly Object3D[],
		points: readonly Vector3[],
		readonly riggingManager: RiggingManager,
		readonly onDirty: () => void
	) {
		this.states = objects.map((object, i) => {
			object.updateWorldMatrix(true, false);
			const rig = (object as Rigged).rigging;
			return {
				object,
				previousRig: rig ? structuredClone(rig) : undefined,
				previousWorld: object.matrixWorld.clone(),
				newLocalPosition: points[i]!.clone()
			};
		});
	}

	execute(): void {
		for (const s of this.states) this.riggingManager.attach(s.object, this.truss, s.newLocalPosition);
		this.onDirty();
	}

	undo(): void {
		for (const s of this.states) {
			this.riggingManager.detach(s.object);
			if (s.previousRig) {
				this.riggingManager.restoreRecord(s.object, s.previousRig);
				continue;
			}
			const parent = s.object.parent;
			const local = s.previousWorld.clone();
			if (parent) {
				parent.updateWorldMatrix(true, false);
				local.premultiply(_inv.copy(parent.matrixWorld).invert());
			}
			local.decompose(s.object.position, s.object.quaternion, _s);
			s.object.updateMatrixWorld(true);
		}
		this.onDirty();
	}
}
