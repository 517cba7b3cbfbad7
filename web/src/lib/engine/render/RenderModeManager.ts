// Render modes: "normal", "wireframe", "xray" and "sketchy". A mode changes a few settings of the
// plan's materials in place, after saving each material's own settings once in `userData._rmo`, so
// that "normal" puts them back exactly and switching between the other modes never compounds. The
// sketchy mode also draws the frame through a post effect that keeps only the coloured edges; the
// effect exists exactly while that mode is on.
import {
	Vector2,
	type Camera,
	type Color,
	type Material,
	type Mesh,
	type Object3D,
	type Scene,
	type WebGLRenderer
} from 'three';
import { EffectComposer } from 'three/examples/jsm/postprocessing/EffectComposer.js';
import { RenderPass } from 'three/examples/jsm/postprocessing/RenderPass.js';
import { ShaderPass } from 'three/examples/jsm/postprocessing/ShaderPass.js';
import type { RenderMode } from '../cameras/CameraManager';
import type { PostEffect } from './Viewport';
import type { SceneHelpers } from '../scene/SceneHelpers';

export const RENDER_MODE_ORDER: readonly RenderMode[] = ['normal', 'wireframe', 'xray', 'sketchy'];

export interface RenderModeManagerOptions {
	sceneManager: Scene;
	helpers: SceneHelpers;
	getGizmoHelper: () => Object3D | null;
	renderer: WebGLRenderer;
	getActiveCamera: () => Camera;
}

/** A material's own settings, kept while a mode other than "normal" is on. */
export interface SavedMaterialState {
	wireframe: boolean;
	transparent: boolean;
	opacity: number;
	depthWrite: boolean;
	emissive?: Color;
	emissiveIntensity: number;
	/** Kept too, so the wireframe mode's thinner lines never outlive it. */
	wireframeLinewidth?: number;
}

type ModeMaterial = Material & {
	wireframe?: boolean;
	wireframeLinewidth?: number;
	emissive?: Color;
	emissiveIntensity?: number;
	color?: Color;
};

/** Sobel edges on luma, tinted with the brighter side's pure hue; black where the image is flat. */
export const SketchyEdgeShader = {
	name: 'SketchyEdgeShader',
	uniforms: {
		tDiffuse: { value: null },
		resolution: { value: new Vector2(1, 1) }
	},
	vertexShader: /* glsl */ `
		varying vec2 vUv;
		void main() {
			vUv = uv;
			gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
		}`,
	fragmentShader: /* glsl */ `
		uniform sampler2D tDiffuse;
		uniform vec2 resolution;
		varying vec2 vUv;
		float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
		vec3 at(float x, float y) { return texture2D(tDiffuse, vUv + vec2(x, y) / resolution).rgb; }
		void main() {
			vec3 c00 = at(-1.0, -1.0); vec3 c01 = at(-1.0, 0.0); vec3 c02 = at(-1.0, 1.0);
			vec3 c10 = at(0.0, -1.0);  vec3 c11 = at(0.0, 0.0);  vec3 c12 = at(0.0, 1.0);
			vec3 c20 = at(1.0, -1.0);  vec3 c21 = at(1.0, 0.0);  vec3 c22 = at(1.0, 1.0);
			float l00 = luma(c00); float l01 = luma(c01); float l02 = luma(c02);
			float l10 = luma(c10); float l11 = luma(c11); float l12 = luma(c12);
			float l20 = luma(c20); float l21 = luma(c21); float l22 = luma(c22);
			float gx = -l00 - 2.0 * l01 - l02 + l20 + 2.0 * l21 + l22;
			float gy = -l00 - 2.0 * l10 - l20 + l02 + 2.0 * l12 + l22;
			float edge = clamp(sqrt(gx * gx + gy * gy), 0.0, 1.0);
			vec3 tint = c11; float best = l11;
			if (l01 > best) { tint = c01; best = l01; }
			if (l10 > best) { tint = c10; best = l10; }
			if (l12 > best) { tint = c12; best = l12; }
			if (l21 > best) { tint = c21; best = l21; }
			tint = pow(clamp(tint, 0.0, 1.0), vec3(0.5));
			float peak = max(tint.r, max(tint.g, tint.b));
			vec3 pure = peak > 0.04 ? tint / peak : vec3(0.0);
			gl_FragColor = vec4(pure * edge, 3.0);
		}`
};

/** The sketchy pipeline: the scene into an off-screen image, then the edge pass to the screen. */
export class SketchyEffect implements PostEffect {
	readonly composer: EffectComposer;
	readonly renderPass: RenderPass;
	readonly edgePass: ShaderPass;

	constructor(
		readonly renderer: WebGLRenderer,
		scene: Scene,
		camera: Camera
	) {
		this.composer = new EffectComposer(renderer);
		this.renderPass = new RenderPass(scene, camera);
		this.edgePass = new ShaderPass(SketchyEdgeShader);
		this.composer.addPass(this.renderPass);
		this.composer.addPass(this.edgePass);
		const size = renderer.getSize(new Vector2());
		this.setSize(size.x, size.y);
	}

