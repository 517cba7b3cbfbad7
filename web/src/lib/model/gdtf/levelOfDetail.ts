// Simplified copies of fixture model meshes, made once per fixture type when it loads, for the frames
// drawn while the camera moves: a copy of each large mesh, and one stand-in for the whole model (all
// its solid parts merged in the model's frame and clustered down to a few dozen triangles), drawn in
// place of a far fixture. The simplifier runs as WebAssembly; where the page cannot run it the models
// simply have no simpler copies and every frame draws them whole.
import { BufferAttribute, BufferGeometry, Matrix4, type Color, type Material, type Mesh, type Object3D } from 'three';
import { mergeGeometries, mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { MeshoptSimplifier } from 'meshoptimizer';

/** Meshes with fewer triangles are cheap already. */
const MIN_TRIANGLES = 32;
/** The share of the triangles the simpler copy aims at, and the error it may make (of the mesh's size). */
const TARGET_SHARE = 0.1;
const TARGET_ERROR = 0.1;
/** Corners closer than this (in the model's units) are one corner for the simplifier. */
const WELD_TOLERANCE = 1e-4;

/**
 * How many triangles a whole model's stand-in aims at, and the error it may make (of the model's size):
 * a far fixture in a moving frame covers a few pixels, and the draw's cost is its triangles.
 */
const STAND_IN_TRIANGLES = 48;
const STAND_IN_ERROR = 0.25;

const simpler = new WeakMap<BufferGeometry, BufferGeometry>();
/**
 * Stand-ins by the geometry of the model's first mesh, which every copy of the model shares; types
 * built from the same primitives can share that one, so each entry names all the model's geometries.
 */
const standIns = new WeakMap<BufferGeometry, { key: string; geometry: BufferGeometry }[]>();
/** What each drawn copy of a model was found to stand in with (null: none). */
const standInOf = new WeakMap<Object3D, BufferGeometry | null>();

function firstMesh(root: Object3D): Mesh | undefined {
	const mesh = root as Mesh;
	if (mesh.isMesh) return mesh;
	for (const child of root.children) {
		const found = firstMesh(child);
		if (found) return found;
	}
	return undefined;
}

function geometryKey(root: Object3D): string {
	const ids: number[] = [];
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (mesh.isMesh && mesh.geometry) ids.push(mesh.geometry.id);
	});
	return ids.join(',');
}

/** The stand-in of a fixture model (or of a copy of it), when it has one; in the model's own frame. */
export function modelStandIn(root: Object3D): BufferGeometry | undefined {
	let found = standInOf.get(root);
	if (found === undefined) {
		const mesh = firstMesh(root);
		const entries = mesh ? standIns.get(mesh.geometry) : undefined;
		const key = entries ? geometryKey(root) : '';
		found = entries?.find((e) => e.key === key)?.geometry ?? null;
		standInOf.set(root, found);
	}
	return found ?? undefined;
}

/** The colour a model's stand-in is drawn in: its first part's. */
export function standInColor(root: Object3D): Color | undefined {
	const material = firstMesh(root)?.material;
	return ((Array.isArray(material) ? material[0] : material) as { color?: Color } | undefined)?.color;
}

/** The simpler copy of a geometry, when it has one. */
export function levelOfDetail(geometry: BufferGeometry): BufferGeometry | undefined {
	return simpler.get(geometry);
}

let ready: Promise<boolean> | null = null;
function simplifierReady(): Promise<boolean> {
	ready ??= MeshoptSimplifier.ready.then(
		() => MeshoptSimplifier.supported,
		() => false
	);
	return ready;
}

