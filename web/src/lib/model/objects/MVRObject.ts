// The base of every placed and organising plan object: identity, kind texts, build from a property
// record, copying. A node is a plan object when its `type` begins with "MVR".
import { Group, type Object3D } from 'three';
import { newUuid } from '../ids';

/** Where an object hangs on a truss; set and cleared by the rigging tools. */
export interface RiggingRecord {
	trussUuid: string;
	localPosition: { x: number; y: number; z: number };
	localRotation: { x: number; y: number; z: number };
}

export type PropsRecord = Record<string, unknown>;

/** "Object_<ms>": the name of an object created without one. */
export function defaultObjectName(): string {
	return `Object_${Date.now()}`;
}

/** A constructor of a plan kind: (name, uuid) like every kind. */
export type KindConstructor<T> = new (name?: string, uuid?: string) => T;

/**
 * Assigns each entry of `props` that names a property the object has (a declared field, an accessor, a
 * scene-node property); other keys are skipped with a console warning. Methods are not properties here,
 * and a read-only property (a scene node's position vector) is skipped rather than thrown on.
 */
export function hydrate<T extends Object3D>(object: T, props: PropsRecord): T {
	const target = object as unknown as Record<string, unknown>;
	for (const [key, value] of Object.entries(props)) {
		if (!(key in target) || typeof target[key] === 'function') {
			console.warn(`Property "${key}" does not exist on ${object.type}`);
			continue;
		}
		try {
			target[key] = value;
		} catch {
			console.warn(`Property "${key}" cannot be set on ${object.type}`);
		}
	}
	return object;
}

export class MVRObject extends Group {
	/** Property card of each kind by `type`; filled by the editor page, never by the model. */
	static cardComponents = new Map<string, unknown>();

	override type: string = 'MVRObject';
	mvrType: string = 'Object';
	classing: string | undefined = undefined;
	rigging: RiggingRecord | undefined = undefined;

	constructor(name = '', uuid?: string) {
		super();
		this.uuid = uuid ? uuid : newUuid();
		this.name = name ? name : defaultObjectName();
		this.castShadow = true;
	}

	static _hydrate<T extends Object3D>(object: T, props: PropsRecord): T {
		return hydrate(object, props);
	}

	get mvrName(): string {
		return this.name;
	}
	set mvrName(value: string) {
		this.name = value;
	}

	get mvrCastShadow(): boolean {
		return this.castShadow;
	}
	set mvrCastShadow(value: boolean) {
		this.castShadow = value;
	}

	/** Recomputes the local matrix after position, rotation or scale were edited. */
	updateMVRMatrix(): void {
		this.updateMatrix();
	}

	/**
	 * A copy under a fresh uuid named "<name>_copy", not added anywhere: the scene-node state, clones of
	 * the children (each with its own `clone`) and the kind's fields; never the rigging.
	 */
	override clone(recursive = true): this {
		const Kind = this.constructor as KindConstructor<this>;
		const copy = new Kind(`${this.name}_copy`);
		copy.prepareCloneTarget();
		Group.prototype.copy.call(copy, this, false);
		copy.name = `${this.name}_copy`;
		if (recursive) {
			for (const child of this.children) {
				if (!this.skipChildOnClone(child)) copy.add(child.clone());
			}
		}
		copy.copyKindFields(this);
		copy.finishClone(this);
		return copy;
	}

	/** Children that the kind's construction builds itself and a copy must not take twice. */
	protected skipChildOnClone(_child: Object3D): boolean {
		return false;
	}

	/** Runs on the fresh copy before the source's state arrives. */
	protected prepareCloneTarget(): void {}

	/** Runs on the copy after the fields arrived. */
	protected finishClone(_source: this): void {}

	protected copyKindFields(source: this): void {
		this.classing = source.classing;
		this.castShadow = source.castShadow;
	}
}
