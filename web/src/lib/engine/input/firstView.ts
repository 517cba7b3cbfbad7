// The first view of a plan that has no saved one (an import, a show saved without a view): the whole
// plan from the front and a little above, filling most of the view, unless that hides the rig. A rig
// inside its venue is hidden by the walls and the roof from outside, so the view is then taken inside the
// venue: framed on the fixtures, the camera no farther from them than the first wall or roof behind it,
// from the front and a little above, or from underneath the rig across the room (a rig hung close under a
// roof leaves no room above it). Each view is judged as the designer would see it: a fixture counts when
// the centre of its box is on screen and a pick there hits the fixture, not a wall in front of it. The
// choice depends only on the plan and the view's shape, so the same file opens the same way. A cast looks
// only into the objects whose boxes its ray meets: on a plan of 50,000 fixtures that is a few of them.
import {
	Box3,
	Mesh,
	Object3D,
	PerspectiveCamera,
	Vector2,
	Vector3,
	type BufferGeometry,
	type Intersection,
	type Ray
} from 'three';
import type { CameraManager, FramePose } from '../cameras/CameraManager';

/** The share of the fixtures that must be seen for a view to be taken. */
export const RIG_SEEN = 2 / 3;

/** At most this many fixtures are tried per view, spread evenly over the plan's fixtures. */
export const RIG_SAMPLES = 32;

/**
 * Most objects the casts of one first view may test, all casts together, each cast counted as testing the
 * whole plan (a ray along a row of fixtures meets every one of them): a plan of tens of thousands of objects
 * is judged on fewer fixtures per view, and one too large for a single fixture per view gets the whole
 * plan's view unjudged.
 */
export const FIRST_VIEW_CAST_BUDGET = 4_000_000;

/** How far in front of the wall or roof behind it an inside camera stands, in metres. */
const WALL_CLEARANCE = 0.3;

export interface FirstViewCandidate {
	/** Which box the view frames. */
	frames: 'plan' | 'rig';
	/** From the box toward the camera. */
	direction: readonly [number, number, number];
	/**
	 * Where the orbit point stands between the floor (0) and the rig's centre (1). Below 1 the camera
	 * looks across the room from underneath the rig, the rig in the upper part of the view.
	 */
	height: number;
}

const FRONT_ABOVE = [0, 2, 5] as const;
const STEEP = [0, 5, 5] as const;
const ACROSS: readonly (readonly [number, number, number])[] = [
	[0, 0, 1],
	[1, 0, 1],
	[-1, 0, 1],
	[1, 0, 0],
	[-1, 0, 0],
	[0, 0, -1]
];

/** In the order they are preferred: the whole plan first, then the rig from ever more particular places. */
export const FIRST_VIEW_CANDIDATES: readonly FirstViewCandidate[] = [
	{ frames: 'plan', direction: FRONT_ABOVE, height: 1 },
	{ frames: 'rig', direction: FRONT_ABOVE, height: 1 },
	{ frames: 'rig', direction: STEEP, height: 1 },
	...ACROSS.map((direction) => ({ frames: 'rig' as const, direction, height: 0.6 }))
];

/** Whether a ray meets nothing below a node, so that a cast need not look into it. */
export type SubtreeMissed = (node: Object3D, ray: Ray) => boolean;

export interface FirstViewParts {
	cameraManager: Pick<CameraManager, 'framePose' | 'getCamera' | 'isOrthographic'>;
	/**
	 * Every hit along the ray through a point of the view (normalised coordinates) of a camera; `missed`
	 * names subtrees the ray cannot hit.
	 */
	castFrom(camera: PerspectiveCamera, ndc: Vector2, missed?: SubtreeMissed): Intersection[];
	/** Every hit along a ray from a point. */
	castAlong(origin: Vector3, direction: Vector3, missed?: SubtreeMissed): Intersection[];
	/** The plan object a cast picks (hidden and locked objects looked through), or null. */
	pick(hits: readonly Intersection[]): Object3D | null;
	/** Lets the page draw between casts: a large plan's casts take a while. */
	slice(): Promise<void>;
}

/** Up to `count` of the items, spread evenly, in their order. */
export function spread<T>(items: readonly T[], count: number): T[] {
	if (items.length <= count) return [...items];
	return Array.from({ length: count }, (_, i) => items[Math.floor(((i + 0.5) * items.length) / count)]!);
}

const within = (node: Object3D | null, root: Object3D): boolean => {
	for (let n = node; n; n = n.parent) if (n === root) return true;
	return false;
};

