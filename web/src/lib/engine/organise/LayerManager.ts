// The plan's layers: the scene's direct children of type "MVRLayer", in child order. One of them is
// the active layer, which receives new objects and groups; its id is stored unchecked. Creating,
// renaming, recolouring and deleting a layer mark the show changed; the active id, visibility and lock
// are set silently, since restore and views put stored states back with them (the scene manager's
// setters of the same states mark).
import type { Object3D, Scene } from 'three';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { disposeObjectTree, type ParentOf } from '$lib/model/tree';

export interface LayerManagerHooks {
	markDirty: () => void;
	/** Releases the rigging of what a deleted layer holds, while it is still in the plan. */
	releaseRigged?: (layer: Object3D) => void;
	/** A deleted layer, already out of the plan and freed. */
	onDeleted?: (layer: MVRLayer) => void;
	/** Runs the colour pass after a layer's colour changed. */
	recolor?: () => void;
}

export class LayerManager {
	_activeLayerId: string | null = null;

	constructor(
		readonly sceneManager: Scene,
		readonly hooks: LayerManagerHooks
	) {}

	getLayers(): MVRLayer[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRLayer') as MVRLayer[];
	}

	#find(uuid: string): MVRLayer | undefined {
		return this.getLayers().find((l) => l.uuid === uuid);
	}

	getActiveLayer(): MVRLayer | null {
		if (!this._activeLayerId) return null;
		return this.#find(this._activeLayerId) ?? null;
	}

	getActiveLayerId(): string | null {
		return this._activeLayerId;
	}

	setActiveLayer(uuid: string | null): void {
		this._activeLayerId = uuid;
	}

	/** Appended to the scene; the first layer made while none is active becomes active. */
	createLayer(name: string, color?: string): MVRLayer {
		const layer = new MVRLayer(name);
		if (color) layer.userData.layerColor = color;
		this.sceneManager.add(layer);
		if (!this._activeLayerId) this._activeLayerId = layer.uuid;
		this.hooks.markDirty();
		return layer;
	}

	setVisibility(uuid: string, visible: boolean): void {
		const layer = this.#find(uuid);
		if (layer) layer.visible = visible;
	}

	isLocked(object: Object3D): boolean {
		return object.userData.locked === true;
	}

	/** An unlocked layer without the key keeps none, so recalling a view does not change its record. */
	setLocked(uuid: string, locked: boolean): void {
		const layer = this.#find(uuid);
		if (!layer || (!locked && layer.userData.locked === undefined)) return;
		layer.userData.locked = locked;
	}

	/** The object or an ancestor is a locked layer; `parentOf` may see through the temporary group. */
	isInLockedLayer(object: Object3D, parentOf: ParentOf = (o) => o.parent): boolean {
		return someUp(object, parentOf, (n) => n.type === 'MVRLayer' && n.userData.locked === true);
	}

	/** The object or an ancestor is hidden. */
	isEffectivelyHidden(object: Object3D, parentOf: ParentOf = (o) => o.parent): boolean {
		return someUp(object, parentOf, (n) => n.visible === false);
	}

	renameLayer(uuid: string, name: string): void {
		const layer = this.#find(uuid);
		if (layer) layer.name = name;
		this.hooks.markDirty();
	}

	/** The plan is recoloured by the show's colour source. */
	setColor(uuid: string, color: string): void {
		const layer = this.#find(uuid);
		if (layer) layer.userData.layerColor = color;
		this.hooks.recolor?.();
		this.hooks.markDirty();
	}

	/** The layer goes with everything in it; a matching active id passes to the first remaining layer. */
	deleteLayer(uuid: string): MVRLayer | null {
		const layer = this.#find(uuid) ?? null;
		if (layer) {
			this.hooks.releaseRigged?.(layer);
			this.sceneManager.remove(layer);
		}
		if (this._activeLayerId === uuid) this._activeLayerId = this.getLayers()[0]?.uuid ?? null;
		if (layer) {
			disposeObjectTree(layer);
			this.hooks.onDeleted?.(layer);
		}
		this.hooks.markDirty();
		return layer;
	}

	/** After a load or import: no layers, no active layer; an id naming no layer gives way to the first. */
	initFromScene(): void {
		const layers = this.getLayers();
		if (layers.length === 0) this._activeLayerId = null;
		else if (!layers.some((l) => l.uuid === this._activeLayerId)) this._activeLayerId = layers[0]!.uuid;
	}
}

function someUp(object: Object3D, parentOf: ParentOf, test: (n: Object3D) => boolean): boolean {
	let node: Object3D | null | undefined = object;
	while (node) {
		if (test(node)) return true;
		const up = parentOf(node);
		if (!up || up === node) return false;
		node = up;
	}
	return false;
}
