// The simplifying itself, on plain arrays, so that it runs as well in the worker (levelOfDetailWorker.ts)
// as on the page: a mesh welded and simplified to a share of its triangles, and a whole model's parts
// merged, welded and clustered down to a stand-in of a few dozen triangles. Each answers the welded
// corners and the kept triangles' indices, or null where no simpler copy is worth having.
import { BufferAttribute, BufferGeometry, Matrix4 } from 'three';
import { mergeGeometries, mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import type { MeshoptSimplifier } from 'meshoptimizer';

type Simplifier = typeof MeshoptSimplifier;

/** Meshes with fewer triangles are cheap already. */
export const MIN_TRIANGLES = 32;
/**
 * The share of the triangles the simpler copy aims at, and the error it may make (of the mesh's size).
 * A fixture's parts keep a tenth; a mesh of thousands (a venue's truss or roof, tens of thousands of
 * triangles of round tubes) aims at `DENSE_TRIANGLES` down to a fiftieth, its tubes then a few sides.
 */
const TARGET_SHARE = 0.1;
const DENSE_SHARE = 0.02;
const DENSE_TRIANGLES = 512;
const TARGET_ERROR = 0.1;
/** Corners closer than this (in the model's units) are one corner for the simplifier. */
const WELD_TOLERANCE = 1e-4;

/**
 * How many triangles a whole model's stand-in aims at, and the error it may make (of the model's size):
 * a far fixture in a moving frame covers a few pixels, and the draw's cost is its triangles.
 */
const STAND_IN_TRIANGLES = 48;
const STAND_IN_ERROR = 0.25;

export interface Shape {
	position: Float32Array;
	index: Uint32Array | Uint16Array | null;
}

export interface Part extends Shape {
	/** The part's matrix in the model's frame, column-major. */
	matrix: number[];
}

export interface Simplified {
	positions: Float32Array;
	indices: Uint32Array;
}

function geometryOf(shape: Shape): BufferGeometry {
	const geometry = new BufferGeometry();
	geometry.setAttribute('position', new BufferAttribute(shape.position, 3));
	if (shape.index) geometry.setIndex(new BufferAttribute(shape.index, 1));
	return geometry;
}

/** A mesh's simpler copy, or null. */
export function simplifyShape(simplifier: Simplifier, shape: Shape): Simplified | null {
	// Welded on positions alone: a model's corners are split wherever its normals or texture coordinates
	// differ (every edge of a faceted part), and the simplifier cannot collapse across such seams.
	const welded = mergeVertices(geometryOf(shape), WELD_TOLERANCE);
	const index = welded.index;
	const positions = welded.getAttribute('position');
	if (!index || !(positions.array instanceof Float32Array)) return null;
	const source = Uint32Array.from(index.array);
	const triangles = index.count / 3;
	const aim = Math.max(triangles * DENSE_SHARE, Math.min(triangles * TARGET_SHARE, DENSE_TRIANGLES));
	const target = Math.max(3, Math.floor(aim) * 3);
	let [indices, error] = simplifier.simplify(source, positions.array, 3, target, TARGET_ERROR);
	// Parts the simplifier must keep whole (faces doubled back to back, loose cells) are clustered instead.
	if (indices.length >= index.count * 0.5) {
		const [clustered, clusterError] = simplifier.simplifySloppy(source, positions.array, 3, null, target, TARGET_ERROR);
		if (clustered.length > 0 && clustered.length < indices.length) [indices, error] = [clustered, clusterError];
	}
	if (!Number.isFinite(error) || indices.length === 0 || indices.length >= index.count * 0.8) return null;
	return { positions: positions.array, indices };
}

/** A model's solid parts merged in its frame and clustered down, or null for too small a model. */
export function clusterStandIn(simplifier: Simplifier, parts: readonly Part[]): Simplified | null {
	const placed = parts.map((part) => {
		const geometry = geometryOf(part).applyMatrix4(new Matrix4().fromArray(part.matrix));
		return geometry.index ? geometry.toNonIndexed() : geometry;
	});
	if (placed.length === 0) return null;
	const merged = placed.length === 1 ? placed[0]! : mergeGeometries(placed);
	if (!merged) return null;
	const welded = mergeVertices(merged, WELD_TOLERANCE);
	const index = welded.index;
	const positions = welded.getAttribute('position');
	if (!index || !(positions.array instanceof Float32Array)) return null;
	const target = STAND_IN_TRIANGLES * 3;
	if (target >= index.count * 0.5) return null;
	const [indices] = simplifier.simplifySloppy(
		Uint32Array.from(index.array),
		positions.array,
		3,
		null,
		target,
		STAND_IN_ERROR
	);
	if (indices.length === 0 || indices.length >= index.count * 0.5) return null;
	return { positions: positions.array, indices };
}

/** A job for the simplifier, and its answer. */
export type SimplifyJob = { id: number; kind: 'mesh'; shape: Shape } | { id: number; kind: 'standIn'; parts: Part[] };
export type SimplifyAnswer = { id: number; result: Simplified | null } | { id: number; error: string };

export function runJob(simplifier: Simplifier, job: SimplifyJob): Simplified | null {
	return job.kind === 'mesh' ? simplifyShape(simplifier, job.shape) : clusterStandIn(simplifier, job.parts);
}