function simplify(geometry: BufferGeometry): BufferGeometry | undefined {
	const position = geometry.getAttribute('position');
	if (!position || position.itemSize !== 3) return undefined;
	if ((position as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute) return undefined;
	const triangles = (geometry.index ? geometry.index.count : position.count) / 3;
	if (triangles < MIN_TRIANGLES) return undefined;
	// Welded on positions alone: a model's corners are split wherever its normals or texture coordinates
	// differ (every edge of a faceted part), and the simplifier cannot collapse across such seams.
	const shape = new BufferGeometry();
	shape.setAttribute('position', position);
	if (geometry.index) shape.setIndex(geometry.index);
	const welded = mergeVertices(shape, WELD_TOLERANCE);
	const index = welded.index;
	const positions = welded.getAttribute('position');
	if (!index || !(positions.array instanceof Float32Array)) return undefined;
	const source = Uint32Array.from(index.array);
	const target = Math.max(3, Math.floor((index.count * TARGET_SHARE) / 3) * 3);
	let [indices, error] = MeshoptSimplifier.simplify(source, positions.array, 3, target, TARGET_ERROR);
	// Parts the simplifier must keep whole (faces doubled back to back, loose cells) are clustered instead.
	if (indices.length >= index.count * 0.5) {
		const [clustered, clusterError] = MeshoptSimplifier.simplifySloppy(
			source,
			positions.array,
			3,
			null,
			target,
			TARGET_ERROR
		);
		if (clustered.length > 0 && clustered.length < indices.length) [indices, error] = [clustered, clusterError];
	}
	if (!Number.isFinite(error) || indices.length === 0 || indices.length >= index.count * 0.8) return undefined;
	// Faceted again (a corner per triangle) with normals of its own: the copy is lit like the model.
	welded.setIndex(new BufferAttribute(indices, 1));
	const copy = welded.toNonIndexed();
	copy.computeVertexNormals();
	copy.boundingBox = geometry.boundingBox;
	copy.boundingSphere = geometry.boundingSphere;
	return copy;
}

/** The model's solid parts merged in its own frame and clustered down, or nothing for too small a model. */
function standIn(model: Object3D): BufferGeometry | undefined {
	model.updateMatrixWorld(true);
	const toModel = new Matrix4().copy(model.matrixWorld).invert();
	const parts: BufferGeometry[] = [];
	model.traverse((node) => {
		const mesh = node as Mesh;
		const material = mesh.material as Material | undefined;
		// Beams and glass are no part of the solid shape; a hidden part is not drawn.
		if (!mesh.isMesh || !mesh.visible || !material || Array.isArray(material) || material.transparent) return;
		const position = mesh.geometry?.getAttribute('position');
		if (!position || position.itemSize !== 3) return;
		if ((position as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute) return;
		const part = new BufferGeometry();
		part.setAttribute('position', position.clone());
		if (mesh.geometry.index) part.setIndex(mesh.geometry.index.clone());
		part.applyMatrix4(new Matrix4().multiplyMatrices(toModel, mesh.matrixWorld));
		parts.push(part.index ? part.toNonIndexed() : part);
	});
	if (parts.length === 0) return undefined;
	const merged = parts.length === 1 ? parts[0]! : mergeGeometries(parts);
	if (!merged) return undefined;
	const welded = mergeVertices(merged, WELD_TOLERANCE);
	const index = welded.index;
	const positions = welded.getAttribute('position');
	if (!index || !(positions.array instanceof Float32Array)) return undefined;
	const target = STAND_IN_TRIANGLES * 3;
	if (target >= index.count * 0.5) return undefined;
	const [indices] = MeshoptSimplifier.simplifySloppy(
		Uint32Array.from(index.array),
		positions.array,
		3,
		null,
		target,
		STAND_IN_ERROR
	);
	if (indices.length === 0 || indices.length >= index.count * 0.5) return undefined;
	welded.setIndex(new BufferAttribute(indices, 1));
	const copy = welded.toNonIndexed();
	copy.computeVertexNormals();
	copy.computeBoundingSphere();
	return copy;
}

/**
 * Gives a fixture model's large meshes their simpler copies and the model its stand-in, shared by every
 * clone of the model; never throws.
 */
export async function addLevelsOfDetail(model: Object3D): Promise<void> {
	try {
		if (!(await simplifierReady())) return;
		model.traverse((node) => {
			const mesh = node as Mesh;
			if (!mesh.isMesh || !mesh.geometry || simpler.has(mesh.geometry)) return;
			const copy = simplify(mesh.geometry);
			if (copy) simpler.set(mesh.geometry, copy);
		});
		const first = firstMesh(model);
		const key = geometryKey(model);
		const entries = first ? (standIns.get(first.geometry) ?? []) : [];
		if (first && !entries.some((e) => e.key === key)) {
			const geometry = standIn(model);
			if (geometry) standIns.set(first.geometry, [...entries, { key, geometry }]);
		}
	} catch (error) {
		console.warn('[levelOfDetail] no simpler copies:', error);
	}
}