/** The share of the fixtures seen from a pose: on screen at their centre, and hit there by a pick. */
export async function rigSeenFrom(
	pose: FramePose,
	fixtures: readonly { object: Object3D; centre: Vector3 }[],
	parts: FirstViewParts,
	missed?: SubtreeMissed
): Promise<number> {
	if (fixtures.length === 0) return 1;
	const lens = parts.cameraManager.getCamera();
	const camera = new PerspectiveCamera(lens.fov, lens.aspect, lens.near, lens.far);
	camera.position.copy(pose.position);
	camera.lookAt(pose.target);
	camera.updateMatrixWorld();
	const ndc = new Vector2();
	let seen = 0;
	for (const { object, centre } of fixtures) {
		const p = centre.clone().project(camera);
		if (Math.abs(p.x) > 1 || Math.abs(p.y) > 1 || p.z < -1 || p.z > 1) continue;
		ndc.set(p.x, p.y);
		if (within(parts.pick(parts.castFrom(camera, ndc, missed)), object)) seen += 1;
		await parts.slice();
	}
	return seen / fixtures.length;
}

const _own = new Box3();
const _grown = new Box3();
const defaultRaycast = Object3D.prototype.raycast;
const meshRaycast = Mesh.prototype.raycast;
/** How far outside its box a skipped subtree could still be hit, in metres: rounding, nothing more. */
const MISS_MARGIN = 1e-4;
// Where a node stands in the last measure that reached it: a property of the node reads faster than a map of
// 100,000 entries, and a measure checks that the place is its own.
const AT = Symbol('planBoxIndex');
type Placed = Object3D & { [AT]?: number };

/**
 * Each object's box with everything below it, as `Box3.setFromObject` measures it from the world matrices
 * as they stand, from one walk of the plan: measuring each fixture on its own walks its subtree again, which
 * for fixtures nested inside each other (a crafted file nests thousands) costs the square of the plan. The
 * boxes are kept in one array rather than a box object each: a plan of 50,000 fixtures has 100,000 nodes.
 */
export class PlanBoxes {
	readonly #order: Object3D[] = [];
	/** Per node: the box's minimum, then its maximum. */
	readonly #bounds: Float64Array;
	/** Per node: 1 when something below it may be hit outside its box (lines, points, sprites, own casts). */
	readonly #open: Uint8Array;

	constructor(roots: readonly Object3D[]) {
		const order = this.#order;
		const parents: number[] = [];
		const stack = [...roots];
		const stackParents: number[] = roots.map(() => -1);
		while (stack.length > 0) {
			const node = stack.pop()!;
			const at = order.length;
			order.push(node);
			parents.push(stackParents.pop()!);
			(node as Placed)[AT] = at;
			const children = node.children;
			for (let c = 0; c < children.length; c++) {
				stack.push(children[c]!);
				stackParents.push(at);
			}
		}
		const n = order.length;
		const bounds = new Float64Array(n * 6);
		const open = new Uint8Array(n);
		for (let i = 0; i < n * 6; i += 6) {
			bounds[i] = bounds[i + 1] = bounds[i + 2] = Infinity;
			bounds[i + 3] = bounds[i + 4] = bounds[i + 5] = -Infinity;
		}
		// Parents come before their children, so from the end each node is whole before its parent takes it.
		for (let i = n - 1; i >= 0; i--) {
			const node = order[i]!;
			const own = node as Object3D & {
				geometry?: BufferGeometry;
				boundingBox?: Box3 | null;
				computeBoundingBox?(): void;
			};
			if (own.raycast !== defaultRaycast && own.raycast !== meshRaycast) open[i] = 1;
			const o = i * 6;
			if (own.geometry !== undefined) {
				_own.makeEmpty();
				// As three.js measures a part: its own box where it keeps one (instanced meshes), else its geometry's.
				if (own.boundingBox !== undefined) {
					if (own.boundingBox === null) own.computeBoundingBox?.();
					if (own.boundingBox) _own.copy(own.boundingBox);
				} else {
					if (own.geometry.boundingBox === null) own.geometry.computeBoundingBox();
					_own.copy(own.geometry.boundingBox!);
				}
				_own.applyMatrix4(node.matrixWorld);
				bounds[o] = Math.min(bounds[o]!, _own.min.x);
				bounds[o + 1] = Math.min(bounds[o + 1]!, _own.min.y);
				bounds[o + 2] = Math.min(bounds[o + 2]!, _own.min.z);
				bounds[o + 3] = Math.max(bounds[o + 3]!, _own.max.x);
				bounds[o + 4] = Math.max(bounds[o + 4]!, _own.max.y);
				bounds[o + 5] = Math.max(bounds[o + 5]!, _own.max.z);
			}
			const p = parents[i]!;
			if (p < 0) continue;
			const q = p * 6;
			for (let k = 0; k < 3; k++) bounds[q + k] = Math.min(bounds[q + k]!, bounds[o + k]!);
			for (let k = 3; k < 6; k++) bounds[q + k] = Math.max(bounds[q + k]!, bounds[o + k]!);
			if (open[i] === 1) open[p] = 1;
		}
		this.#bounds = bounds;
		this.#open = open;
	}

	/** How many nodes were measured. */
	get size(): number {
		return this.#order.length;
	}

