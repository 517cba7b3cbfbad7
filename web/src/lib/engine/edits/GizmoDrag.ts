// A gizmo drag as the plan sees it: each step that moved something lets rigged objects follow their
// trusses and slide along them and marks the show changed; the whole drag, if it moved anything,
// becomes one undoable step, and the click that ends it never changes the selection.
import { Matrix4, Quaternion, Vector3, type Object3D } from 'three';
import { TransformObjectsCommand, type ObjectPose } from '../commands/TransformObjectsCommand';
import type { CommandHistory } from '../history/CommandHistory';
import type { RiggingManager } from '../rigging/RiggingManager';
import type { SelectionManager } from '../selection/SelectionManager';
import type { Viewport } from '../render/Viewport';
import type { TransformManager } from './TransformManager';

export interface GizmoDragParts {
	transform: TransformManager;
	selection: SelectionManager;
	history: CommandHistory;
	rigging: RiggingManager;
	viewport: Pick<Viewport, 'holdControls'>;
	events: { suppressNextClickEvent(): void };
	markDirty: () => void;
	onTransformChange?: (objects: Object3D[]) => void;
}

export class GizmoDrag {
	#start: { objects: Object3D[]; poses: ObjectPose[]; moved: boolean } | null = null;

	constructor(readonly parts: GizmoDragParts) {}

	/** A gizmo step that moved something. */
	handleTransformChange(objects: Object3D[]): void {
		const { rigging } = this.parts;
		rigging.syncFromTransformedObjects(objects);
		for (const object of objects) if ((object as { rigging?: unknown }).rigging) rigging.slideFromWorld(object);
		if (this.#start) this.#start.moved = true;
		this.parts.markDirty();
		this.parts.onTransformChange?.(objects);
	}

	handleDragging(dragging: boolean): void {
		const { transform, selection, rigging, markDirty } = this.parts;
		this.parts.viewport.holdControls(dragging);
		if (dragging) {
			const objects = selection.getSelectedObjects();
			this.#start = { objects, poses: objects.map((o) => this.#poseInTrueParent(o)), moved: false };
			return;
		}
		this.parts.events.suppressNextClickEvent();
		const start = this.#start;
		this.#start = null;
		if (!start?.moved) return;
		const after = start.objects.map((o) => this.#poseInTrueParent(o));
		const verb = { translate: 'Move', rotate: 'Rotate', scale: 'Scale' }[transform.getMode()];
		const onPosed = (objects: readonly Object3D[]) => {
			for (const o of objects) rigging.place(o);
			rigging.syncFromTransformedObjects(objects);
			transform.selectionBox.updateFromObjects(selection.getSelectedObjects());
		};
		this.parts.history.record(new TransformObjectsCommand(verb, start.objects, start.poses, after, onPosed, markDirty));
	}

	/** The object's pose in its true parent's frame, as it will be once the temporary group lets it go. */
	#poseInTrueParent(object: Object3D): ObjectPose {
		object.updateWorldMatrix(true, false);
		const parent = this.parts.transform.getTrueParent(object);
		parent.updateWorldMatrix(true, false);
		const local = new Matrix4().copy(parent.matrixWorld).invert().multiply(object.matrixWorld);
		const pose: ObjectPose = { position: new Vector3(), quaternion: new Quaternion(), scale: new Vector3() };
		local.decompose(pose.position, pose.quaternion, pose.scale);
		const rigging = (object as { rigging?: unknown }).rigging;
		if (rigging !== undefined) pose.rigging = structuredClone(rigging);
		return pose;
	}
}
