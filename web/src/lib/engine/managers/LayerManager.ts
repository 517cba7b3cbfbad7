// The plan's layers: the scene's direct children of type "MVRLayer", in child order. One of them is
// the active layer, which receives new objects and groups; its id is stored unchecked.
import type { Object3D, Scene } from 'three';
import { MVRLayer } from '$lib/model/objects/MVRLayer';

export class LayerManager {
	_activeLayerId: string | null = null;

	constructor(
		readonly sceneManager: Scene,
		/** Releases the rigging of what a deleted layer holds. */
		readonly releaseRigged: (layer: Object3D) => void = () => {}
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

	isInLockedLayer(object: Object3D): boolean {
		for (let node: Object3D | null = object; node; node = node.parent) {
			if (node.type === 'MVRLayer' && node.userData.locked === true) return true;
		}
		return false;
	}

	isEffectivelyHidden(object: Object3D): boolean {
		for (let node: Object3D | null = object; node; node = node.parent) if (!node.visible) return true;
		return false;
	}

	renameLayer(uuid: string, name: string): void {
		const layer = this.#find(uuid);
		if (layer) layer.name = name;
	}

	setColor(uuid: string, color: string): void {
		const layer = this.#find(uuid);
		if (layer) layer.userData.layerColor = color;
	}

	/** The layer goes with everything in it; a matching active id passes to the first remaining layer. */
	deleteLayer(uuid: string): MVRLayer | null {
		const layer = this.#find(uuid) ?? null;
		if (layer) {
			this.releaseRigged(layer);
			this.sceneManager.remove(layer);
		}
		if (this._activeLayerId === uuid) this._activeLayerId = this.getLayers()[0]?.uuid ?? null;
		return layer;
	}

	/** After a load or import: no layers, no active layer; an id naming no layer gives way to the first. */
	initFromScene(): void {
		const layers = this.getLayers();
		if (layers.length === 0) this._activeLayerId = null;
		else if (!layers.some((l) => l.uuid === this._activeLayerId)) this._activeLayerId = layers[0]!.uuid;
	}
}