	#indexOf(node: Object3D): number | undefined {
		const i = (node as Placed)[AT];
		return i !== undefined && this.#order[i] === node ? i : undefined;
	}

	/** The node's box with everything below it, into `target`; undefined for a node not measured. */
	get(node: Object3D, target = new Box3()): Box3 | undefined {
		const i = this.#indexOf(node);
		if (i === undefined) return undefined;
		const b = this.#bounds;
		const o = i * 6;
		target.min.set(b[o]!, b[o + 1]!, b[o + 2]!);
		target.max.set(b[o + 3]!, b[o + 4]!, b[o + 5]!);
		return target;
	}

	/**
	 * Whether the ray meets nothing below the node: its box, a hair larger, lies off the ray, and nothing
	 * below it is hit outside its box. An object not measured may be hit anywhere.
	 */
	readonly missed: SubtreeMissed = (node, ray) => {
		const i = this.#indexOf(node);
		if (i === undefined || this.#open[i] === 1) return false;
		const b = this.#bounds;
		const o = i * 6;
		_grown.min.set(b[o]! - MISS_MARGIN, b[o + 1]! - MISS_MARGIN, b[o + 2]! - MISS_MARGIN);
		_grown.max.set(b[o + 3]! + MISS_MARGIN, b[o + 4]! + MISS_MARGIN, b[o + 5]! + MISS_MARGIN);
		return !ray.intersectsBox(_grown);
	};
}

const boxOf = (object: Object3D, boxes: PlanBoxes): Box3 => boxes.get(object) ?? new Box3().setFromObject(object);

/**
 * How far a camera may stand from `origin` toward `direction` before the first object of the plan that
 * is no part of the rig (its box not inside the rig's): a wall or the roof of the venue. Infinity when
 * the way is free.
 */
function freeDistance(
	origin: Vector3,
	direction: Vector3,
	rigBox: Box3,
	boxes: PlanBoxes,
	parts: FirstViewParts
): number {
	const around = rigBox.clone().expandByScalar(0.5);
	const judged = new Map<Object3D, boolean>();
	for (const hit of parts.castAlong(origin, direction, boxes.missed)) {
		const object = parts.pick([hit]);
		if (!object) continue;
		let inRig = judged.get(object);
		if (inRig === undefined) {
			inRig = around.containsBox(boxOf(object, boxes));
			judged.set(object, inRig);
		}
		if (!inRig) return Math.max(0, hit.distance - WALL_CLEARANCE);
	}
	return Infinity;
}

/**
 * The pose of the plan's first view: the first candidate that sees enough of the rig, else the one that
 * sees the most (the earliest of equals); the whole plan's view when there is no rig to see. Null for an
 * empty plan.
 */
export async function chooseFirstView(
	planRoots: readonly Object3D[],
	fixtures: readonly Object3D[],
	parts: FirstViewParts,
	budget = FIRST_VIEW_CAST_BUDGET
): Promise<FramePose | null> {
	const boxes = new PlanBoxes(planRoots);
	const planBox = new Box3();
	for (const o of planRoots) planBox.union(boxOf(o, boxes));
	if (planBox.isEmpty()) return null;
	const { cameraManager } = parts;
	const rigBox = new Box3();
	const measured: Object3D[] = [];
	const box = new Box3();
	for (const object of fixtures) {
		if (!boxes.get(object, box)) box.setFromObject(object);
		if (box.isEmpty()) continue;
		rigBox.union(box);
		measured.push(object);
	}
	const whole = cameraManager.framePose(planBox, new Vector3(...FRONT_ABOVE));
	// An orthographic view sees through nothing by coming nearer: the whole plan is its view.
	if (measured.length === 0 || cameraManager.isOrthographic) return whole;
	// Each candidate costs a cast per sampled fixture and one for the way behind its target.
	const casts = Math.floor(budget / boxes.size);
	const samples = Math.min(RIG_SAMPLES, Math.floor(casts / FIRST_VIEW_CANDIDATES.length) - 1);
	if (samples < 1) return whole;
	// Centres only of the fixtures tried: a plan of 50,000 tries a few.
	const sampled = spread(measured, samples).map((object) => ({
		object,
		centre: boxOf(object, boxes).getCenter(new Vector3())
	}));
	const rigCentre = rigBox.getCenter(new Vector3());
	const poseOf = (c: FirstViewCandidate): FramePose => {
		if (c.frames === 'plan') return whole;
		const direction = new Vector3(...c.direction).normalize();
		const target = rigCentre.clone().setY(Math.max(0, rigCentre.y * c.height));
		return cameraManager.framePose(rigBox, direction, {
			target,
			within: freeDistance(target, direction, rigBox, boxes, parts)
		});
	};
	let best = { pose: whole, seen: -1 };
	for (const candidate of FIRST_VIEW_CANDIDATES) {
		const pose = poseOf(candidate);
		const seen = await rigSeenFrom(pose, sampled, parts, boxes.missed);
		if (seen >= RIG_SEEN) return pose;
		if (seen > best.seen) best = { pose, seen };
	}
	return best.pose;
}
