// The editor's two cameras (the viewport's perspective camera and an orthographic one sharing its
// orbit target), projection switching that keeps the framing, standard views, focus, and the show's
// camera presets. Saving, overwriting, importing, renaming and deleting a preset mark the show changed;
// moving the camera and putting the stored presets back (`setCameras`) do not.
import { Box3, MathUtils, OrthographicCamera, Spherical, Vector3, type Object3D, type PerspectiveCamera } from 'three';
import type { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { newUuid } from '$lib/model/ids';
import {
	FRAME_FILL,
	VIEW_DIRECTIONS,
	boxInView,
	framingTarget,
	nearestDepth,
	orthographicHalfHeight,
	perspectiveDistance,
	type ViewDirectionName
} from './framing';

export type Projection = 'perspective' | 'orthographic';
export type RenderMode = 'normal' | 'wireframe' | 'xray' | 'sketchy';
export type StandardView = 'front' | 'back' | 'top' | 'bottom' | 'side' | 'reset' | 'perspective';

/** A camera state a framing computes before it is taken: position, orbit point and zoom. */
export interface FramePose {
	position: Vector3;
	target: Vector3;
	zoom: number;
}

/** What a framing may be held to: the point looked at, and the farthest the camera may stand from it. */
export interface FrameLimits {
	target?: Vector3;
	within?: number;
}

export interface CameraState {
	position: Vector3;
	target: Vector3;
}

export interface Point3 {
	x: number;
	y: number;
	z: number;
}

export interface CameraPreset {
	id: string;
	name: string;
	position: Point3;
	target: Point3;
	zoom: number;
	projection: Projection;
	renderMode: RenderMode;
}

/** Every reset of the orthographic frustum uses this height; the zoom then sets the height seen. */
const FRUSTUM_HEIGHT = 10;

/** A finite zoom above 0 is kept; anything else becomes 1. */
export function normalizeZoom(zoom: unknown): number {
	return typeof zoom === 'number' && Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

const point = (v: Point3): Point3 => ({ x: v.x, y: v.y, z: v.z });

export class CameraManager {
	readonly camera: PerspectiveCamera;
	readonly orthographicCamera: OrthographicCamera;
	readonly controls: OrbitControls;
	isOrthographic = false;
	readonly #floorLimit: number;
	savedCameras: CameraPreset[] = [];
	defaultPosition = new Vector3(0, 2, 5);
	defaultTarget = new Vector3(0, 0, 0);

	readonly #markDirty: () => void;

	constructor({
		camera,
		controls,
		markDirty
	}: {
		camera: PerspectiveCamera;
		controls: OrbitControls;
		markDirty: () => void;
	}) {
		this.camera = camera;
		this.controls = controls;
		this.#markDirty = markDirty;
		// The bottom view is the one look from under the floor; the next orbit drag lifts the camera again.
		this.#floorLimit = controls.maxPolarAngle;
		controls.addEventListener('start', () => {
			controls.maxPolarAngle = this.#floorLimit;
		});
		const a = camera.aspect;
		this.orthographicCamera = new OrthographicCamera(
			(-FRUSTUM_HEIGHT * a) / 2,
			(FRUSTUM_HEIGHT * a) / 2,
			FRUSTUM_HEIGHT / 2,
			-FRUSTUM_HEIGHT / 2,
			-10000,
			10000
		);
		this.orthographicCamera.position.copy(camera.position);
		this.orthographicCamera.lookAt(controls.target);
	}

	getActiveCamera(): PerspectiveCamera | OrthographicCamera {
		return this.isOrthographic ? this.orthographicCamera : this.camera;
	}

	getProjection(): Projection {
		return this.isOrthographic ? 'orthographic' : 'perspective';
	}

	#visibleHeightAt(distance: number): number {
		return 2 * Math.tan(MathUtils.degToRad(this.camera.fov) / 2) * distance;
	}

	/** Switches the active camera so that the height seen at the orbit target stays the same. */
	setProjection(projection: Projection): void {
		if (projection === this.getProjection()) return;
		const target = this.controls.target;
		const ortho = this.orthographicCamera;
		if (projection === 'orthographic') {
			ortho.position.copy(this.camera.position);
			ortho.quaternion.copy(this.camera.quaternion);
			this.resetOrthographicFrustum();
			const h = this.#visibleHeightAt(ortho.position.distanceTo(target));
			ortho.zoom = normalizeZoom(FRUSTUM_HEIGHT / h);
			ortho.updateProjectionMatrix();
			this.controls.object = ortho;
			this.isOrthographic = true;
		} else {
			this.camera.quaternion.copy(ortho.quaternion);
			const h = (ortho.top - ortho.bottom) / ortho.zoom;
			const d = h / (2 * Math.tan(MathUtils.degToRad(this.camera.fov) / 2));
			if (ortho.position.equals(target)) {
				this.camera.position.copy(ortho.position);
			} else {
				const u = ortho.position.clone().sub(target).normalize();
				this.camera.position.copy(target).addScaledVector(u, d);
			}
			this.camera.updateProjectionMatrix();
			this.controls.object = this.camera;
			this.isOrthographic = false;
		}
		this.controls.update();
	}

	/** Keeps the frustum's half-height and fits its width to the new ratio. */
	updateOrthographicAspect(ratio: number): void {
		const ortho = this.orthographicCamera;
		const e = (ortho.top - ortho.bottom) / 2;
		ortho.left = -e * ratio;
		ortho.right = e * ratio;
		ortho.updateProjectionMatrix();
	}

	resetOrthographicFrustum(): void {
		const ortho = this.orthographicCamera;
		const a = this.camera.aspect;
		ortho.left = (-FRUSTUM_HEIGHT * a) / 2;
		ortho.right = (FRUSTUM_HEIGHT * a) / 2;
		ortho.top = FRUSTUM_HEIGHT / 2;
		ortho.bottom = -FRUSTUM_HEIGHT / 2;
		ortho.updateProjectionMatrix();
	}

	setView(view: StandardView | string, distance = 10): void {
		this.haltMotion();
		const cam = this.getActiveCamera();
		const t = this.controls.target;
		const d = distance;
		const offsets: Record<string, [number, number, number]> = {
			front: [0, 0, d],
			back: [0, 0, -d],
			top: [0, d, 0],
			bottom: [0, -d, 0],
			side: [d, 0, 0],
			perspective: [0.7 * d, 0.5 * d, 0.7 * d]
		};
		this.controls.maxPolarAngle = view === 'bottom' ? Math.PI : this.#floorLimit;
		if (view === 'reset') {
			cam.position.copy(this.defaultPosition);
			t.copy(this.defaultTarget);
			cam.zoom = 1;
			cam.updateProjectionMatrix();
		} else if (offsets[view]) {
			const [x, y, z] = offsets[view]!;
			cam.position.set(t.x + x, t.y + y, t.z + z);
		}
		cam.lookAt(t);
		this.controls.update();
	}

	/** The world box of the objects with their descendants; empty when none has geometry. */
	static boxOf(objects: readonly Object3D[]): Box3 {
		const box = new Box3();
		for (const o of objects) box.expandByObject(o);
		return box;
	}

	/** The direction a designer first sees a plan from: the default camera's, in front and a little above. */
	defaultDirection(): Vector3 {
		const direction = this.defaultPosition.clone().sub(this.defaultTarget);
		return direction.lengthSq() < 1e-12 ? new Vector3(0, 2, 5) : direction;
	}

	/**
	 * Where the active camera stands to show the box from `direction` (toward the camera) with a small
	 * margin: looking at the box's centre (never under the floor), at the least distance (perspective) or
	 * with the largest zoom (orthographic) that keeps the whole box in view. `target` looks at another
	 * point instead; `within` keeps a perspective camera at most that far from it (inside a venue).
	 */
	framePose(box: Box3, direction: Vector3, { target: at, within = Infinity }: FrameLimits = {}): FramePose {
		const target = at ? at.clone() : framingTarget(box);
		if (target.y < 0) target.y = 0;
		const dir = direction.lengthSq() < 1e-12 ? new Vector3(0.7, 0.5, 0.7) : direction.clone();
		dir.normalize();
		const view = boxInView(box, target, dir);
		if (this.isOrthographic) {
			const ortho = this.orthographicCamera;
			const half = (ortho.top - ortho.bottom) / 2;
			const aspect = (ortho.right - ortho.left) / (ortho.top - ortho.bottom);
			const needed = orthographicHalfHeight(view, aspect);
			const distance = nearestDepth(view) + needed + 1;
			return { position: target.clone().addScaledVector(dir, distance), target, zoom: normalizeZoom(half / needed) };
		}
		const lens = { fov: this.camera.fov, aspect: this.camera.aspect };
		const distance = Math.min(perspectiveDistance(view, lens, FRAME_FILL, this.camera.near), within);
		return {
			position: target.clone().addScaledVector(dir, Math.max(distance, 2 * this.camera.near)),
			target,
			zoom: this.camera.zoom
		};
	}

	/**
	 * Ends the coasting of the last orbit, pan or wheel turn: a camera put in place by code stays there
	 * instead of drifting on by what the damping had left to apply.
	 */
	haltMotion(): void {
		const damping = this.controls.enableDamping;
		this.controls.enableDamping = false;
		this.controls.update();
		this.controls.enableDamping = damping;
	}

	/** Puts the active camera where a pose says; the bottom view's look from below ends with it. */
	applyPose(pose: FramePose): void {
		this.haltMotion();
		const cam = this.getActiveCamera();
		this.controls.maxPolarAngle = pose.position.y < pose.target.y - 1e-9 ? Math.PI : this.#floorLimit;
		cam.position.copy(pose.position);
		this.controls.target.copy(pose.target);
		if (this.isOrthographic) {
			cam.zoom = pose.zoom;
			cam.updateProjectionMatrix();
		}
		cam.lookAt(pose.target);
		this.controls.update();
	}

	/** Frames the box from a direction (see `framePose`); false for an empty box, which moves nothing. */
	frameBox(box: Box3, direction: Vector3): boolean {
		if (box.isEmpty()) return false;
		this.applyPose(this.framePose(box, direction));
		return true;
	}

	/** Frames the objects whole from a direction, by default the one a designer first sees a plan from. */
	frameAll(objects: readonly Object3D[], direction: Vector3 = this.defaultDirection()): boolean {
		return this.frameBox(CameraManager.boxOf(objects), direction);
	}

	/** A standard view of the objects: framed whole from the view's own direction, wherever the orbit point was. */
	frameView(view: ViewDirectionName, objects: readonly Object3D[]): boolean {
		return this.frameAll(objects, new Vector3(...VIEW_DIRECTIONS[view]));
	}

	/** Frames the objects from the direction the camera already looks from. */
	focusOn(objects: readonly Object3D[]): void {
		if (objects.length === 0) return;
		this.haltMotion();
		const box = new Box3();
		for (const o of objects) box.expandByObject(o);
		if (box.isEmpty()) return;
		const center = box.getCenter(new Vector3());
		const size = box.getSize(new Vector3());
		const m = Math.max(size.x, size.y, size.z);
		const s = m > 0.000001 ? 2 * m : 2;
		const cam = this.getActiveCamera();
		const dir = cam.position.clone().sub(center);
		if (dir.lengthSq() < 1e-12) dir.set(0.7, 0.5, 0.7);
		dir.normalize();
		cam.position.copy(center).addScaledVector(dir, s);
		if (this.isOrthographic) {
			cam.zoom = normalizeZoom(FRUSTUM_HEIGHT / s);
			cam.updateProjectionMatrix();
		}
		this.controls.target.copy(center);
		this.controls.update();
	}

	getPosition(): Vector3 {
		return this.getActiveCamera().position.clone();
	}

	getTarget(): Vector3 {
		return this.controls.target.clone();
	}

	getZoom(): number {
		return this.getActiveCamera().zoom;
	}

	setPosition(p: Point3): void {
		this.getActiveCamera().position.set(p.x, p.y, p.z);
		this.controls.update();
	}

	setTarget(p: Point3): void {
		this.controls.target.set(p.x, p.y, p.z);
		this.getActiveCamera().lookAt(this.controls.target);
		this.controls.update();
	}

	/** Taken as given, unlike every other zoom. */
	setZoom(zoom: number): void {
		const cam = this.getActiveCamera();
		cam.zoom = zoom;
		cam.updateProjectionMatrix();
		this.controls.update();
	}

	/** Puts back a stored camera state as it is; no framing conversion. */
	restoreView(position: Point3, target?: Point3, zoom?: number, projection?: Projection | string): void {
		this.haltMotion();
		if (projection !== undefined) {
			this.isOrthographic = projection === 'orthographic';
			this.controls.object = this.getActiveCamera();
			if (this.isOrthographic) this.resetOrthographicFrustum();
		}
		const cam = this.getActiveCamera();
		cam.position.set(position.x, position.y, position.z);
		if (target) {
			this.controls.target.set(target.x, target.y, target.z);
			cam.lookAt(this.controls.target);
		}
		if (zoom !== undefined) cam.zoom = normalizeZoom(zoom);
		cam.updateProjectionMatrix();
		this.controls.update();
	}

	/** Advances the damped orbit; runs before every frame. */
	update(): void {
		this.controls.update();
	}

	saveCamera(name: string, projection: Projection, renderMode: RenderMode): CameraPreset {
		const preset: CameraPreset = {
			id: newUuid(),
			name,
			position: point(this.getActiveCamera().position),
			target: point(this.controls.target),
			zoom: normalizeZoom(this.getZoom()),
			projection,
			renderMode
		};
		this.savedCameras.push(preset);
		this.#markDirty();
		return preset;
	}

	recallCamera(id: string): CameraPreset | null {
		const preset = this.savedCameras.find((c) => c.id === id);
		if (!preset) return null;
		this.restoreView(preset.position, preset.target, preset.zoom, preset.projection);
		return preset;
	}

	overwriteCamera(id: string, projection: Projection, renderMode: RenderMode): void {
		const preset = this.savedCameras.find((c) => c.id === id);
		if (preset) {
			preset.position = point(this.getActiveCamera().position);
			preset.target = point(this.controls.target);
			preset.zoom = normalizeZoom(this.getZoom());
			preset.projection = projection;
			preset.renderMode = renderMode;
		}
		this.#markDirty();
	}

	renameCamera(id: string, name: string): void {
		const preset = this.savedCameras.find((c) => c.id === id);
		if (preset) preset.name = name;
		this.#markDirty();
	}

	deleteCamera(id: string): void {
		this.savedCameras = this.savedCameras.filter((c) => c.id !== id);
		this.#markDirty();
	}

	/** Appends copies under new ids; returns the live list. */
	importPresets(presets: readonly Partial<CameraPreset>[]): CameraPreset[] {
		for (const p of presets) {
			this.savedCameras.push({
				...(p as CameraPreset),
				position: { ...(p.position as CameraPreset['position']) },
				target: { ...(p.target as CameraPreset['target']) },
				id: newUuid(),
				zoom: normalizeZoom(p.zoom),
				renderMode: p.renderMode ?? 'normal'
			});
		}
		this.#markDirty();
		return this.savedCameras;
	}

	getCameras(): CameraPreset[] {
		return this.savedCameras;
	}

	setCameras(presets: readonly Partial<CameraPreset>[]): void {
		this.savedCameras = presets.map(
			(p) =>
				({
					...p,
					position: p.position ? point(p.position) : p.position,
					target: p.target ? point(p.target) : p.target,
					zoom: normalizeZoom(p.zoom),
					renderMode: p.renderMode ?? 'normal'
				}) as CameraPreset
		);
	}

	/** Orthographic: divides the zoom; perspective: scales the distance to the target. */
	zoom(factor: number): void {
		const cam = this.getActiveCamera();
		if (this.isOrthographic) {
			cam.zoom = normalizeZoom(cam.zoom / factor);
			cam.updateProjectionMatrix();
		} else {
			const t = this.controls.target;
			const offset = cam.position.clone().sub(t).multiplyScalar(factor);
			cam.position.copy(t).add(offset);
		}
		this.controls.update();
	}

	rotate(thetaStep: number, phiStep: number): void {
		const cam = this.getActiveCamera();
		const t = this.controls.target;
		const s = new Spherical().setFromVector3(cam.position.clone().sub(t));
		s.theta += thetaStep;
		s.phi = Math.min(Math.max(s.phi + phiStep, 0.1), Math.min(Math.PI - 0.1, this.#floorLimit));
		cam.position.copy(t).add(new Vector3().setFromSpherical(s));
		cam.lookAt(t);
		this.controls.update();
	}

	saveState(): CameraState {
		return { position: this.getPosition(), target: this.getTarget() };
	}

	/** Whether the camera and its orbit point are still where a saved state had them. */
	isAt(state: CameraState): boolean {
		const near = (a: Point3, b: Point3) => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z) < 1e-6;
		return near(this.getActiveCamera().position, state.position) && near(this.controls.target, state.target);
	}

	restoreState(state: { position: Point3; target: Point3 }): void {
		const cam = this.getActiveCamera();
		cam.position.set(state.position.x, state.position.y, state.position.z);
		this.controls.target.set(state.target.x, state.target.y, state.target.z);
		cam.lookAt(this.controls.target);
		this.controls.update();
	}

	setDefaultPosition(position: Point3, target?: Point3): void {
		this.defaultPosition.set(position.x, position.y, position.z);
		if (target) this.defaultTarget.set(target.x, target.y, target.z);
	}

	getDistance(): number {
		return this.getActiveCamera().position.distanceTo(this.controls.target);
	}

	getControls(): OrbitControls {
		return this.controls;
	}

	getCamera(): PerspectiveCamera {
		return this.camera;
	}
}
