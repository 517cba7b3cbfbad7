// Objects hung on trusses. A rigged object keeps a pose in its truss's frame (its `rigging` record),
// follows the truss when the gizmo moves it and, dragged itself, only slides along the truss. Rigging
// never changes the scene tree: the object stays under its own parent and is placed from the truss's
// world matrix. The index (truss uuid → rigged objects) is derived from the records.
import { Euler, Matrix4, Quaternion, Vector3, type Object3D, type Scene } from 'three';

export interface RiggingRecord {
	trussUuid: string;
	localPosition: [number, number, number];
	localRotation: [number, number, number];
}

export type Rigged = Object3D & { rigging?: RiggingRecord };

/** The truss length when the truss gives none, in metres. */
export const DEFAULT_RIG_LENGTH = 3;

const _m = new Matrix4();
const _local = new Matrix4();
const _inv = new Matrix4();
const _q = new Quaternion();
const _s = new Vector3();
const _v = new Vector3();
const _p = new Vector3();
const ONE = new Vector3(1, 1, 1);

/**
 * Three finite numbers from a record's vector: [x, y, z], or { x, y, z } as some show files carry it; a
 * record that holds neither is left alone rather than placing its object at nonsense.
 */
export function readVector(v: unknown): [number, number, number] | undefined {
	const xyz = Array.isArray(v)
		? v.slice(0, 3)
		: v && typeof v === 'object'
			? [(v as Record<string, unknown>).x, (v as Record<string, unknown>).y, (v as Record<string, unknown>).z]
			: [];
	return xyz.length === 3 && xyz.every((n) => typeof n === 'number' && Number.isFinite(n))
		? (xyz as [number, number, number])
		: undefined;
}

/** The truss's `length` field (the rule sliding uses), else 3 m. */
export function slideLength(truss: Object3D): number {
	const l = (truss as { length?: unknown }).length;
	return typeof l === 'number' && l > 0 ? l : DEFAULT_RIG_LENGTH;
}

/** A world point in the truss's frame. */
export function toTrussFrame(truss: Object3D, world: Vector3): Vector3 {
	truss.updateWorldMatrix(true, false);
	return world.clone().applyMatrix4(_inv.copy(truss.matrixWorld).invert());
}

export class RiggingManager {
	readonly index = new Map<string, Set<Object3D>>();

	constructor(readonly sceneManager: Scene) {}

	/** The truss of a uuid anywhere in the scene (depth first), or none. */
	findTruss(uuid: string): Object3D | undefined {
		let found: Object3D | undefined;
		const visit = (node: Object3D): boolean => {
			if (node.uuid === uuid && (node as { type?: string }).type === 'MVRTruss') {
				found = node;
				return true;
			}
			return node.children.some(visit);
		};
		visit(this.sceneManager);
		return found;
	}

	/**
	 * Rigs an object to a truss at a truss-local pose: the given one, else where the object stands now
	 * (both taken before anything changes). An earlier rig is released first.
	 */
	attach(
		object: Object3D,
		truss: Object3D,
		localPosition?: readonly [number, number, number] | Vector3,
		localRotation?: readonly [number, number, number] | Euler
	): void {
		truss.updateWorldMatrix(true, false);
		object.updateWorldMatrix(true, false);
		const position: [number, number, number] = localPosition
			? Array.isArray(localPosition)
				? [localPosition[0]!, localPosition[1]!, localPosition[2]!]
				: (localPosition as Vector3).toArray()
			: toTrussFrame(truss, object.getWorldPosition(new Vector3())).toArray();
		let rotation: [number, number, number];
		if (localRotation) {
			const r = localRotation as Euler | readonly number[];
			rotation = r instanceof Euler ? [r.x, r.y, r.z] : [r[0]!, r[1]!, r[2]!];
		} else {
			const trussQ = truss.getWorldQuaternion(new Quaternion()).invert();
			const q = trussQ.multiply(object.getWorldQuaternion(new Quaternion()));
			const e = new Euler().setFromQuaternion(q, 'XYZ');
			rotation = [e.x, e.y, e.z];
		}
		this.detach(object);
		(object as Rigged).rigging = { trussUuid: truss.uuid, localPosition: position, localRotation: rotation };
		this.#register(object, truss.uuid);
		this.place(object);
	}

	detach(object: Object3D): void {
		const record = (object as Rigged).rigging;
		if (!record) return;
		this.#unregister(object, record.trussUuid);
		delete (object as Rigged).rigging;
	}

