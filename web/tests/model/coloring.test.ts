import { describe, expect, it } from 'vitest';
import {
	BoxGeometry,
	BufferGeometry,
	Color,
	Group,
	LineBasicMaterial,
	LineSegments,
	Mesh,
	MeshStandardMaterial,
	type Material
} from 'three';
import {
	MVRClass,
	MVRFixture,
	MVRGroupObject,
	MVRLayer,
	MVRSceneObject,
	MVRSupport,
	MVRTruss
} from '$lib/model/objects';
import { applyColorsToScene, colorObject, layerColorOf, tintObject, type ColoringContext } from '$lib/model/coloring';
import { ShowSettings } from '$lib/engine';
import { createMissingModelPlaceholder } from '$lib/model/imported/primitives';
import { restoreServices } from '$lib/model/restoreServices';
import { disposeObjectTree } from '$lib/model/tree';

function world(mode = 'normal') {
	const scene = new Group() as Group & ColoringContext;
	const settings = new ShowSettings();
	scene.settings = settings;
	scene.classManager = { getClasses: () => scene.children.filter((c) => c.type === 'MVRClass') };
	scene.getRenderMode = () => mode;
	const layer = new MVRLayer('Rig');
	layer.userData.layerColor = '#112233';
	scene.add(layer);
	return { scene, settings, layer };
}

const withBox = <T extends Group>(o: T, material: Material = new MeshStandardMaterial({ color: 0x808080 })) => {
	o.add(new Mesh(new BoxGeometry(), material));
	return o;
};
const colorOf = (o: Group, i = 0) =>
	`#${((o.children[i] as Mesh).material as MeshStandardMaterial).color.getHexString()}`;
const hex = (c: string) => `#${new Color(c).getHexString()}`;

describe('colour resolution', () => {
	it('by source: own colour first, then class or fixture type, else the layer', () => {
		const { scene, settings, layer } = world();
		const cls = new MVRClass('Movers');
		cls.userData.classColor = '#00ff00';
		const bare = new MVRClass('No colour');
		scene.add(cls, bare);
		settings.setFixtureTypeColor('Maker@Spot.gdtf', '#ff0000');
		const scenery = withBox(new MVRSceneObject('Set'));
		scenery.materialColor = '#FFD700';
		scenery.classing = cls.uuid;
		const classed = withBox(new MVRFixture('classed'));
		classed.classing = cls.uuid;
		classed.gdtfSpec = 'Maker@Spot.gdtf';
		const bareClass = withBox(new MVRFixture('bare class'));
		bareClass.classing = bare.uuid;
		const truss = withBox(new MVRTruss());
		truss.gdtfSpec = 'Maker@Spot.gdtf';
		const support = withBox(new MVRSupport());
		layer.add(scenery, classed, bareClass, truss, support);

		const expected: Record<string, string[]> = {
			layer: ['#FFD700', '#112233', '#112233', '#112233', '#112233'],
			class: ['#FFD700', '#00ff00', '#112233', '#112233', '#112233'],
			fixtureType: ['#FFD700', '#ff0000', '#112233', '#112233', '#112233']
		};
		for (const [source, colors] of Object.entries(expected)) {
			settings.setColorSource(source);
			applyColorsToScene(scene, scene);
			const objects = [scenery, classed, bareClass, truss, support];
			// The truss keeps its own lattice meshes first; the test box is its last child.
			expect(
				objects.map((o) => colorOf(o, o === truss ? o.children.length - 1 : 0)),
				source
			).toEqual(colors.map(hex));
		}
	});

	it('a child takes its parent colour unless it resolves one; a fixture part takes its fixture type', () => {
		const { scene, settings, layer } = world();
		settings.setColorSource('fixtureType');
		settings.setFixtureTypeColor('A@B.gdtf', '#abcdef');
		const group = withBox(new MVRGroupObject());
		const fixture = withBox(new MVRFixture());
		fixture.gdtfSpec = 'A@B.gdtf';
		const model = withBox(new Group());
		fixture.add(model);
		group.add(fixture);
		layer.add(group);
		applyColorsToScene(scene, scene);
		expect([colorOf(group), colorOf(fixture), colorOf(model)]).toEqual(['#112233', '#abcdef', '#abcdef']);
		expect(layerColorOf(fixture)).toBe('#112233');
		expect(layerColorOf(layer)).toBeNull();
	});

	it('paints a chain of objects nested 5,000 deep in one walk: each level its layer colour, an own colour below it', () => {
		const { scene, layer } = world();
		const chain: MVRGroupObject[] = [];
		let parent: Group = layer;
		for (let i = 0; i < 5000; i++) {
			const g = withBox(new MVRGroupObject());
			parent.add(g);
			chain.push(g);
			parent = g;
		}
		const own = withBox(new MVRSceneObject());
		own.materialColor = '#abcdef';
		const part = withBox(new Group());
		own.add(part);
		parent.add(own);
		applyColorsToScene(scene, scene);
		expect(new Set(chain.map((g) => colorOf(g)))).toEqual(new Set(['#112233']));
		expect([colorOf(own), colorOf(part)]).toEqual(['#abcdef', '#abcdef']);
	});

	it('no colour anywhere leaves the materials as they are; lines are never painted', () => {
		const { scene, layer } = world();
		delete layer.userData.layerColor;
		const f = withBox(new MVRFixture());
		const lineMaterial = new LineBasicMaterial({ color: 0x123456 });
		f.add(new LineSegments(new BufferGeometry(), lineMaterial));
		layer.add(f);
		applyColorsToScene(scene, scene);
		expect(colorOf(f)).toBe('#808080');
		tintObject(f, '#ff00ff');
		expect(colorOf(f)).toBe('#ff00ff');
		expect(lineMaterial.color.getHexString()).toBe('123456');
	});
});

