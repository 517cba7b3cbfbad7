import {
	Box3,
	BoxGeometry,
	CylinderGeometry,
	Group,
	InterleavedBuffer,
	InterleavedBufferAttribute,
	Mesh,
	MeshStandardMaterial,
	SphereGeometry,
	type BufferGeometry,
	type Material
} from 'three';
import { describe, expect, it } from 'vitest';
import { addLevelsOfDetail, levelOfDetail, modelStandIn } from '$lib/model/levelOfDetail';

const triangles = (g: BufferGeometry) => (g.index ? g.index.count : g.getAttribute('position').count) / 3;

/** The sphere with its positions interleaved with its normals, as glTF files often store them. */
function interleavedSphere(): BufferGeometry {
	const geometry = new SphereGeometry(0.2, 20, 15).toNonIndexed();
	const position = geometry.getAttribute('position');
	const normal = geometry.getAttribute('normal');
	const data = new Float32Array(position.count * 6);
	for (let i = 0; i < position.count; i++) {
		data.set([position.getX(i), position.getY(i), position.getZ(i)], i * 6);
		data.set([normal.getX(i), normal.getY(i), normal.getZ(i)], i * 6 + 3);
	}
	const buffer = new InterleavedBuffer(data, 6);
	geometry.setAttribute('position', new InterleavedBufferAttribute(buffer, 3, 0));
	geometry.setAttribute('normal', new InterleavedBufferAttribute(buffer, 3, 3));
	geometry.deleteAttribute('uv');
	return geometry;
}

/** A sphere drawn with two materials, each on half of its triangles. */
function twoMaterialSphere(): BufferGeometry {
	const geometry = new SphereGeometry(0.2, 20, 15);
	const half = Math.floor(geometry.index!.count / 6) * 3;
	geometry.addGroup(0, half, 0);
	geometry.addGroup(half, geometry.index!.count - half, 1);
	return geometry;
}

describe('simpler copies of model meshes', () => {
	const plain = () => new MeshStandardMaterial();
	// Faceted models come split at every edge (a corner per face): the copy must still collapse them. The
	// copy has positions and normals only: a mesh coloured by its corners would draw black, and one drawn
	// by groups of several materials would not draw at all, so such meshes keep their own.
	const cases: [string, BufferGeometry, () => Material | Material[], number | null][] = [
		['a faceted cylinder of 48 sides', new CylinderGeometry(0.1, 0.1, 0.3, 48).toNonIndexed(), plain, 0.3],
		['a smooth sphere', new SphereGeometry(0.2, 20, 15), plain, 0.3],
		['a sphere with interleaved positions', interleavedSphere(), plain, 0.3],
		['a box, cheap already', new BoxGeometry(0.2, 0.2, 0.2).toNonIndexed(), plain, null],
		[
			'a sphere coloured by its corners',
			new SphereGeometry(0.2, 20, 15),
			() => new MeshStandardMaterial({ vertexColors: true }),
			null
		],
		['a sphere of two materials', twoMaterialSphere(), () => [plain(), plain()], null]
	];

	it.each(cases)('%s', async (_name, geometry, material, share) => {
		if (!geometry.getAttribute('normal')) geometry.computeVertexNormals();
		const model = new Group().add(new Mesh(geometry, material()));
		await addLevelsOfDetail(model);
		const copy = levelOfDetail(geometry);
		if (share === null) return expect(copy).toBeUndefined();
		expect(copy).toBeDefined();
		expect(triangles(copy!)).toBeLessThanOrEqual(triangles(geometry) * share);
		// Lit like the model, and no larger than it: the shape is kept.
		expect(copy!.getAttribute('normal').count).toBe(copy!.getAttribute('position').count);
		const outer = new Box3().setFromBufferAttribute(geometry.getAttribute('position') as never).expandByScalar(1e-6);
		expect(outer.containsBox(new Box3().setFromBufferAttribute(copy!.getAttribute('position') as never))).toBe(true);
		// Every clone of the model shares the one copy.
		const clone = model.clone();
		expect(levelOfDetail((clone.children[0] as Mesh).geometry)).toBe(copy);
	});
});

describe('stand-ins of whole models', () => {
	it('reach a copy of the model drawn before they were made', async () => {
		const model = new Group().add(new Mesh(new SphereGeometry(0.2, 24, 16), new MeshStandardMaterial()));
		const copy = model.clone();
		const making = addLevelsOfDetail(model);
		// A moving frame drawn meanwhile finds none and draws the model whole.
		expect(modelStandIn(copy)).toBeUndefined();
		await making;
		const standIn = modelStandIn(copy);
		expect(standIn).toBeDefined();
		expect(triangles(standIn!)).toBeLessThan(triangles((model.children[0] as Mesh).geometry) / 2);
		expect(modelStandIn(model)).toBe(standIn);
	});
});
