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
import { ShowSettings } from '$lib/engine/ShowSettings';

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
			applyColorsToScene(scene);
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
		applyColorsToScene(scene);
		expect([colorOf(group), colorOf(fixture), colorOf(model)]).toEqual(['#112233', '#abcdef', '#abcdef']);
		expect(layerColorOf(fixture)).toBe('#112233');
		expect(layerColorOf(layer)).toBeNull();
	});

	it('no colour anywhere leaves the materials as they are; lines are never painted', () => {
		const { scene, layer } = world();
		delete layer.userData.layerColor;
		const f = withBox(new MVRFixture());
		const lineMaterial = new LineBasicMaterial({ color: 0x123456 });
		f.add(new LineSegments(new BufferGeometry(), lineMaterial));
		layer.add(f);
		applyColorsToScene(scene);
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
		applyColorsToScene(scene);
		expect(((b.children[0] as Mesh).material as MeshStandardMaterial[])[0]!.color.getHexString()).toBe('445566');
		expect(template.color.getHexString()).toBe('808080');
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
