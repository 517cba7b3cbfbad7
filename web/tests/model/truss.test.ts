import { describe, expect, it } from 'vitest';
import { Group, Mesh, type CylinderGeometry, type MeshStandardMaterial, type Object3D } from 'three';
import { MVRTruss, TRUSS_SECTIONS } from '$lib/model/objects';

const lattice = (t: Object3D) => t.children.find((c) => c.userData.isTrussMesh)!;
const rails = (t: Object3D) => t.children.find((c) => c.userData.isTrussRails);
const meshes = (o: Object3D | undefined) => {
	const out: Mesh[] = [];
	o?.traverse((n) => (n as Mesh).isMesh && out.push(n as Mesh));
	return out;
};
const parts = (o: Object3D, part: string) => meshes(o).filter((m) => m.userData.trussPart === part);
const radius = (m: Mesh) => (m.geometry as CylinderGeometry).parameters.radiusTop;
const bounds = (m: Mesh) => m.geometry.boundingBox!;

describe('parametric truss', () => {
	it.each([
		['F34', 'rectangular', 4, 4, 0.0232],
		['F32', 'rectangular', 4, 4, 0.0176],
		['F44', 'triangulated', 3, 3, 0.0312],
		['PIPE_48', 'pipe', 1, 0, 0.024]
	] as const)('%s %s: %i tubes, %i panels, radius %f, 10 m along X', (preset, shape, tubes, panels, r) => {
		const t = MVRTruss.build({ shape, section: { ...TRUSS_SECTIONS[preset] }, length: 10 });
		const chords = parts(t, 'chord');
		expect(chords).toHaveLength(tubes);
		expect(parts(t, 'panel')).toHaveLength(panels);
		for (const c of chords) {
			expect(radius(c)).toBeCloseTo(r, 6);
			expect([bounds(c).min.x, bounds(c).max.x]).toEqual([expect.closeTo(-5), expect.closeTo(5)]);
			expect((c.material as MeshStandardMaterial).transparent).toBe(false);
		}
		if (shape === 'pipe') expect(lattice(t)).toBeInstanceOf(Mesh);
		// One material per mesh, so a per-object tint never spreads.
		const materials = meshes(t).map((m) => m.material);
		expect(new Set(materials).size).toBe(materials.length);
	});

	it('a new truss is a rectangular F34 lattice with chords at ±0.145 and panels in the chord planes', () => {
		const t = new MVRTruss();
		const centres = parts(t, 'chord').map((c) => {
			const b = bounds(c);
			return [+((b.min.y + b.max.y) / 2).toFixed(4), +((b.min.z + b.max.z) / 2).toFixed(4)];
		});
		expect(centres).toEqual([
			[0.145, 0.145],
			[0.145, -0.145],
			[-0.145, -0.145],
			[-0.145, 0.145]
		]);
		const [top, side] = parts(t, 'panel');
		expect([bounds(top!).min.y, bounds(top!).max.y]).toEqual([expect.closeTo(0.145), expect.closeTo(0.145)]);
		expect([bounds(side!).min.z, bounds(side!).max.z]).toEqual([expect.closeTo(-0.145), expect.closeTo(-0.145)]);
		const panel = parts(t, 'panel')[0]!.material as MeshStandardMaterial;
		expect([panel.transparent, panel.opacity, panel.side, panel.depthWrite]).toEqual([true, 0.5, 2, false]);
		expect(Object.keys(t.userData.quarvine)).toEqual(['trussShape', 'trussSection', 'length', 'trussSource']);
		expect(t.userData.quarvine).toEqual({
			trussShape: 'rectangular',
			trussSection: { width: 0.29, height: 0.29 },
			length: 10,
			trussSource: 'parametric'
		});
	});

	it('an unknown shape draws the rectangular lattice but keeps its text', () => {
		const t = MVRTruss.build({ shape: 'box-ish' });
		expect(parts(t, 'chord')).toHaveLength(4);
		expect([t.shape, t.userData.quarvine.trussShape]).toEqual(['box-ish', 'box-ish']);
	});

	it('rebuilding releases the old lattice and never shares the section with the preset or another truss', () => {
		const t = new MVRTruss();
		const other = new MVRTruss();
		const released: unknown[] = [];
		for (const m of meshes(lattice(t))) {
			m.geometry.addEventListener('dispose', () => released.push(m.geometry));
			(m.material as MeshStandardMaterial).addEventListener('dispose', () => released.push(m.material));
		}
		t.section.width = 0.5;
		t.length = 4;
		t.rebuildMesh();
		expect(released).toHaveLength(16);
		expect(t.children.filter((c) => c.userData.isTrussMesh)).toHaveLength(1);
		expect(TRUSS_SECTIONS.F34.width).toBe(0.29);
		expect(other.section.width).toBe(0.29);
		expect(t.userData.quarvine.length).toBe(4);
	});
});

