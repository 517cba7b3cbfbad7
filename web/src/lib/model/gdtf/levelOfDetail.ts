// Simplified copies of fixture model meshes, made once per model when it loads, for the frames drawn
// while the camera moves. The simplifier runs as WebAssembly; where the page cannot run it the models
// simply have no simpler copy and every frame draws them whole.
import { BufferAttribute, BufferGeometry, Mesh, type Object3D } from 'three';
import { mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { MeshoptSimplifier } from 'meshoptimizer';

/** Meshes with fewer triangles are cheap already. */
const MIN_TRIANGLES = 100;
/** The share of the triangles the simpler copy aims at, and the error it may make (of the mesh's size). */
const TARGET_SHARE = 0.1;
const TARGET_ERROR = 0.05;

const simpler = new WeakMap<BufferGeometry, BufferGeometry>();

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
	const triangles = (geometry.index ? geometry.index.count : position.count) / 3;
	if (triangles < MIN_TRIANGLES) return undefined;
	// A triangle soup has no shared corners to collapse: weld it first (the copy then has its own attributes).
	const source = geometry.index ? geometry : mergeVertices(geometry.clone().deleteAttribute('uv'));
	const index = source.index;
	const positions = source.getAttribute('position');
	if (
		!index ||
		!(positions.array instanceof Float32Array) ||
		(positions as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute
	)
		return undefined;
	const [indices, error] = MeshoptSimplifier.simplify(
		Uint32Array.from(index.array),
		positions.array,
		3,
		Math.max(3, Math.floor((index.count * TARGET_SHARE) / 3) * 3),
		TARGET_ERROR
	);
	if (!Number.isFinite(error) || indices.length >= index.count * 0.8) return undefined;
	const copy = new BufferGeometry();
	for (const [name, attribute] of Object.entries(source.attributes)) copy.setAttribute(name, attribute);
	copy.setIndex(new BufferAttribute(indices, 1));
	copy.boundingBox = geometry.boundingBox;
	copy.boundingSphere = geometry.boundingSphere;
	return copy;
}

/** Gives the model's large meshes a simpler copy (shared by every clone of the model); never throws. */
export async function addLevelsOfDetail(model: Object3D): Promise<void> {
	try {
		if (!(await simplifierReady())) return;
		model.traverse((node) => {
			const mesh = node as Mesh;
			if (!mesh.isMesh || !mesh.geometry || simpler.has(mesh.geometry)) return;
			const copy = simplify(mesh.geometry);
			if (copy) simpler.set(mesh.geometry, copy);
		});
	} catch (error) {
		console.warn('[levelOfDetail] no simpler copies:', error);
	}
}
