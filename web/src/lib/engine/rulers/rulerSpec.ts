// A ruler as the Add Ruler dialog and the ruler card describe it (`RulerSpec`), its stored record
// (`userData.quarvine` of the ruler object), and the helpers between the two.
import { Vector3, type Object3D } from 'three';
import { disposeObjectTree } from '$lib/model/tree';
import { buildRulerGeometry, isRulerGeometry, type RulerPlane } from './rulerGeometry';

export type RulerAxis = 'x' | 'y' | 'z';

export interface RulerSpec {
	distance: number;
	majorTickSpacing: number;
	minorTickSpacing: number;
	axis: RulerAxis | string;
	/** Where zero lies: "left" / "center" / "right" on x, "down" / "center" / "up" on y, "front" / "center" / "back" on z. */
	origin: string;
}

/** The record a ruler keeps in `userData.quarvine`, keys in this order. */
export interface RulerRecord {
	isRuler: true;
	plane: RulerPlane | string;
	startPoint: [number, number, number];
	endPoint: [number, number, number];
	length: number;
	tickSpacing: number;
	minorTickSpacing?: number;
	axis?: RulerAxis | string;
	origin?: string;
	labelOffset?: number;
	[key: string]: unknown;
}

export interface RulerSegment {
	startVec: Vector3;
	endVec: Vector3;
	plane: RulerPlane;
	labelOffset: number;
}

const FIRST_ORIGIN: Record<string, string> = { x: 'left', y: 'down', z: 'front' };

/** The segment of a spec in the ruler's own frame: from the origin, or centred on it for "center". */
export function rulerSpecToSegment(spec: Pick<RulerSpec, 'axis' | 'origin'>, distance: number): RulerSegment {
	const startVec = new Vector3();
	const endVec = new Vector3();
	let plane: RulerPlane = 'xz';
	let labelOffset = 0;
	const axis = spec.axis;
	if (axis === 'x' || axis === 'y' || axis === 'z') {
		if (axis === 'y') plane = 'xy';
		if (spec.origin === 'center') {
			startVec[axis] = -distance / 2;
			endVec[axis] = distance / 2;
			labelOffset = -distance / 2;
		} else {
			endVec[axis] = spec.origin === FIRST_ORIGIN[axis] ? distance : -distance;
		}
	}
	return { startVec, endVec, plane, labelOffset };
}

const positiveFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

function point(v: unknown): Vector3 {
	const a = Array.isArray(v) ? v : [];
	return new Vector3(Number(a[0] ?? 0) || 0, Number(a[1] ?? 0) || 0, Number(a[2] ?? 0) || 0);
}

/** "y" when its difference is at least those of x and z, else "z" when at least that of x, else "x". */
export function dominantAxis(start: Vector3, end: Vector3): RulerAxis {
	const dx = Math.abs(end.x - start.x);
	const dy = Math.abs(end.y - start.y);
	const dz = Math.abs(end.z - start.z);
	if (dy >= dx && dy >= dz) return 'y';
	if (dz >= dx) return 'z';
	return 'x';
}

/** The ruler card's reading of a stored record; a missing or partial record gives sensible values. */
export function readRulerSpec(record: Partial<RulerRecord> | null | undefined): RulerSpec {
	const r = record ?? {};
	const start = point(r.startPoint);
	const end = point(r.endPoint);
	const span = start.distanceTo(end);
	const axis = typeof r.axis === 'string' && r.axis ? r.axis : dominantAxis(start, end);
	const labelOffset = typeof r.labelOffset === 'number' ? r.labelOffset : 0;
	return {
		distance: positiveFinite(r.length) ? r.length : span !== 0 ? span : 5,
		majorTickSpacing: positiveFinite(r.tickSpacing) ? r.tickSpacing : 1,
		minorTickSpacing:
			typeof r.minorTickSpacing === 'number' && Number.isFinite(r.minorTickSpacing) && r.minorTickSpacing >= 0
				? r.minorTickSpacing
				: 0,
		axis,
		origin:
			typeof r.origin === 'string' && r.origin
				? r.origin
				: labelOffset !== 0
					? 'center'
					: (FIRST_ORIGIN[axis] ?? 'left')
	};
}

const toArray = (v: Vector3): [number, number, number] => [v.x, v.y, v.z];

/** The record and the drawing a ruler of this spec has (its length at least 1 cm). */
export function drawRulerSpec(spec: RulerSpec): { record: RulerRecord; drawing: Object3D } {
	const distance = Math.max(0.01, spec.distance);
	const { startVec, endVec, plane, labelOffset } = rulerSpecToSegment(spec, distance);
	const record: RulerRecord = {
		isRuler: true,
		plane,
		startPoint: toArray(startVec),
		endPoint: toArray(endVec),
		length: distance,
		tickSpacing: spec.majorTickSpacing,
		minorTickSpacing: spec.minorTickSpacing,
		axis: spec.axis,
		origin: spec.origin,
		labelOffset
	};
	const drawing = buildRulerGeometry(
		startVec,
		endVec,
		plane,
		spec.majorTickSpacing,
		spec.minorTickSpacing,
		labelOffset
	);
	return { record, drawing };
}

const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const finitePoint = (v: unknown): Vector3 => {
	const a = Array.isArray(v) ? v : [];
	return new Vector3(finite(a[0]), finite(a[1]), finite(a[2]));
};

/**
 * A stored ruler drawn again as it was made, from its own points, plane and ticks (a restored show's
 * rulers: the drawing is never saved). A value of the wrong kind falls back as the ruler card reads it.
 */
export function drawRulerRecord(record: Record<string, unknown>): Object3D {
	const r = record as Partial<RulerRecord>;
	return buildRulerGeometry(
		finitePoint(r.startPoint),
		finitePoint(r.endPoint),
		typeof r.plane === 'string' ? r.plane : 'xz',
		positiveFinite(r.tickSpacing) ? r.tickSpacing : 1,
		positiveFinite(r.minorTickSpacing) ? r.minorTickSpacing : 0,
		finite(r.labelOffset)
	);
}

/** Redraws a ruler from a spec and rewrites its record (other keys kept); the caller marks the plan changed. */
export function rebuildRuler(ruler: Object3D, spec: RulerSpec): void {
	const { record, drawing } = drawRulerSpec(spec);
	for (const child of [...ruler.children]) {
		if (!isRulerGeometry(child)) continue;
		ruler.remove(child);
		disposeObjectTree(child);
	}
	ruler.add(drawing);
	const old = (ruler.userData.quarvine ?? {}) as Record<string, unknown>;
	ruler.userData.quarvine = { ...old, ...record };
}
