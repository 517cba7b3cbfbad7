// What a cast through the canvas picks: a hit stands for its top-level object (a child of a layer or
// of the scene); helpers, objects in locked layers and hidden objects are skipped and never block what
// lies behind. A click on a group member selects the group's plan objects, a double click drills in
// to the plan object that was hit, and the marquee's box takes what may be picked.
import type { Intersection, Object3D, Vector2 } from 'three';
import { findEnclosingGroup, isPlanObject, nearestPlanObject } from '$lib/model/tree';
import { isHelperObject } from '../scene/SceneHelpers';
import type { LayerManager } from '../organise/LayerManager';
import type { TransformManager } from '../edits/TransformManager';
import type { SelectionManager } from '../selection/SelectionManager';
import type { Viewport } from '../render/Viewport';
import type { EventManager } from './EventManager';

export interface PickingParts {
	scene: Object3D;
	events: Pick<EventManager, 'getTopParent' | 'intersectionsAt'>;
	layers: Pick<LayerManager, 'isInLockedLayer' | 'isEffectivelyHidden'>;
	transform: Pick<TransformManager, 'getTrueParent' | 'getTransformGroup' | 'getDisplayChildren'>;
	selection: SelectionManager;
	viewport: Pick<Viewport, 'updateMouseNDC' | 'requestRender'>;
	onDoubleClick?: (object: Object3D) => void;
}

export class Picking {
	constructor(readonly parts: PickingParts) {}

	/** Whether the object still hangs below the scene. */
	isInScene(object: Object3D): boolean {
		for (let node: Object3D | null = object; node; node = node.parent) if (node === this.parts.scene) return true;
		return false;
	}

	/** Not in a locked layer and not hidden, judged through `parentOf`. */
	#mayPick(object: Object3D, parentOf?: (o: Object3D) => Object3D | null): boolean {
		const layers = this.parts.layers;
		return !layers.isInLockedLayer(object, parentOf) && !layers.isEffectivelyHidden(object, parentOf);
	}

	/**
	 * The first hit, nearest first, whose top-level object may be picked: no helper, not in a locked
	 * layer, not hidden, still in the plan. Objects that may not be picked never block those behind.
	 */
	pickFirstSelectable(intersections: readonly Intersection[]): Object3D | null {
		for (const hit of intersections) {
			const top = this.parts.events.getTopParent(hit.object);
			if (isHelperObject(top) || !this.isInScene(top) || !this.#mayPick(top)) continue;
			return top;
		}
		return null;
	}

	/** The nearest plan object at or above the first eligible hit, judged through true parents. */
	pickFirstDrillable(intersections: readonly Intersection[]): Object3D | null {
		const parentOf = this.parts.transform.getTrueParent;
		for (const hit of intersections) {
			const candidate = nearestPlanObject(hit.object, parentOf);
			if (!candidate || isHelperObject(candidate) || !this.isInScene(candidate)) continue;
			if (!this.#mayPick(candidate, parentOf)) continue;
			return candidate;
		}
		return null;
	}

	pickFirstSelectableAt(clientX: number, clientY: number): Object3D | null {
		return this.pickFirstSelectable(this.parts.events.intersectionsAt(clientX, clientY));
	}

	handlePointerMove(pointer: Vector2, intersections: readonly Intersection[]): void {
		this.parts.viewport.updateMouseNDC(pointer);
		this.parts.selection.setHoveredObject(this.pickFirstSelectable(intersections));
		this.parts.viewport.requestRender();
	}

	handleClick(intersections: readonly Intersection[], event: MouseEvent): void {
		const { selection, transform } = this.parts;
		const modifier = event.ctrlKey || event.metaKey;
		const picked = this.pickFirstSelectable(intersections);
		if (!picked) {
			if (!modifier) selection.clearSelection();
			return;
		}
		// A click on an object of the current multi-selection keeps it whole.
		if (picked === transform.getTransformGroup()) return;
		// Members are the group's plan objects; a raw part of the group is never selected on its own.
		const group = findEnclosingGroup(picked, transform.getTrueParent);
		const members = group ? transform.getDisplayChildren(group).filter(isPlanObject) : [];
		if (members.length > 0) {
			selection.selectMultiple(modifier ? [...selection.getSelectedObjects(), ...members] : [...members]);
			return;
		}
		selection.handleClick(picked, event.ctrlKey, event.metaKey);
	}

	handleDoubleClick(intersections: readonly Intersection[]): void {
		const candidate = this.pickFirstDrillable(intersections);
		if (!candidate) return;
		this.parts.selection.selectObject(candidate);
		this.parts.onDoubleClick?.(candidate);
	}

	/** The temporary group stands for what it holds; locked and hidden objects are dropped. */
	handleMarqueeSelect(objects: readonly Object3D[], additive: boolean): void {
		const { selection, transform } = this.parts;
		const group = transform.getTransformGroup();
		const expanded = objects.flatMap((o) => (o === group && group ? [...group.children] : [o]));
		const kept = expanded.filter((o) => this.#mayPick(o, transform.getTrueParent));
		if (!additive) {
			selection.selectMultiple(kept);
			return;
		}
		const current = selection.getSelectedObjects();
		selection.selectMultiple([...current, ...kept.filter((o) => !current.includes(o))]);
	}
}
