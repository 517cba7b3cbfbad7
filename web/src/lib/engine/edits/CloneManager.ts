// Copies of the selection: duplicate, clone on an axis, paste at the pointer, linear and arc arrays,
// mirror. Every copy is placed by its world pose (the source's orientation and scale, moved), goes under
// the source's true parent (never the temporary transform group), loses the patch and ID of a fixture,
// and is offered to the automatic patch; each operation leaves one undo step, recorded after the copies
// exist, so the automatic patch steps of the copies stand before it.
import { Box3, Matrix4, Vector3, type Object3D } from 'three';
import { unionBoxOf } from '../scene/bounds';
import { ArcArrayCommand } from '../commands/ArcArrayCommand';
import { DuplicateCommand } from '../commands/DuplicateCommand';
import { displayName } from '../history/EditorCommand';
import { LinearArrayCommand } from '../commands/LinearArrayCommand';
import { MirrorCommand } from '../commands/MirrorCommand';
import { DistributeOnTrussCommand } from '../commands/DistributeOnTrussCommand';
import type { CommandHistory } from '../history/CommandHistory';
import type { RiggingManager } from '../rigging/RiggingManager';
import type { SelectionManager } from '../selection/SelectionManager';
import type { TransformManager } from './TransformManager';
import { distributionLength, extentAlongTruss, sortAlongTruss, type ChordOffset } from '../rigging/trussChords';

export type Axis = 'x' | 'y' | 'z';
export type ArcPlane = 'xz' | 'xy' | 'yz';
export type MirrorPivot = 'extremity' | 'center';
export type MirrorDirection = 'x+' | 'x-' | 'y+' | 'y-' | 'z+' | 'z-';

/** How much more than the span the objects' extents may add up to before they count as not fitting. */
export const SPAN_TOLERANCE = 1e-6;

export interface DistributeResult {
	distributed: number;
	overflow: boolean;
	attempted: number;
}

export const DUPLICATE_OFFSET = new Vector3(0.5, 0, 0.5);
export const MIN_AXIS_CLONE_OFFSET = 0.5;

export interface CloneManagerOptions {
	sceneManager: Object3D;
	selection: SelectionManager;
	history: CommandHistory;
	markDirty: () => void;
	transform: TransformManager;
	/** Hands a new copy to the automatic patch. */
	onObjectAdded: (object: Object3D) => void;
	riggingManager: RiggingManager;
	onClonesChanged?: () => void;
}

interface ClonedFixture {
	addresses: unknown[];
	fixtureID: string;
	fixtureIDNumeric: number;
	unitNumber: number;
}

const _world = new Matrix4();
const _parentInverse = new Matrix4();

function worldOrigin(object: Object3D): Vector3 {
	object.updateWorldMatrix(true, false);
	return new Vector3().setFromMatrixPosition(object.matrixWorld);
}

/** The point of angle θ on a circle of radius r in the plane. */
export function arcPoint(plane: ArcPlane | string, r: number, theta: number): Vector3 {
	if (plane === 'xz') return new Vector3(r * Math.sin(theta), 0, r * Math.cos(theta));
	if (plane === 'xy') return new Vector3(r * Math.cos(theta), r * Math.sin(theta), 0);
	return new Vector3(0, r * Math.sin(theta), r * Math.cos(theta));
}

export class CloneManager {
	readonly options: CloneManagerOptions;

	constructor(options: CloneManagerOptions) {
		this.options = options;
	}

