// Plan contents for the test pages: stand-in fixtures, trusses of every preset, a hoist, and large rigs
// for the benchmark. Test pages only.
import { ConeGeometry, Mesh, MeshStandardMaterial } from 'three';
import { attachDefaultVisual } from '$lib/model/defaultVisuals';
import { layerColorOf, tintObject } from '$lib/model/coloring';
import { MVRFixture, MVRLayer, MVRSupport, MVRTruss, TRUSS_SECTIONS } from '$lib/model/objects';
import type { SceneManager } from '$lib/engine';

/** The blue cone, tip down, that stands for a fixture without a GDTF model. */
export function placeholderFixture(name: string): MVRFixture {
	const fixture = new MVRFixture(name);
	const cone = new Mesh(new ConeGeometry(0.3, 0.8, 8), new MeshStandardMaterial({ color: 0x3366ff }));
	cone.rotation.x = Math.PI;
	cone.userData.isPlaceholder = true;
	fixture.add(cone);
	return fixture;
}

/** A layer with four trusses (one of each preset) at 6 m, fixtures hung under the first, and a hoist. */
export function buildDemoRig(sm: SceneManager): MVRLayer {
	const layer = new MVRLayer('Rig');
	sm.addObject(layer);
	const presets = [
		['F34', 'rectangular'],
		['F32', 'rectangular'],
		['F44', 'triangulated'],
		['PIPE_48', 'pipe']
	] as const;
	const trusses = presets.map(([preset, shape], i) => {
		const truss = MVRTruss.build({ name: `${preset} truss`, shape, section: { ...TRUSS_SECTIONS[preset] }, length: 8 });
		truss.position.set(0, 6, -3 + i * 2);
		layer.add(truss);
		return truss;
	});
	for (let i = 0; i < 6; i++) {
		const f = placeholderFixture(`Spot ${i + 1}`);
		f.position.set(-3.5 + i * 1.4, -0.6, 0);
		trusses[0]!.add(f);
		f.fixtureIDNumeric = 101 + i;
	}
	const hoist = MVRSupport.build({ name: 'Hoist SL', chainLength: 2 });
	attachDefaultVisual(hoist, 2);
	hoist.position.set(-4.2, 7.3, -3);
	layer.add(hoist);
	for (const child of layer.children) tintObject(child, layerColorOf(child));
	sm.files.markDirty();
	return layer;
}

/** `trusses` 3 m trusses in rows at 6 m with `fixtures` stand-ins shared out beneath them. */
export function buildLargeRig(sm: SceneManager, fixtures: number, trusses: number): MVRLayer {
	const layer = new MVRLayer('Bench');
	sm.add(layer);
	const columns = 10;
	const made: MVRTruss[] = [];
	for (let i = 0; i < trusses; i++) {
		const t = MVRTruss.build({ name: `T${i}`, length: 3 });
		t.position.set((i % columns) * 3.5 - 16, 6, Math.floor(i / columns) * 1.5 - 15);
		layer.add(t);
		made.push(t);
	}
	const perTruss = Math.ceil(fixtures / trusses);
	for (let i = 0; i < fixtures; i++) {
		const t = made[i % trusses]!;
		const slot = Math.floor(i / trusses);
		const f = placeholderFixture(`F${i}`);
		f.position.set(-1.4 + (2.8 * (slot + 0.5)) / perTruss, -0.6, 0);
		t.add(f);
	}
	for (const child of layer.children) tintObject(child, layerColorOf(child));
	return layer;
}
