// The transform gizmo, and the temporary group that carries a multi-selection while it is moved.
//
// One selected object: the gizmo moves the object itself, in its parent's frame. Two or more: they are
// gathered, with their world poses kept, into a plain group named "TransformGroup" directly under the
// scene, centred on the box around their origins, and the gizmo moves that group. While the group
// exists the scene graph is not the plan: the plan's structure is the remembered true parents.
//
// `getTrueParent` and `getDisplayChildren` are that mapping, and every walk or edit of the plan (save,
// export, tables, trees, groups, clone and arrays) goes through them:
// - getTrueParent(o): for an object the group holds, the parent it had before it was gathered (the
//   scene when that was forgotten); otherwise its parent; the scene for an object with no parent. It
//   never answers the temporary group.
// - getDisplayChildren(n): n's children without the temporary group and the held objects whose true
//   parent is n, each held object at the place it had among n's children when it was gathered (children
//   added since come after). A walk that starts at the scene therefore sees every held object exactly
//   once, under its true parent and in the plan's own order, and never sees the group. Releasing puts each
//   object back at that place, so selecting never reorders the plan.
import { Matrix4, Quaternion, Vector3, Box3, Group, type Camera, type Object3D } from 'three';
import { TransformControls } from 'three/examples/jsm/controls/TransformControls.js';
import type { SelectionManager } from '../selection/SelectionManager';
import { SelectionBoxHelper } from '../selection/SelectionBoxHelper';

export type TransformMode = 'translate' | 'rotate' | 'scale';
export type TransformSpace = 'world' | 'local';

export const TRANSFORM_GROUP_NAME = 'TransformGroup';
export const TRANSLATION_SNAP = 0.1;
export const ROTATION_SNAP = Math.PI / 12;
export const SCALE_SNAP = 0.1;
const POSE_EPSILON = 1e-9;

export interface TransformManagerOptions {
	camera: Camera;
	domElement: HTMLElement;
	scene: Object3D;
	selectionManager: SelectionManager;
}

/** Who hears the gizmo: the drag's undo step, connected once it is built. */
export interface TransformHooks {
	/** A drag step that really moved, turned or scaled the attached object, with the selected objects. */
	onTransformChange?: (objects: Object3D[]) => void;
	onDraggingChanged?: (dragging: boolean) => void;
}

const _world = new Matrix4();
const _inverse = new Matrix4();
const _local = new Matrix4();

/** Gives the object the local transform `inverse(parentWorld) × world`. */
function setLocalFromWorld(object: Object3D, world: Matrix4, parentWorld: Matrix4 | null): void {
	_local.copy(world);
	if (parentWorld) _local.premultiply(_inverse.copy(parentWorld).invert());
	_local.decompose(object.position, object.quaternion, object.scale);
	object.updateMatrix();
}

interface Pose {
	p: Vector3;
	q: Quaternion;
	s: Vector3;
}

export class TransformManager {
	readonly transformControls: TransformControls;
	readonly transformHelper: Object3D;
	readonly selectionBox: SelectionBoxHelper;
	readonly scene: Object3D;
	readonly selectionManager: SelectionManager;
	transformGroup: Group | null = null;
	readonly transformGroupPrevParents = new Map<string, Object3D>();
	/** Each true parent's children as they stood when the selection was gathered. */
	readonly #placesBefore = new Map<Object3D, Object3D[]>();
	lastSingleAttachedUUID: string | null = null;
	readonly lastMultiAttachedUUIDs = new Set<string>();
	isUpdating = false;
	mode: TransformMode = 'translate';
	space: TransformSpace = 'world';
	translationSnap = TRANSLATION_SNAP;
	rotationSnap = ROTATION_SNAP;
	scaleSnap = SCALE_SNAP;

