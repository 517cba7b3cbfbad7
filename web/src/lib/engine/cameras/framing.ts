// How far a camera stands to show a box from a given direction: the box's eight corners are taken into
// the camera's own axes, and the distance (perspective) or the visible height (orthographic) is the
// least that keeps every corner inside the view with a margin. A box framed this way fills most of the
// view along its limiting side, whatever the camera looked at before.
import { Box3, MathUtils, Matrix4, Vector3 } from 'three';

export type ViewDirectionName = 'front' | 'back' | 'top' | 'bottom' | 'side' | 'perspective';

/** From the framed box's centre toward the camera. */
export const VIEW_DIRECTIONS: Readonly<Record<ViewDirectionName, readonly [number, number, number]>> = {
	front: [0, 0, 1],
	back: [0, 0, -1],
	top: [0, 1, 0],
	bottom: [0, -1, 0],
	side: [1, 0, 0],
	perspective: [0.7, 0.5, 0.7]
};

/** The share of the view's height or width a framed box spans: a small margin on its limiting side. */
export const FRAME_FILL = 0.9;

export interface FrameLens {
	/** Vertical field of view in degrees (perspective). */
	fov: number;
	/** Width over height of the view. */
	aspect: number;
}

export interface BoxInView {
	/** Per corner: right, up and toward-the-camera offsets from the target. */
	corners: Vector3[];
}

const basis = new Matrix4();
const worldUp = new Vector3(0, 1, 0);

/** The box's corners in the axes of a camera that looks at `target` from `direction`. */
export function boxInView(box: Box3, target: Vector3, direction: Vector3): BoxInView {
	const back = direction.clone().normalize();
	// The camera's own frame, as its lookAt builds it (a look straight down takes the same nudge).
	basis.lookAt(back.clone().add(target), target, worldUp);
	const right = new Vector3();
	const up = new Vector3();
	basis.extractBasis(right, up, back);
	const corners: Vector3[] = [];
	for (let i = 0; i < 8; i++) {
		const p = new Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
		p.sub(target);
		corners.push(new Vector3(p.dot(right), p.dot(up), p.dot(back)));
	}
	return { corners };
}

/** The least distance from the target at which a perspective camera shows every corner. */
export function perspectiveDistance(view: BoxInView, lens: FrameLens, fill = FRAME_FILL, near = 0.1): number {
	const tanV = Math.tan(MathUtils.degToRad(lens.fov) / 2) * fill;
	const tanH = tanV * (lens.aspect > 0 ? lens.aspect : 1);
	let distance = 0;
	for (const c of view.corners) {
		distance = Math.max(distance, c.z + Math.abs(c.x) / tanH, c.z + Math.abs(c.y) / tanV, c.z + 2 * near);
	}
	return Math.max(distance, 4 * near);
}

/** The half-height an orthographic view needs to show every corner. */
export function orthographicHalfHeight(view: BoxInView, aspect: number, fill = FRAME_FILL): number {
	const a = aspect > 0 ? aspect : 1;
	let half = 0;
	for (const c of view.corners) half = Math.max(half, Math.abs(c.y), Math.abs(c.x) / a);
	return Math.max(half / fill, 0.05);
}

/** The farthest corner toward the camera: an orthographic camera stands beyond it. */
export function nearestDepth(view: BoxInView): number {
	return view.corners.reduce((m, c) => Math.max(m, c.z), 0);
}

/** The point a framing looks at: the box's centre, never under the floor plane. */
export function framingTarget(box: Box3): Vector3 {
	const centre = box.getCenter(new Vector3());
	if (centre.y < 0) centre.y = 0;
	return centre;
}
