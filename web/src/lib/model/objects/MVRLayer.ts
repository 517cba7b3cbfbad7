// A layer: a plain group directly under the scene that holds placed objects; no `MVRObject`.
import { Group, type Object3D } from 'three';
import { newUuid } from '../ids';
import { hydrate, type PropsRecord } from './MVRObject';

export const LAYER_PALETTE = [
	'#3b82f6',
	'#ef4444',
	'#22c55e',
	'#f59e0b',
	'#8b5cf6',
	'#ec4899',
	'#14b8a6',
	'#f97316'
] as const;

// Every layer constructed in the page's life takes the next colour, restored and copied ones included.
let layersMade = 0;

export class MVRLayer extends Group {
	override type = 'MVRLayer';
	mvrType = 'Layer';

	constructor(name = '', uuid?: string) {
		super();
		this.uuid = uuid ? uuid : newUuid();
		this.name = name ? name : `Layer_${Date.now()}`;
		this.userData.layerColor = LAYER_PALETTE[layersMade % LAYER_PALETTE.length];
		layersMade += 1;
	}

	static build(props: PropsRecord): MVRLayer {
		return hydrate(new MVRLayer(), props);
	}

	get mvrName(): string {
		return this.name;
	}
	set mvrName(value: string) {
		this.name = value;
	}

	/** A copy under a fresh uuid named "<name>_copy"; its colour comes along with `userData`. */
	override clone(recursive = true): this {
		const copy = new MVRLayer(`${this.name}_copy`) as this;
		Group.prototype.copy.call(copy, this, false);
		copy.name = `${this.name}_copy`;
		if (recursive) for (const child of this.children) copy.add(child.clone() as Object3D);
		return copy;
	}
}