describe('rig rails and the settings record', () => {
	it('a truss whose analysis found no rails records that and draws none', () => {
		const t = new MVRTruss();
		t.applyRigRails({ chords: [], radius: 0.02, span: [-2, 2], rigable: false });
		expect(rails(t)).toBeUndefined();
		expect(t.userData.quarvine).toEqual({
			trussShape: 'rectangular',
			trussSection: { width: 0.29, height: 0.29 },
			length: 10,
			trussSource: 'parametric',
			rigable: false,
			chords: [],
			chordRadius: 0.02,
			chordSpan: [-2, 2]
		});
	});

	it('rails are invisible, pickable tubes over the span; a reversed span gives length 0 at its middle', () => {
		const t = new MVRTruss();
		t.applyRigRails({
			chords: [
				{ y: 0.1, z: 0.2 },
				{ y: -0.1, z: 0.2 }
			],
			radius: 0.025,
			span: [2, -1],
			rigable: true
		});
		const group = rails(t) as Group;
		expect(group.name).toBe('rig rails');
		const [first] = meshes(group);
		expect(meshes(group).every((m) => m.userData.isRigRail && m.userData.trussPart === 'chord')).toBe(true);
		const g = first!.geometry as CylinderGeometry;
		expect(g.parameters.height).toBe(0);
		expect(bounds(first!).min.x).toBeCloseTo(0.5);
		expect(bounds(first!).max.y).toBeCloseTo(0.125);
		const m = first!.material as MeshStandardMaterial;
		expect([m.transparent, m.opacity, m.depthWrite]).toEqual([true, 0, false]);
		expect(Object.keys(t.userData.quarvine)).toEqual([
			'trussShape',
			'trussSection',
			'length',
			'trussSource',
			'rigable',
			'chords',
			'chordRadius',
			'chordSpan'
		]);
		t.rebuildRigRails();
		expect(t.children.filter((c) => c.userData.isTrussRails)).toHaveLength(1);
	});

	it('the settings record keeps its key order with every optional key present', () => {
		const t = MVRTruss.build({
			trussSource: 'mvr-geometry',
			frameCorrection: Array.from({ length: 16 }, (_, i) => i),
			geometrySourceName: 'Truss 3m.3ds'
		});
		t.applyRigRails({ chords: [{ y: 0, z: 0 }], radius: 0.02, span: [-1.5, 1.5], rigable: true });
		expect(Object.keys(t.userData.quarvine)).toEqual([
			'trussShape',
			'trussSection',
			'length',
			'trussSource',
			'frameCorrection',
			'geometrySourceName',
			'rigable',
			'chords',
			'chordRadius',
			'chordSpan'
		]);
		expect(t.userData.quarvine.frameCorrection).not.toBe(t.frameCorrection);
	});
});

describe('truss copies', () => {
	it('a parametric copy has a fresh lattice of its own and its own section', () => {
		const t = MVRTruss.build({ name: 'Front', length: 6 });
		const c = t.clone();
		expect(c.name).toBe('Front_copy');
		expect(c.children.filter((x) => x.userData.isTrussMesh)).toHaveLength(1);
		const own = meshes(lattice(c)).map((m) => m.geometry);
		expect(own.some((g) => meshes(lattice(t)).some((m) => m.geometry === g))).toBe(false);
		c.section.height = 1;
		expect(t.section.height).toBe(0.29);
		expect(bounds(parts(c, 'chord')[0]!).max.x).toBeCloseTo(3);
	});

	it('an imported copy keeps one geometry group, draws no lattice and owns its rail materials', () => {
		const t = MVRTruss.build({ trussSource: 'mvr-geometry', length: 3 });
		const imported = new Group();
		imported.name = 'truss geometry';
		imported.add(new Mesh());
		t.add(imported);
		t.applyRigRails({ chords: [{ y: 0.1, z: 0 }], radius: 0.02, span: [-1.5, 1.5], rigable: true });
		const c = t.clone();
		expect(c.children.filter((x) => x.name === 'truss geometry')).toHaveLength(1);
		expect(c.children.some((x) => x.userData.isTrussMesh)).toBe(false);
		const srcRail = meshes(rails(t))[0]!;
		const copyRail = meshes(rails(c))[0]!;
		expect(copyRail.material).not.toBe(srcRail.material);
		expect(c.userData.quarvine).toEqual(t.userData.quarvine);
		expect(c.chordSpan).not.toBe(t.chordSpan);
	});
});