	#selected(): Object3D[] {
		return this.options.selection.getSelectedObjects();
	}

	/**
	 * One copy of `source` whose world matrix is the source's moved by `offset` (rotation and scale
	 * untouched), under the source's true parent, named `name`; appended to the lists and offered to
	 * the automatic patch.
	 */
	placeClone(source: Object3D, offset: Vector3, name: string, clones: Object3D[], parents: Object3D[]): Object3D {
		const parent = this.options.transform.getTrueParent(source);
		source.updateWorldMatrix(true, false);
		_world.copy(source.matrixWorld);
		_world.elements[12]! += offset.x;
		_world.elements[13]! += offset.y;
		_world.elements[14]! += offset.z;
		parent.updateWorldMatrix(true, false);
		_world.premultiply(_parentInverse.copy(parent.matrixWorld).invert());

		const clone = source.clone();
		clone.name = name;
		_world.decompose(clone.position, clone.quaternion, clone.scale);
		clone.updateMatrix();
		if (clone.type === 'MVRFixture') {
			const fixture = clone as unknown as ClonedFixture;
			fixture.addresses = [];
			fixture.fixtureIDNumeric = 0;
			fixture.fixtureID = '';
			fixture.unitNumber = 0;
		}
		// A copy of a rigged object is a free object at its computed pose.
		if ('rigging' in clone) (clone as { rigging?: unknown }).rigging = undefined;

		parent.add(clone);
		clones.push(clone);
		parents.push(parent);
		this.options.onObjectAdded(clone);
		return clone;
	}

	/** Duplicate, clone on an axis and paste: the copies become the selection. */
	applyClone(offset: Vector3, objects?: readonly Object3D[]): void {
		const sources = objects ? [...objects] : this.#selected();
		if (sources.length === 0) return;
		const clones: Object3D[] = [];
		const parents: Object3D[] = [];
		for (const source of sources) this.placeClone(source, offset, `${displayName(source)}_copy`, clones, parents);
		this.options.history.record(new DuplicateCommand(clones, parents, this.options.markDirty));
		this.options.markDirty();
		this.options.selection.selectMultiple(clones);
	}

	duplicate(): void {
		this.applyClone(DUPLICATE_OFFSET.clone());
	}

	/** A copy beside the selection along the axis: its size there, at least 0.5 m. */
	cloneOnAxis(axis: Axis): void {
		const selected = this.#selected();
		if (selected.length === 0) return;
		const box = unionBoxOf(selected);
		const size = box.isEmpty() ? 0 : box.max[axis] - box.min[axis];
		const offset = new Vector3();
		offset[axis] = Math.max(size, MIN_AXIS_CLONE_OFFSET);
		this.applyClone(offset, selected);
	}

	/** The copies keep their arrangement and heights, centred in x and z on the point. */
	pasteAtPosition(objects: readonly Object3D[], point: Vector3): void {
		if (objects.length === 0) return;
		const origins = new Box3();
		for (const object of objects) origins.expandByPoint(worldOrigin(object));
		const c = origins.getCenter(new Vector3());
		this.applyClone(new Vector3(point.x - c.x, 0, point.z - c.z), objects);
	}

	#recordArray(
		Kind: typeof LinearArrayCommand | typeof ArcArrayCommand | typeof MirrorCommand,
		clones: Object3D[],
		parents: Object3D[]
	): void {
		const { history, markDirty, onObjectAdded, onClonesChanged } = this.options;
		history.record(new Kind(clones, parents, { onDirty: markDirty, onObjectAdded, onClonesChanged }));
		markDirty();
		onClonesChanged?.();
	}

	/** count items including the source, `spacing` apart along the axis; the selection stays. */
	linearArray(axis: Axis, count: number, spacing: number): void {
		const selected = this.#selected();
		if (selected.length === 0 || count < 2) return;
		const clones: Object3D[] = [];
		const parents: Object3D[] = [];
		for (let i = 1; i <= count - 1; i++) {
			const offset = new Vector3();
			offset[axis] = spacing * i;
			for (const source of selected) this.placeClone(source, offset, `${displayName(source)}_${i}`, clones, parents);
		}
		this.#recordArray(LinearArrayCommand, clones, parents);
	}

	/**
	 * count items on a circle of the radius from the start angle to the end angle (radians). Each source
	 * sits at the start angle of its own circle; copies move along it without turning. A full turn has
	 * no second end: its items are span / count apart, so the last copy never lands on the source.
	 */
	arcArray(plane: ArcPlane, count: number, radius: number, startAngle: number, endAngle: number): void {
		const selected = this.#selected();
		if (selected.length === 0 || count < 2) return;
		const span = endAngle - startAngle;
		const fullTurn = Math.abs(Math.abs(span) - 2 * Math.PI) < 1e-9;
		const step = span / (fullTurn ? count : count - 1);
		const origin = arcPoint(plane, radius, startAngle);
		const clones: Object3D[] = [];
		const parents: Object3D[] = [];
		for (let i = 1; i <= count - 1; i++) {
			const offset = arcPoint(plane, radius, startAngle + step * i).sub(origin);
			for (const source of selected) {
				this.placeClone(source, offset, `${displayName(source)}_arc${i}`, clones, parents);
			}
		}
		this.#recordArray(ArcArrayCommand, clones, parents);
	}

	/**
	 * Moved copies on the far side of a plane across the axis (not reflections: rotation and scale stay).
	 * The plane is the selection box's centre, or its face in the direction; objects without geometry
	 * count by their origins. Returns the number of copies.
	 */
	mirror(pivotMode: MirrorPivot, direction: MirrorDirection): number {
		const selected = this.#selected();
		if (selected.length === 0) return 0;
		const axis = direction[0] as Axis;
		const box = unionBoxOf(selected);
		if (box.isEmpty()) for (const object of selected) box.expandByPoint(worldOrigin(object));
		const p =
			pivotMode === 'center'
				? (box.min[axis] + box.max[axis]) / 2
				: direction.endsWith('+')
					? box.max[axis]
					: box.min[axis];
		const clones: Object3D[] = [];
		const parents: Object3D[] = [];
		for (const source of selected) {
			const offset = new Vector3();
			offset[axis] = 2 * (p - worldOrigin(source)[axis]);
			this.placeClone(source, offset, `${displayName(source)}_mirror`, clones, parents);
		}
		this.#recordArray(MirrorCommand, clones, parents);
		return clones.length;
	}

	/**
	 * Rigs the selection (the truss itself left out) to the truss, ordered along it, spread evenly over
	 * its whole length with equal gaps to both ends, on the chord's line. Returns how many were placed.
	 */
	distributeOnTruss(truss: Object3D, chordOffset: ChordOffset = { y: 0, z: 0 }): number {
		const objects = this.#alongTruss(truss);
		if (!objects) return 0;
		const L = distributionLength(truss);
		const n = objects.length;
		const points = objects.map((_, i) => new Vector3(-L / 2 + (L / (n + 1)) * (i + 1), chordOffset.y, chordOffset.z));
		this.#distribute(truss, objects, points);
		return n;
	}

	/** Rigs the selection between two truss-local x: the first on one end, the last on the other. */
	distributeBetweenOnTruss(
		truss: Object3D,
		a: number,
		b: number,
		chordOffset: ChordOffset = { y: 0, z: 0 }
	): DistributeResult {
		const objects = this.#alongTruss(truss);
		if (!objects) return { distributed: 0, overflow: false, attempted: 0 };
		const n = objects.length;
		const extents = objects.reduce((sum, o) => sum + extentAlongTruss(truss, o), 0);
		if (extents > Math.abs(b - a) + SPAN_TOLERANCE) return { distributed: 0, overflow: true, attempted: n };
		const lo = Math.min(a, b);
		const hi = Math.max(a, b);
		const points = objects.map(
			(_, i) => new Vector3(n === 1 ? (lo + hi) / 2 : lo + ((hi - lo) * i) / (n - 1), chordOffset.y, chordOffset.z)
		);
		this.#distribute(truss, objects, points);
		return { distributed: n, overflow: false, attempted: n };
	}

	#alongTruss(truss: Object3D): Object3D[] | undefined {
		if (!this.options.riggingManager) return undefined;
		const selected = this.#selected().filter((o) => o !== truss);
		return selected.length > 0 ? sortAlongTruss(truss, selected) : undefined;
	}

	#distribute(truss: Object3D, objects: Object3D[], points: Vector3[]): void {
		const { history, markDirty, riggingManager, transform } = this.options;
		// The held objects go back under their own parents first, so their poses are written there.
		transform.runReleased(() =>
			history.do(new DistributeOnTrussCommand(truss, objects, points, riggingManager, markDirty))
		);
		markDirty();
	}
}
