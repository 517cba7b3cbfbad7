// A fixture type's model as few nodes: every fixture of the type clones it, so a type built as a group,
// a holder and a mesh for each of its parts (tens of thousands in a crafted file) would cost every
// fixture that many nodes. The parts that never move against each other (everything between one axis
// and the next) become one mesh per look in that body's frame; each axis stays a node of its own, so a
// pan or tilt can still turn what hangs below it. Clones share the merged meshes.
import {
	BufferAttribute,
	BufferGeometry,
	Group,
	Matrix3,
	Matrix4,
	Mesh,
	Vector3,
	type Material,
	type Object3D
} from 'three';

/** Marks a geometry node that moves against its parent (a pan or tilt axis). */
export const AXIS_MARK = 'gdtfAxis';
/** Marks the node that holds one part's model. */
export const PART_MARK = 'gdtfPart';

/** On each drawn node: the names of the parts it draws. On the model: the geometries it was built of. */
const PARTS = 'gdtfParts';
const GEOMETRIES = 'gdtfGeometries';

/** The names of the parts a compacted model (or a copy of it) draws, body by body. */
export function fixtureModelParts(model: Object3D): string[] {
	const out: string[] = [];
	model.traverse((node) => {
		const parts = node.userData[PARTS] as string[] | undefined;
		if (Array.isArray(parts)) out.push(...parts);
	});
	return out;
}

/** How many geometries of its type's tree a compacted model (or a copy) was built from, with a model or not. */
export function fixtureModelGeometries(model: Object3D): number {
	const n = model.userData[GEOMETRIES] as unknown;
	return typeof n === 'number' ? n : 0;
}

type AnyMaterial = Material & Record<string, unknown> & { color?: { getHex(): number } };

const hasTexture = (m: AnyMaterial) => Object.values(m).some((v) => (v as { isTexture?: boolean } | null)?.isTexture);

/** What decides how a surface draws; equal keys draw alike, so their meshes may become one. */
function lookKey(m: AnyMaterial): string | null {
	if (hasTexture(m) || m.vertexColors) return null;
	const hex = (c: unknown) => ((c as { getHex?: () => number } | undefined)?.getHex?.() ?? '').toString();
	return [
		m.type,
		hex(m.color),
		hex(m.emissive),
		hex(m.specular),
		m.emissiveIntensity,
		m.roughness,
		m.metalness,
		m.shininess,
		m.opacity,
		m.transparent,
		m.side,
		m.flatShading,
		m.wireframe,
		m.alphaTest,
		m.depthWrite,
		m.depthTest,
		m.blending,
		m.visible
	].join('|');
}