	#hooks: TransformHooks = {};
	/** Held objects by true parent, in the group's order; rebuilt when the group or the parents change. */
	#heldByParent: Map<Object3D, Object3D[]> | null = null;
	#lastPose: Pose | null = null;
	readonly #dropHeldIndex = () => {
		this.#heldByParent = null;
	};

	constructor(options: TransformManagerOptions) {
		this.scene = options.scene;
		this.selectionManager = options.selectionManager;
		this.selectionBox = new SelectionBoxHelper(this.scene);

		const controls = new TransformControls(options.camera, options.domElement);
		controls.setMode(this.mode);
		controls.setSpace(this.space);
		controls.setTranslationSnap(this.translationSnap);
		controls.setRotationSnap(this.rotationSnap);
		controls.setScaleSnap(this.scaleSnap);
		this.transformControls = controls;
		this.transformHelper = controls.getHelper();
		this.transformHelper.visible = false;
		this.scene.add(this.transformHelper);

		// Only drag steps reach the scene manager: hovering a handle, grabbing one without moving, a mode,
		// space, snap or camera change, and attaching or releasing raise the gizmo's plain change event,
		// which marks nothing changed.
		controls.addEventListener('objectChange', () => this.handleObjectChange());
		controls.addEventListener('dragging-changed', (event) => {
			const dragging = (event as unknown as { value: boolean }).value === true;
			if (dragging) this.#lastPose = this.#poseOf(controls.object);
			this.#hooks.onDraggingChanged?.(dragging);
		});
	}

	// ---- true structure ----

	getTrueParent = (object: Object3D): Object3D => {
		const group = this.transformGroup;
		if (group) {
			const remembered = this.transformGroupPrevParents.get(object.uuid);
			if (remembered && object.parent === group) return remembered;
			if (object.parent === group) return this.scene;
		}
		return object.parent ?? this.scene;
	};

	getDisplayChildren = (node: Object3D): readonly Object3D[] => {
		const group = this.transformGroup;
		if (!group) return node.children;
		const own = group.parent === node ? node.children.filter((c) => c !== group) : node.children;
		const held = this.#heldIndex().get(node);
		return held ? this.#inPlace(node, [...own, ...held]) : own;
	};

	/** The members in the order `parent` had them when the selection was gathered; newer ones after. */
	#inPlace(parent: Object3D, members: readonly Object3D[]): Object3D[] {
		const before = this.#placesBefore.get(parent);
		if (!before) return [...members];
		const present = new Set(members);
		const placed = before.filter((o) => present.delete(o));
		return [...placed, ...members.filter((o) => present.has(o))];
	}

	#heldIndex(): Map<Object3D, Object3D[]> {
		if (this.#heldByParent) return this.#heldByParent;
		const index = new Map<Object3D, Object3D[]>();
		for (const child of this.transformGroup?.children ?? []) {
			const parent = this.getTrueParent(child);
			const list = index.get(parent);
			if (list) list.push(child);
			else index.set(parent, [child]);
		}
		this.#heldByParent = index;
		return index;
	}

	/** Hands the gizmo's steps to their listener, which is built after the transform manager. */
	connect(hooks: TransformHooks): void {
		this.#hooks = hooks;
	}

	/** After a group operation moved held objects: their old temporary parents are forgotten and the selection gathered again. */
	afterGroupReparent(objects: readonly Object3D[]): void {
		this.forgetTransformGroupParents(objects);
		this.resyncAfterExternalReparent();
	}

	forgetTransformGroupParents(objects: readonly Object3D[]): void {
		for (const object of objects) this.transformGroupPrevParents.delete(object.uuid);
		this.#heldByParent = null;
	}

	resyncAfterExternalReparent(): void {
		this.lastSingleAttachedUUID = null;
		this.lastMultiAttachedUUIDs.clear();
		this.updateFromSelection();
	}

	/**
	 * Runs `fn` on the plan's true structure: the held objects go back under their true parents first
	 * (world poses kept), so an edit that removes, re-adds or writes the local transform of one works in
	 * its real parent's frame. Afterwards objects that `fn` took out of the plan leave the selection and
	 * the rest is gathered again.
	 */
	runReleased<T>(fn: () => T): T {
		this.detach();
		try {
			return fn();
		} finally {
			const selected = this.selectionManager.getSelectedObjects();
			const kept = selected.filter((o) => this.#inScene(o));
			if (kept.length !== selected.length) this.selectionManager.selectMultiple(kept);
			else this.resyncAfterExternalReparent();
		}
	}

	#inScene(object: Object3D): boolean {
		for (let node: Object3D | null = object; node; node = node.parent) if (node === this.scene) return true;
		return false;
	}

	// ---- following the selection ----

	updateFromSelection(): void {
		const selected = this.selectionManager.getSelectedObjects();
		if (selected.length === 0) this.detach();
		else if (selected.length === 1) this.#attachSingle(selected[0]!);
		else this.#attachMultiple(selected);
	}

	#attachSingle(object: Object3D): void {
		if (this.lastSingleAttachedUUID === object.uuid && !this.transformGroup) return;
		this.isUpdating = true;
		try {
			this.restoreObjectsFromGroup();
			this.transformControls.detach();
			// The gizmo needs a parent frame to drag in; a detached object is only boxed.
			if (object.parent) {
				this.transformControls.attach(object);
				this.transformHelper.visible = true;
			} else {
				this.transformHelper.visible = false;
			}
			this.selectionBox.updateFromObjects([object]);
			this.lastSingleAttachedUUID = object.uuid;
			this.lastMultiAttachedUUIDs.clear();
			this.#lastPose = this.#poseOf(object);
		} finally {
			this.isUpdating = false;
		}
	}

	#attachMultiple(objects: readonly Object3D[]): void {
		if (
			this.transformGroup &&
			objects.length === this.lastMultiAttachedUUIDs.size &&
			objects.every((o) => this.lastMultiAttachedUUIDs.has(o.uuid))
		) {
			return;
		}
		this.isUpdating = true;
		try {
			this.transformControls.detach();
			this.restoreObjectsFromGroup();

			const worlds: Matrix4[] = [];
			const parents: (Object3D | null)[] = [];
			const pivotBox = new Box3();
			const origin = new Vector3();
			for (const object of objects) {
				object.updateWorldMatrix(true, false);
				worlds.push(object.matrixWorld.clone());
				parents.push(object.parent);
				pivotBox.expandByPoint(origin.setFromMatrixPosition(object.matrixWorld));
			}

			let group = this.transformGroup;
			if (!group) {
				group = new Group();
				group.name = TRANSFORM_GROUP_NAME;
				group.addEventListener('childadded', this.#dropHeldIndex);
				group.addEventListener('childremoved', this.#dropHeldIndex);
				this.transformGroup = group;
				this.scene.add(group);
			}
			pivotBox.getCenter(group.position);
			group.rotation.set(0, 0, 0);
			group.scale.set(1, 1, 1);
			group.updateMatrixWorld(true);

			this.transformGroupPrevParents.clear();
			this.#placesBefore.clear();
			for (const parent of parents)
				if (parent && !this.#placesBefore.has(parent)) this.#placesBefore.set(parent, [...parent.children]);
			objects.forEach((object, i) => {
				const parent = parents[i];
				if (parent) {
					this.transformGroupPrevParents.set(object.uuid, parent);
					parent.remove(object);
				}
				setLocalFromWorld(object, worlds[i]!, group.matrixWorld);
				group.add(object);
			});
			this.#heldByParent = null;

			this.transformControls.attach(group);
			this.transformHelper.visible = true;
			this.selectionBox.updateFromObjects(objects);
			this.lastSingleAttachedUUID = null;
			this.lastMultiAttachedUUIDs.clear();
			for (const object of objects) this.lastMultiAttachedUUIDs.add(object.uuid);
			this.#lastPose = this.#poseOf(group);
		} finally {
			this.isUpdating = false;
		}
	}

	/** Lets go of the attached object, releases the held ones, removes the box. */
	detach(): void {
		if (!this.transformControls.object && !this.transformGroup) {
			this.selectionBox.clear();
			return;
		}
		this.isUpdating = true;
		try {
			this.transformControls.detach();
			this.transformHelper.visible = false;
			this.restoreObjectsFromGroup();
			this.selectionBox.clear();
			this.lastSingleAttachedUUID = null;
			this.lastMultiAttachedUUIDs.clear();
			this.#lastPose = null;
		} finally {
			this.isUpdating = false;
		}
	}

	/**
	 * Puts every held object back under its true parent (the scene when it was forgotten) at the place
	 * it had there, keeping its world pose; then the group goes.
	 */
	restoreObjectsFromGroup(): void {
		const group = this.transformGroup;
		if (!group) return;
		group.updateMatrixWorld(true);
		const parents = new Set<Object3D>();
		for (const child of [...group.children]) {
			_world.copy(child.matrixWorld);
			group.remove(child);
			const parent = this.transformGroupPrevParents.get(child.uuid);
			if (parent) {
				parent.updateWorldMatrix(true, false);
				setLocalFromWorld(child, _world, parent.matrixWorld);
				parent.add(child);
				parents.add(parent);
			} else {
				setLocalFromWorld(child, _world, null);
				this.scene.add(child);
			}
			child.updateMatrixWorld(true);
		}
		// Added back last; the children array is put in the plan's order again in place.
		for (const parent of parents) {
			const ordered = this.#inPlace(parent, parent.children);
			parent.children.splice(0, ordered.length, ...ordered);
		}
		this.#placesBefore.clear();
		this.transformGroupPrevParents.clear();
		group.removeEventListener('childadded', this.#dropHeldIndex);
		group.removeEventListener('childremoved', this.#dropHeldIndex);
		group.parent?.remove(group);
		this.transformGroup = null;
		this.#heldByParent = null;
	}

	// ---- gizmo notifications ----

	#poseOf(object: Object3D | undefined): Pose | null {
		if (!object) return null;
		return { p: object.position.clone(), q: object.quaternion.clone(), s: object.scale.clone() };
	}

	/** A drag step: passed on only when the attached object's pose really changed. */
	handleObjectChange(): void {
		if (this.isUpdating) return;
		const object = this.transformControls.object;
		if (!object) return;
		// Rounding noise (a snap of 1.0000000000000002 to 1) is no move.
		const last = this.#lastPose;
		if (
			last &&
			last.p.distanceToSquared(object.position) < POSE_EPSILON ** 2 &&
			Math.abs(Math.abs(last.q.dot(object.quaternion)) - 1) < POSE_EPSILON &&
			last.s.distanceToSquared(object.scale) < POSE_EPSILON ** 2
		) {
			return;
		}
		this.#lastPose = this.#poseOf(object);
		const selected = this.selectionManager.getSelectedObjects();
		if (this.transformGroup && selected.length > 1) this.selectionBox.updateFromObjects(selected);
		else if (selected.length === 1) this.selectionBox.updateFromObjects(selected);
		this.#hooks.onTransformChange?.(selected);
	}

	// ---- settings ----

	setMode(mode: TransformMode): void {
		this.mode = mode;
		this.transformControls.setMode(mode);
	}

	getMode(): TransformMode {
		return this.mode;
	}

	setSpace(space: TransformSpace): void {
		this.space = space;
		this.transformControls.setSpace(space);
	}

	getSpace(): TransformSpace {
		return this.space;
	}

	toggleSpace(): void {
		this.setSpace(this.space === 'world' ? 'local' : 'world');
	}

	setTranslationSnap(step: number): void {
		this.translationSnap = step;
		this.transformControls.setTranslationSnap(step);
	}

	setRotationSnap(radians: number): void {
		this.rotationSnap = radians;
		this.transformControls.setRotationSnap(radians);
	}

	setScaleSnap(step: number): void {
		this.scaleSnap = step;
		this.transformControls.setScaleSnap(step);
	}

	setCamera(camera: Camera): void {
		this.transformControls.camera = camera;
	}

	getTransformGroup(): Group | null {
		return this.transformGroup;
	}

	getTransformHelper(): Object3D {
		return this.transformHelper;
	}

	/** The same as `getTransformHelper`. */
	getHelperObject(): Object3D {
		return this.transformHelper;
	}

	dispose(): void {
		this.detach();
		this.transformHelper.parent?.remove(this.transformHelper);
		this.transformControls.dispose();
		this.selectionBox.dispose();
	}
}