describe('painting shared instances', () => {
	it('copies a shared material once per mesh and paints only that instance', () => {
		const { scene, layer } = world();
		const template = new MeshStandardMaterial({ color: 0x808080 });
		const geometry = new BoxGeometry();
		const make = () => {
			const f = new MVRFixture();
			const m = new Mesh(geometry, [template, new MeshStandardMaterial()]);
			m.userData.sharedGeometry = true;
			f.add(m);
			return f;
		};
		const a = make();
		const b = make();
		const other = new MVRLayer('Other');
		other.userData.layerColor = '#445566';
		layer.add(a);
		other.add(b);
		scene.add(other);
		colorObject(scene, a);
		const meshA = a.children[0] as Mesh;
		const [copy] = meshA.material as MeshStandardMaterial[];
		expect(copy).not.toBe(template);
		expect(copy!.userData.instanceTint).toBe(true);
		expect(template.color.getHexString()).toBe('808080');
		expect((b.children[0] as Mesh).material).toEqual([template, expect.anything()]);
		colorObject(scene, a);
		expect((meshA.material as Material[])[0]).toBe(copy);
		applyColorsToScene(scene, scene);
		expect(((b.children[0] as Mesh).material as MeshStandardMaterial[])[0]!.color.getHexString()).toBe('445566');
		expect(template.color.getHexString()).toBe('808080');
	});

	it.each([
		['the imported-model service', createMissingModelPlaceholder],
		['the restore default', () => restoreServices().createMissingModelPlaceholder() as Mesh]
	])('placeholders of %s share one shape, one look per colour, and outlive a released fixture', (_, make) => {
		const { scene, layer } = world();
		const other = new MVRLayer('Other');
		other.userData.layerColor = '#445566';
		scene.add(other);
		const fixtures = [layer, layer, other, other].map((parent) => {
			const f = new MVRFixture();
			f.add(make());
			parent.add(f);
			return f;
		});
		const third = new MVRLayer('Third');
		third.userData.layerColor = '#abcdef';
		scene.add(third);
		const own = new MVRFixture();
		own.add(make());
		third.add(own);
		const meshes = [...fixtures, own].map((f) => f.children[0] as Mesh);
		const base = meshes[0]!.material as MeshStandardMaterial;
		const baseColor = base.color.getHexString();
		expect(new Set(meshes.map((m) => m.geometry)).size).toBe(1);
		expect(new Set(meshes.map((m) => m.material)).size).toBe(1);

		applyColorsToScene(scene, scene);
		applyColorsToScene(scene, scene);
		const colors = meshes.map((m) => (m.material as MeshStandardMaterial).color.getHexString());
		expect(colors).toEqual(['112233', '112233', '445566', '445566', 'abcdef']);
		// One material per colour, not per mesh, and the shared one keeps its own colour.
		expect(new Set(meshes.map((m) => m.material)).size).toBe(3);
		expect(meshes[0]!.material).toBe(meshes[1]!.material);
		expect(base.color.getHexString()).toBe(baseColor);
		// A copy repainted in another colour is swapped again, never painted in place.
		third.userData.layerColor = '#112233';
		colorObject(scene, own);
		expect(meshes[4]!.material).toBe(meshes[0]!.material);

		const released: string[] = [];
		meshes[0]!.geometry.addEventListener('dispose', () => released.push('geometry'));
		for (const m of new Set(meshes.map((x) => x.material as Material)))
			m.addEventListener('dispose', () => released.push('material'));
		base.addEventListener('dispose', () => released.push('material'));
		disposeObjectTree(fixtures[0]!);
		disposeObjectTree(fixtures[2]!);
		expect(released).toEqual([]);
		expect(make().geometry).toBe(meshes[0]!.geometry);
	});

	it('in the sketchy mode the taken-over materials follow with their emissive colour', () => {
		for (const [mode, emissive] of [
			['sketchy', '112233'],
			['normal', '000000']
		]) {
			const { scene, layer } = world(mode);
			const material = new MeshStandardMaterial({ color: 0x808080 });
			material.userData._rmo = {};
			const f = withBox(new MVRFixture(), material);
			layer.add(f);
			colorObject(scene, f);
			expect(material.emissive.getHexString(), mode).toBe(emissive);
		}
	});
});
