// The first view of a plan without a saved one: an open rig is seen whole, filling most of the view; a rig
// inside a closed venue (walls and a roof) is seen from where its fixtures show and can be picked; and the
// same plan gets the same view wherever the camera stood before.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	Box3,
	BoxGeometry,
	BufferGeometry,
	DoubleSide,
	Group,
	InstancedMesh,
	Line,
	LineBasicMaterial,
	Matrix4,
	Mesh,
	MeshBasicMaterial,
	PerspectiveCamera,
	Vector2,
	Vector3,
	type Intersection,
	type Object3D
} from 'three';
import { MVRSceneObject } from '$lib/model/objects/kinds';
import { FIRST_VIEW_CANDIDATES, PlanBoxes, chooseFirstView, type FirstViewParts } from '$lib/engine/input/firstView';
import { fixtureAt, layerNamed, makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

/** A 6 × 4 rig of fixtures hung 7 m up over a stage, 2 m apart. */
function rigOf(sm: Editor['sm']): Object3D[] {
	const layer = layerNamed('Rig', sm);
	const fixtures: Object3D[] = [];
	for (let i = 0; i < 24; i++)
		fixtures.push(fixtureAt(`Spot ${i + 1}`, -5 + 2 * (i % 6), 7, -14 + 2 * Math.floor(i / 6)));
	layer.add(...fixtures);
	return fixtures;
}

/** A hall 30 wide and 40 deep, `high` high, closed on every side, its walls opaque from both faces. */
function venueOf(sm: Editor['sm'], high = 12): void {
	const venue = new MVRSceneObject('Hall');
	const shell = new Mesh(new BoxGeometry(30, high, 40), new MeshBasicMaterial({ side: DoubleSide }));
	shell.position.set(0, high / 2, -10);
	venue.add(shell);
	layerNamed('Venue', sm).add(venue);
}

/** The fixtures whose centre is on screen and picked there, as the designer's pointer would. */
function seenFixtures(sm: Editor['sm'], fixtures: Object3D[]): Object3D[] {
	const camera = sm.cameraManager.getActiveCamera();
	camera.updateMatrixWorld();
	sm.updateMatrixWorld(true);
	return fixtures.filter((f) => {
		const p = new Box3().setFromObject(f).getCenter(new Vector3()).project(camera);
		if (Math.abs(p.x) > 1 || Math.abs(p.y) > 1 || Math.abs(p.z) > 1) return false;
		const picked = sm.picking.pickFirstDrillable(sm.events.intersectionsThrough(camera, new Vector2(p.x, p.y)));
		return picked === f;
	});
}

function pose(sm: Editor['sm']): number[] {
	return [...sm.cameraManager.getPosition().toArray(), ...sm.cameraManager.getTarget().toArray()];
}

describe('first view', () => {
	it('an open rig is seen whole, from outside and above it', async () => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = rigOf(sm);
		expect(await sm.frameFirstView()).toBe(true);
		expect(seenFixtures(sm, fixtures)).toHaveLength(fixtures.length);
	});

	// The rig hangs 7 m up: under a high roof, and close under a low one.
	it.each([12, 8.6])('inside a closed hall %f m high its fixtures are seen and picked', async (high) => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = rigOf(sm);
		venueOf(sm, high);
		// From outside, the whole plan's view shows the hall's wall and roof only.
		sm.frameWholePlan();
		expect(seenFixtures(sm, fixtures)).toHaveLength(0);
		expect(await sm.frameFirstView()).toBe(true);
		expect(seenFixtures(sm, fixtures).length).toBeGreaterThanOrEqual(fixtures.length / 2);
		// The camera stands inside the hall, above its floor.
		const at = sm.cameraManager.getPosition();
		expect(new Box3(new Vector3(-15, 0, -30), new Vector3(15, high, 10)).containsPoint(at)).toBe(true);
	});

	it('the same plan gets the same view wherever the camera stood, and a moved camera is left alone', async () => {
		editor = makeEditor();
		const { sm } = editor;
		rigOf(sm);
		venueOf(sm);
		await sm.frameFirstView();
		const first = pose(sm);
		sm.cameraManager.restoreState({ position: { x: 80, y: 3, z: -60 }, target: { x: 10, y: 1, z: 5 } });
		sm.setCameraProjection('perspective');
		await sm.frameFirstView();
		expect(pose(sm)).toEqual(first);

		const taken = sm.cameraManager.saveState();
		sm.cameraManager.rotate(0.3, 0);
		const moved = pose(sm);
		expect(await sm.frameFirstView({ unlessMovedFrom: taken })).toBe(false);
		expect(pose(sm)).toEqual(moved);
	});

	it('its casts stay within their budget: a large plan is judged on fewer fixtures, one too large not at all', async () => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = rigOf(sm);
		venueOf(sm);
		sm.updateMatrixWorld(true);
		const roots = sm.children.filter((c) => c.type === 'MVRLayer');
		let casts = 0;
		const parts: FirstViewParts = {
			cameraManager: sm.cameraManager,
			castFrom: (camera, ndc, missed) => (casts++, sm.events.intersectionsThrough(camera, ndc, missed)),
			castAlong: (origin, direction, missed) => (casts++, sm.events.intersectionsAlong(origin, direction, missed)),
			pick: (hits) => sm.picking.pickFirstDrillable(hits),
			slice: async () => {}
		};
		const boxes = new PlanBoxes(roots);
		const planBox = roots.reduce((box, root) => box.union(boxes.get(root)!), new Box3());
		const whole = sm.cameraManager.framePose(planBox, new Vector3(0, 2, 5));
		const nodes = boxes.size;
		// Three fixtures a view, then less than one: the whole plan's view, no cast made.
		for (const [perView, unjudged] of [
			[3, false],
			[0.5, true]
		] as const) {
			casts = 0;
			const budget = nodes * FIRST_VIEW_CANDIDATES.length * (perView + 1);
			const pose = await chooseFirstView(roots, fixtures, parts, budget);
			expect(casts).toBeLessThanOrEqual(budget / nodes);
			expect(casts === 0).toBe(unjudged);
			if (unjudged) expect(pose!.position.distanceTo(whole.position)).toBeLessThan(1e-9);
		}
	});

	it('an empty plan keeps the camera where it is', async () => {
		editor = makeEditor();
		const before = pose(editor.sm);
		expect(await editor.sm.frameFirstView()).toBe(false);
		expect(pose(editor.sm)).toEqual(before);
	});

	it('measures every object with what hangs below it as three.js does, from one walk', () => {
		// Fixtures nested in each other under a moved and turned layer, an instanced part, an empty group.
		const layer = new Group();
		layer.position.set(3, 1, -2);
		layer.rotation.set(0.2, 0.7, 0);
		const outer = fixtureAt('Outer', 1, 7, 0);
		const inner = fixtureAt('Inner', 2, 0, 0.5);
		inner.scale.set(2, 1, 1);
		const deepest = fixtureAt('Deepest', 0, -1, 3);
		const empty = new Group();
		const instanced = new InstancedMesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial(), 2);
		instanced.setMatrixAt(0, new Matrix4().makeTranslation(-4, 0, 0));
		instanced.setMatrixAt(1, new Matrix4().makeTranslation(0, 5, 0));
		inner.add(deepest, empty);
		outer.add(inner, instanced);
		layer.add(outer);
		layer.updateMatrixWorld(true);
		const boxes = new PlanBoxes([layer]);
		for (const node of [layer, outer, inner, deepest, empty, instanced]) {
			const expected = new Box3().setFromObject(node);
			const got = boxes.get(node)!;
			expect(got.isEmpty(), node.name).toBe(expected.isEmpty());
			if (!expected.isEmpty()) {
				expect(got.min.distanceTo(expected.min), node.name).toBeLessThan(1e-9);
				expect(got.max.distanceTo(expected.max), node.name).toBeLessThan(1e-9);
			}
		}
	});

	it('a cast that skips what its ray misses finds the same hits as one that looks into everything', () => {
		editor = makeEditor();
		const { sm } = editor;
		rigOf(sm);
		venueOf(sm);
		// A cable hit within the line threshold beside it, outside its box, and an instanced part.
		const cabled = fixtureAt('Cabled', 4, 3, -2);
		cabled.add(
			new Line(new BufferGeometry().setFromPoints([new Vector3(), new Vector3(2, 0, 0)]), new LineBasicMaterial())
		);
		const instanced = new InstancedMesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial(), 2);
		instanced.setMatrixAt(0, new Matrix4().makeTranslation(-6, 2, -5));
		instanced.setMatrixAt(1, new Matrix4().makeTranslation(-3, 2, -5));
		layerNamed('Extras', sm).add(cabled, instanced);
		sm.updateMatrixWorld(true);
		const boxes = new PlanBoxes(sm.children.filter((c) => c.type === 'MVRLayer'));
		const seen = (hits: Intersection[]) => hits.map((h) => [h.object.uuid, h.distance.toFixed(9)]);
		const tested = vi.spyOn(Mesh.prototype, 'raycast');
		let full = 0;
		let skipping = 0;
		// From outside the hall and from inside it, through a grid of points of each view.
		for (const [from, to] of [
			[new Vector3(10, 20, 60), new Vector3(0, 5, -10)],
			[new Vector3(0, 3, 8), new Vector3(0, 7, -10)]
		] as const) {
			const camera = new PerspectiveCamera(50, 1.5, 0.1, 1000);
			camera.position.copy(from);
			camera.lookAt(to);
			for (let i = 0; i <= 20; i++)
				for (let j = 0; j <= 20; j++) {
					const ndc = new Vector2(i / 10 - 1, j / 10 - 1);
					tested.mockClear();
					const all = sm.events.intersectionsThrough(camera, ndc);
					full += tested.mock.calls.length;
					tested.mockClear();
					expect(seen(sm.events.intersectionsThrough(camera, ndc, boxes.missed))).toEqual(seen(all));
					skipping += tested.mock.calls.length;
				}
		}
		tested.mockRestore();
		// The skipped subtrees were real work: most fixtures are off any one ray.
		expect(skipping).toBeLessThan(full / 4);
		for (const [origin, direction, hit] of [
			[new Vector3(5, 3.05, 3), new Vector3(0, 0, -1), 'Cabled'],
			[new Vector3(-3, 2, 3), new Vector3(0, 0, -1), null],
			[new Vector3(-9, 2.2, -5), new Vector3(1, 0, 0), null]
		] as const) {
			const all = sm.events.intersectionsAlong(origin, direction);
			expect(seen(sm.events.intersectionsAlong(origin, direction, boxes.missed))).toEqual(seen(all));
			if (hit) expect(all.some((h) => h.object.parent?.name === hit)).toBe(true);
			else expect(all.some((h) => h.object === instanced)).toBe(true);
		}
	});
});