	setCamera(camera: Camera): void {
		this.renderPass.camera = camera;
	}

	setSize(width: number, height: number): void {
		this.composer.setSize(width, height);
		const ratio = this.renderer.getPixelRatio();
		(this.edgePass.uniforms.resolution!.value as Vector2).set(width * ratio, height * ratio);
	}

	render(): void {
		this.composer.render();
	}

	dispose(): void {
		this.composer.dispose();
		this.edgePass.dispose();
		this.renderPass.dispose();
	}
}

export class RenderModeManager {
	camera: Camera;
	#mode: RenderMode = 'normal';
	#sketchy: SketchyEffect | null = null;

	constructor(readonly options: RenderModeManagerOptions) {
		this.camera = options.getActiveCamera();
	}

	get(): RenderMode {
		return this.#mode;
	}

	getMode(): RenderMode {
		return this.#mode;
	}

	set(mode: RenderMode): void {
		this.#mode = mode;
		this.applyTo(this.options.sceneManager);
		this.#syncSketchy();
	}

	setMode(mode: RenderMode): void {
		this.set(mode);
	}

	/** Applies the current mode to the plan's meshes under the object; helpers and the gizmo stay. */
	applyTo(root: Object3D): void {
		const gizmo = this.options.getGizmoHelper();
		const underGizmo = (node: Object3D) => {
			for (let p = node.parent; p; p = p.parent) if (p === gizmo) return true;
			return false;
		};
		root.traverse((node) => {
			if (!(node as Mesh).isMesh) return;
			if (this.options.helpers.isHelper(node)) return;
			if (gizmo && underGizmo(node)) return;
			const material = (node as Mesh).material;
			for (const m of Array.isArray(material) ? material : [material]) if (m) this.#applyToMaterial(m as ModeMaterial);
		});
	}

	getActiveEffect(): SketchyEffect | null {
		return this.#sketchy;
	}

	setActiveCamera(camera: Camera): void {
		this.camera = camera;
		this.#sketchy?.setCamera(camera);
	}

	setCamera(camera: Camera): void {
		this.setActiveCamera(camera);
	}

	dispose(): void {
		this.#sketchy?.dispose();
		this.#sketchy = null;
	}

	#syncSketchy(): void {
		if (this.#mode === 'sketchy') {
			this.#sketchy ??= new SketchyEffect(this.options.renderer, this.options.sceneManager, this.camera);
		} else this.dispose();
	}

	#applyToMaterial(m: ModeMaterial): void {
		if (this.#mode === 'normal') {
			restoreMaterial(m);
			return;
		}
		let saved = m.userData._rmo as SavedMaterialState | undefined;
		if (!saved) {
			saved = {
				wireframe: m.wireframe ?? false,
				transparent: m.transparent ?? false,
				opacity: m.opacity ?? 1,
				depthWrite: m.depthWrite ?? true,
				emissiveIntensity: m.emissiveIntensity ?? 1
			};
			if (m.emissive) saved.emissive = m.emissive.clone();
			if (typeof m.wireframeLinewidth === 'number') saved.wireframeLinewidth = m.wireframeLinewidth;
			m.userData._rmo = saved;
		}
		m.transparent = saved.transparent;
		m.opacity = saved.opacity;
		m.depthWrite = saved.depthWrite;
		if (saved.wireframeLinewidth !== undefined) m.wireframeLinewidth = saved.wireframeLinewidth;
		if (saved.emissive && m.emissive) {
			m.emissive.copy(saved.emissive);
			m.emissiveIntensity = saved.emissiveIntensity;
		}
		if (this.#mode === 'wireframe') {
			m.wireframe = true;
			m.wireframeLinewidth = 0.5;
		} else if (this.#mode === 'xray') {
			m.wireframe = false;
			m.transparent = true;
			m.opacity = 0.3;
			m.depthWrite = false;
		} else {
			m.wireframe = false;
			if (m.emissive && m.color) {
				m.emissive.copy(m.color);
				m.emissiveIntensity = 1;
			}
		}
		m.needsUpdate = true;
	}
}

function restoreMaterial(m: ModeMaterial): void {
	const saved = m.userData._rmo as SavedMaterialState | undefined;
	if (!saved) return;
	if ('wireframe' in m) m.wireframe = saved.wireframe;
	if (saved.wireframeLinewidth !== undefined) m.wireframeLinewidth = saved.wireframeLinewidth;
	m.transparent = saved.transparent;
	m.opacity = saved.opacity;
	m.depthWrite = saved.depthWrite;
	if (saved.emissive && m.emissive) {
		m.emissive.copy(saved.emissive);
		m.emissiveIntensity = saved.emissiveIntensity;
	}
	delete m.userData._rmo;
	m.needsUpdate = true;
}
