import {
	Box3,
	BoxGeometry,
	CylinderGeometry,
	Group,
	Mesh,
	MeshStandardMaterial,
	SphereGeometry,
	type BufferGeometry
} from 'three';
import { describe, expect, it } from 'vitest';
import { addLevelsOfDetail, levelOfDetail, modelStandIn } from '$lib/model/gdtf/levelOfDetail';

const triangles = (g: BufferGeometry) => (g.index ? g.index.count : g.getAttribute('position').count) / 3;

describe('simpler copies of model meshes', () => {
	// Faceted models come split at every edge (a corner per face): the copy must still collapse them.
	const cases: [string, BufferGeometry, number | null][] = [
		['a faceted cylinder of 48 sides', new CylinderGeometry(0.1, 0.1, 0.3, 48).toNonIndexed(), 0.3],
		['a smooth sphere', new SphereGeometry(0.2, 20, 15), 0.3],
		['a box, cheap already', new BoxGeometry(0.2, 0.2, 0.2).toNonIndexed(), null]
	];

	it.each(cases)('%s', async (_name, geometry, share) => {
		geometry.computeVertexNormals();
		const model = new Group().add(new Mesh(geometry, new MeshStandardMaterial()));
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