	/** Sets a record back as it was (an undone distribution) and places the object from it. */
	restoreRecord(object: Object3D, record: RiggingRecord): void {
		this.detach(object);
		(object as Rigged).rigging = structuredClone(record);
		this.#register(object, record.trussUuid);
		this.place(object);
	}

	rebuildIndex(): void {
		this.index.clear();
		this.sceneManager.traverse((node) => {
			const record = (node as Rigged).rigging;
			if (record && typeof record.trussUuid === 'string') this.#register(node, record.trussUuid);
		});
		this.syncAll();
	}

	syncAll(): void {
		for (const uuid of this.index.keys()) {
			const truss = this.findTruss(uuid);
			if (truss) this.syncFromTruss(truss);
		}
	}

	syncFromTruss(truss: Object3D): void {
		truss.updateWorldMatrix(true, false);
		for (const object of this.index.get(truss.uuid) ?? []) if ((object as Rigged).rigging) this.place(object, truss);
	}

	syncFromTransformedObjects(objects: readonly Object3D[]): void {
		for (const object of objects) if (this.index.has(object.uuid)) this.syncFromTruss(object);
	}

	/** The gizmo moved a rigged object: keep only its travel along the truss, within the truss's length. */
	slideFromWorld(object: Object3D): boolean {
		const record = (object as Rigged).rigging;
		if (!record) return false;
		const truss = this.findTruss(record.trussUuid);
		if (!truss) return false;
		object.updateWorldMatrix(true, false);
		const kept = readVector(record.localPosition);
		if (!kept) return false;
		const half = slideLength(truss) / 2;
		const x = toTrussFrame(truss, object.getWorldPosition(new Vector3())).x;
		record.localPosition = [Math.min(half, Math.max(-half, x)), kept[1], kept[2]];
		this.place(object, truss);
		return true;
	}

	/** The object leaves the plan: what hangs on it comes free, and so does its own subtree. */
	handleObjectRemoved(object: Object3D): void {
		for (const hung of [...(this.index.get(object.uuid) ?? [])]) this.detach(hung);
		object.traverse((node) => this.detach(node));
	}

	getRiggedFixtures(trussUuid: string): Object3D[] {
		return [...(this.index.get(trussUuid) ?? [])];
	}

	getInheritedPositionUuid(object: Object3D): string | undefined {
		const record = (object as Rigged).rigging;
		if (record) {
			const truss = this.findTruss(record.trussUuid);
			return truss ? (truss as { mvrPosition?: string }).mvrPosition : undefined;
		}
		return (object as { mvrPosition?: string }).mvrPosition;
	}

	/** Puts a rigged object where its record says, in its own parent's frame; its scale stays. */
	place(object: Object3D, truss = this.findTruss((object as Rigged).rigging?.trussUuid ?? '')): void {
		const record = (object as Rigged).rigging;
		if (!record || !truss) return;
		const position = readVector(record.localPosition);
		const rotation = readVector(record.localRotation) ?? [0, 0, 0];
		if (!position) return;
		truss.updateWorldMatrix(true, false);
		_q.setFromEuler(new Euler(rotation[0], rotation[1], rotation[2], 'XYZ'));
		_local.compose(_v.fromArray(position), _q, ONE);
		_m.multiplyMatrices(truss.matrixWorld, _local);
		const parent = object.parent ?? this.sceneManager;
		parent.updateWorldMatrix(true, false);
		_m.premultiply(_inv.copy(parent.matrixWorld).invert());
		_m.decompose(_p, _q, _s);
		// Already where the record says (a load of a saved plan): keep the stored numbers exactly, so a
		// plan saved again after a restore reads the same and nothing drifts by rounding.
		if (_p.distanceToSquared(object.position) < 1e-18 && 1 - Math.abs(_q.dot(object.quaternion)) < 1e-15) return;
		object.position.copy(_p);
		object.quaternion.copy(_q);
		object.updateMatrixWorld(true);
	}

	#register(object: Object3D, uuid: string): void {
		let set = this.index.get(uuid);
		if (!set) this.index.set(uuid, (set = new Set()));
		set.add(object);
	}

	#unregister(object: Object3D, uuid: string): void {
		const set = this.index.get(uuid);
		if (!set) return;
		set.delete(object);
		if (set.size === 0) this.index.delete(uuid);
	}
}