/** A plain mesh of one material (its geometry's groups then draw as one), with positions and normals. */
function mergeable(mesh: Mesh): boolean {
	const g = mesh.geometry;
	if (!mesh.isMesh || (mesh as { isInstancedMesh?: boolean }).isInstancedMesh) return false;
	if ((mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh || Array.isArray(mesh.material) || !mesh.material)
		return false;
	if (mesh.children.length > 0 || !g || Object.keys(g.morphAttributes).length > 0) return false;
	if (g.drawRange.start !== 0 || g.drawRange.count !== Infinity) return false;
	return g.getAttribute('position')?.itemSize === 3 && g.getAttribute('normal')?.itemSize === 3;
}

interface Bucket {
	material: Material;
	meshes: Mesh[];
	matrices: Matrix4[];
	/** The parts its meshes belong to, each once. */
	parts: string[];
	lastPart: Object3D | null;
	/** Where its first mesh stood among the body's drawn nodes. */
	order: number;
	/** Each shape and place it draws, once. */
	placed: Set<string>;
}

/** A shape at a place, to a micrometre: two such solids draw the same pixels. */
function placeKey(geometry: BufferGeometry, matrix: Matrix4): string {
	let key = String(geometry.id);
	for (const e of matrix.elements) key += `,${Math.round(e * 1e6)}`;
	return key;
}

const v = new Vector3();
const normalMatrix = new Matrix3();

/** The meshes' positions and normals, each placed by its matrix, as one indexed geometry. */
function mergedGeometry(bucket: Bucket): BufferGeometry {
	let vertices = 0;
	let corners = 0;
	for (const { geometry } of bucket.meshes) {
		const count = geometry.getAttribute('position').count;
		vertices += count;
		corners += geometry.index ? geometry.index.count : count;
	}
	const positions = new Float32Array(vertices * 3);
	const normals = new Float32Array(vertices * 3);
	const index = vertices > 65535 ? new Uint32Array(corners) : new Uint16Array(corners);
	let at = 0;
	let c = 0;
	bucket.meshes.forEach(({ geometry }, i) => {
		const matrix = bucket.matrices[i]!;
		normalMatrix.getNormalMatrix(matrix);
		const position = geometry.getAttribute('position');
		const normal = geometry.getAttribute('normal');
		for (let k = 0; k < position.count; k++) {
			v.fromBufferAttribute(position, k)
				.applyMatrix4(matrix)
				.toArray(positions, (at + k) * 3);
			v.fromBufferAttribute(normal, k)
				.applyMatrix3(normalMatrix)
				.normalize()
				.toArray(normals, (at + k) * 3);
		}
		// A mirrored part keeps its faces turned out.
		const flip = matrix.determinant() < 0;
		const source = geometry.index;
		const n = source ? source.count : position.count;
		for (let k = 0; k < n; k += 3) {
			const a = source ? source.getX(k) : k;
			const b = source ? source.getX(k + 1) : k + 1;
			const d = source ? source.getX(k + 2) : k + 2;
			index[c++] = at + a;
			index[c++] = at + (flip ? d : b);
			index[c++] = at + (flip ? b : d);
		}
		at += position.count;
	});
	const merged = new BufferGeometry();
	merged.setAttribute('position', new BufferAttribute(positions, 3));
	merged.setAttribute('normal', new BufferAttribute(normals, 3));
	merged.setIndex(new BufferAttribute(index, 1));
	merged.computeBoundingBox();
	merged.computeBoundingSphere();
	return merged;
}

function place(node: Object3D, matrix: Matrix4): void {
	node.matrix.copy(matrix);
	matrix.decompose(node.position, node.quaternion, node.scale);
}

/**
 * Rebuilds `model` (a fixture type's tree, as built) in place as its bodies: under the model and under
 * each axis, one mesh per look for the parts of that body (a part alone in its look keeps its own mesh),
 * what cannot be merged (lines, meshes of several materials or coloured by corner) as it was, and the
 * axes below, named as before. Geometries and materials no longer drawn are released, apart from those a
 * template shares.
 */
export function compactFixtureModel(model: Object3D, geometries: number): void {
	model.updateMatrixWorld(true);
	const keys = new Map<Material, string | null>();
	const dropped: Mesh[] = [];
	const compactBody = (body: Object3D, into: Object3D) => {
		const toBody = new Matrix4().copy(body.matrixWorld).invert();
		const buckets = new Map<string, Bucket>();
		const kept: [Object3D, Matrix4, string[], number][] = [];
		let order = 0;
		const axes: [Object3D, Object3D][] = [];
		const visit = (node: Object3D, part: Object3D | null) => {
			if (node.userData[PART_MARK] === true) part = node;
			const relative = new Matrix4().multiplyMatrices(toBody, node.matrixWorld);
			if (node.userData[AXIS_MARK] === true) {
				const axis = new Group();
				axis.name = node.name;
				axis.userData[AXIS_MARK] = true;
				place(axis, relative);
				axes.push([node, axis]);
				return;
			}
			const mesh = node as Mesh;
			if (mesh.isMesh && !mesh.visible) return;
			if (mesh.isMesh && mergeable(mesh)) {
				const material = mesh.material as Material;
				let key = keys.get(material);
				if (key === undefined) keys.set(material, (key = lookKey(material as AnyMaterial)));
				if (key !== null) {
					let bucket = buckets.get(key);
					if (!bucket)
						buckets.set(
							key,
							(bucket = {
								material,
								meshes: [],
								matrices: [],
								parts: [],
								lastPart: null,
								order: order++,
								placed: new Set()
							})
						);
					// A type whose references stack copies of one solid at one place (a crafted file: thousands)
					// draws that solid once.
					const at = placeKey(mesh.geometry, relative);
					if (bucket.placed.has(at)) dropped.push(mesh);
					else {
						bucket.placed.add(at);
						bucket.meshes.push(mesh);
						bucket.matrices.push(relative);
					}
					if (part && part !== bucket.lastPart) bucket.parts.push(part.name);
					bucket.lastPart = part;
					return;
				}
			}
			if (node.type !== 'Group' && node.type !== 'Object3D') {
				// Drawn as it is, with what hangs below it.
				kept.push([node, relative, part ? [part.name] : [], order++]);
				return;
			}
			for (const child of node.children) visit(child, part);
		};
		for (const child of body.children) visit(child, null);
		// In the order the tree held them, so the first drawn node (whose colour a stand-in takes) stays first.
		const out: [Object3D, number][] = [];
		for (const bucket of buckets.values()) {
			if (bucket.meshes.length === 1) {
				kept.push([bucket.meshes[0]!, bucket.matrices[0]!, bucket.parts, bucket.order]);
				continue;
			}
			const material = bucket.material.clone();
			const merged = new Mesh(mergedGeometry(bucket), material);
			merged.name = body.name ? `${body.name} parts` : 'parts';
			merged.userData[PARTS] = bucket.parts;
			out.push([merged, bucket.order]);
			dropped.push(...bucket.meshes);
		}
		for (const [node, matrix, parts, at] of kept) {
			node.removeFromParent();
			place(node, matrix);
			if (parts.length > 0) node.userData[PARTS] = parts;
			out.push([node, at]);
		}
		out.sort((a, b) => a[1] - b[1]);
		if (out.length > 0) into.add(...out.map(([node]) => node));
		for (const [source, axis] of axes) {
			into.add(axis);
			compactBody(source, axis);
		}
	};
	const rebuilt = new Group();
	compactBody(model, rebuilt);
	model.clear();
	if (rebuilt.children.length > 0) model.add(...rebuilt.children);
	model.userData[GEOMETRIES] = geometries;
	// Every copy of the type in one colour draws with one material, however many fixtures there are.
	const drawn = new Set<unknown>();
	model.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		drawn.add(mesh.geometry);
		for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
			drawn.add(m);
			m.userData.colorShared = true;
		}
	});
	for (const mesh of dropped) {
		// A template's geometry and materials are the template's to release.
		if (mesh.userData.sharedGeometry === true) continue;
		if (!drawn.has(mesh.geometry)) mesh.geometry.dispose();
		if (!drawn.has(mesh.material)) (mesh.material as Material).dispose();
	}
}
