// Render modes on a real scene manager: every material returns exactly to its own settings after a
// round through the four modes, helpers, labels and the gizmo are never touched, and the sketchy post
// effect exists only in its mode and releases its render targets and shader when it goes.
import { afterEach, describe, expect, it } from 'vitest';
import {
	BoxGeometry,
	Color,
	Mesh,
	MeshBasicMaterial,
	MeshStandardMaterial,
	OrthographicCamera,
	Sprite,
	SpriteMaterial,
	type Material
} from 'three';
import { MVRFixture } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { RENDER_MODE_ORDER, SketchyEffect } from '$lib/engine/render/RenderModeManager';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
afterEach(() => editor?.dispose());

type Look = Material & {
	wireframe?: boolean;
	wireframeLinewidth?: number;
	emissive?: Color;
	emissiveIntensity?: number;
	color?: Color;
};

const look = (m: Look) => ({
	wireframe: m.wireframe,
	linewidth: m.wireframeLinewidth,
	transparent: m.transparent,
	opacity: m.opacity,
	depthWrite: m.depthWrite,
	emissive: m.emissive?.getHex(),
	emissiveIntensity: m.emissiveIntensity,
	color: m.color?.getHex(),
	saved: '_rmo' in m.userData
});

function plan() {
	editor = makeEditor();
	const { sm } = editor;
	const layer = new MVRLayer('Rig');
	sm.add(layer);
	const body = new MeshStandardMaterial({ color: 0xff0000, emissive: 0x112233, emissiveIntensity: 0.4 });
	const rail = new MeshStandardMaterial({ transparent: true, opacity: 0, depthWrite: false });
	const wire = new MeshStandardMaterial({ wireframe: true, wireframeLinewidth: 2 });
	const unlit = new MeshBasicMaterial({ color: 0x00ff00 });
	const f = new MVRFixture('F');
	f.add(
		new Mesh(new BoxGeometry(), body),
		new Mesh(new BoxGeometry(), [rail, wire]),
		new Mesh(new BoxGeometry(), unlit)
	);
	const label = new Sprite(new SpriteMaterial());
	label.name = '__quarv_label__';
	f.add(label);
	layer.add(f);
	const gridMaterial = new MeshBasicMaterial();
	const grid = new Mesh(new BoxGeometry(), gridMaterial);
	grid.name = 'Floor Grid';
	sm.add(grid);
	const gizmoMeshes: Material[] = [];
	sm.transform.getTransformHelper().traverse((o) => {
		if ((o as Mesh).isMesh) gizmoMeshes.push((o as Mesh).material as Material);
	});
	return {
		sm,
		materials: { body, rail, wire, unlit },
		untouched: [label.material, gridMaterial, ...gizmoMeshes.slice(0, 5)]
	};
}

describe('render modes', () => {
	it('normal → wireframe → xray → sketchy → normal leaves every material exactly as it was', () => {
		const { sm, materials, untouched } = plan();
		const own = Object.fromEntries(Object.entries(materials).map(([k, m]) => [k, look(m)]));
		const others = untouched.map((m) => look(m as Look));
		const seen: Record<string, Record<string, unknown>> = {};
		for (const mode of [...RENDER_MODE_ORDER, 'xray', 'wireframe', 'normal'] as const) {
			sm.setRenderMode(mode);
			seen[mode] = Object.fromEntries(Object.entries(materials).map(([k, m]) => [k, look(m)]));
			expect(
				untouched.map((m) => look(m as Look)),
				mode
			).toEqual(others);
		}
		expect(seen.normal).toEqual(own);
		// Each mode starts from the saved settings, so none leaks into the next.
		expect(seen.wireframe!.body).toMatchObject({ wireframe: true, linewidth: 0.5, transparent: false, opacity: 1 });
		expect([seen.xray!.rail, seen.xray!.body]).toMatchObject([
			{ opacity: 0.3, transparent: true, depthWrite: false, wireframe: false },
			{ opacity: 0.3, transparent: true, depthWrite: false, wireframe: false, emissive: 0x112233 }
		]);
		expect(seen.sketchy!.body).toMatchObject({
			emissive: 0xff0000,
			emissiveIntensity: 1,
			opacity: 1,
			wireframe: false
		});
		expect(seen.sketchy!.rail).toMatchObject({ opacity: 0, transparent: true });
		expect(seen.sketchy!.unlit).toEqual({ ...own.unlit, wireframe: false, saved: true });
	});

	it('the sketchy effect exists only in its mode, follows the camera and releases what it made', () => {
		const { sm } = plan();
		expect(sm.activePostEffect).toBeNull();
		sm.setRenderMode('sketchy');
		const effect = sm.activePostEffect as SketchyEffect;
		expect(effect).toBeInstanceOf(SketchyEffect);
		sm.setRenderMode('sketchy');
		expect(sm.activePostEffect).toBe(effect);
		const ortho = new OrthographicCamera();
		sm.renderModeManager.setActiveCamera(ortho);
		expect(effect.renderPass.camera).toBe(ortho);
		effect.setSize(300, 200);
		expect(effect.edgePass.uniforms.resolution!.value.toArray()).toEqual([300, 200]);

		const released: string[] = [];
		effect.composer.renderTarget1.addEventListener('dispose', () => released.push('target 1'));
		effect.composer.renderTarget2.addEventListener('dispose', () => released.push('target 2'));
		effect.edgePass.material.addEventListener('dispose', () => released.push('edge shader'));
		sm.setRenderMode('xray');
		expect(sm.activePostEffect).toBeNull();
		expect(released.sort()).toEqual(['edge shader', 'target 1', 'target 2']);

		sm.setRenderMode('sketchy');
		const again = sm.activePostEffect as SketchyEffect;
		expect(again).not.toBe(effect);
		let gone = false;
		again.composer.renderTarget1.addEventListener('dispose', () => (gone = true));
		editor.dispose();
		expect(gone).toBe(true);
	});
});
