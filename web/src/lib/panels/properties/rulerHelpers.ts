// The ruler helpers the ruler card and the Add Ruler dialog share, over the engine's ruler records.
import type { Object3D } from 'three';
import { disposeObjectTree } from '$lib/model/tree';
import {
	buildRulerGeometry,
	dominantAxis,
	isRulerGeometry,
	readRulerSpec,
	type RulerAxis,
	type RulerRecord,
	type RulerSpec,
	rulerSpecToSegment
} from '$lib/engine';

export { dominantAxis, isRulerGeometry, type RulerAxis, type RulerSpec };

const ORIGIN_OPTIONS: Record<RulerAxis, { value: string; label: string }[]> = {
	x: [
		{ value: 'left', label: 'Left' },
		{ value: 'center', label: 'Center' },
		{ value: 'right', label: 'Right' }
	],
	y: [
		{ value: 'down', label: 'Down' },
		{ value: 'center', label: 'Center' },
		{ value: 'up', label: 'Up' }
	],
	z: [
		{ value: 'front', label: 'Front' },
		{ value: 'center', label: 'Center' },
		{ value: 'back', label: 'Back' }
	]
};

export const RULER_AXES: readonly RulerAxis[] = ['x', 'y', 'z'];

export const DEFAULT_RULER_SPEC: Readonly<RulerSpec> = {
	distance: 5,
	majorTickSpacing: 1,
	minorTickSpacing: 0.1,
	axis: 'x',
	origin: 'left'
};

export function rulerOriginOptions(axis: string): { value: string; label: string }[] {
	return ORIGIN_OPTIONS[(axis in ORIGIN_OPTIONS ? axis : 'x') as RulerAxis];
}

/** The origin kept when the new axis offers it ("center" always survives), else the axis's first one. */
export function originForAxis(axis: string, origin: string): string {
	const options = rulerOriginOptions(axis);
	return options.some((o) => o.value === origin) ? origin : options[0]!.value;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The minor spacing is 0 (no minor ticks) or not above the major one. */
export function minorTickTooLarge(spec: Pick<RulerSpec, 'minorTickSpacing' | 'majorTickSpacing'>): boolean {
	return finite(spec.minorTickSpacing) && spec.minorTickSpacing > 0 && spec.minorTickSpacing > spec.majorTickSpacing;
}

export function isValidRulerSpec(spec: RulerSpec): boolean {
	return (
		finite(spec.distance) &&
		spec.distance > 0 &&
		finite(spec.majorTickSpacing) &&
		spec.majorTickSpacing > 0 &&
		finite(spec.minorTickSpacing) &&
		spec.minorTickSpacing >= 0 &&
		!minorTickTooLarge(spec)
	);
}

export function rulerEndpoints(spec: Pick<RulerSpec, 'axis' | 'origin'>, distance: number) {
	return rulerSpecToSegment(spec, distance);
}

export function rulerSpecFromUserData(record: Partial<RulerRecord> | null | undefined): RulerSpec {
	return readRulerSpec(record);
}

/** Redraws the ruler from the spec (at least 1 cm long) and rewrites its record, keeping its other keys. */
export function applyRulerSpec(ruler: Object3D, spec: RulerSpec, build = buildRulerGeometry): void {
	const d = Math.max(0.01, spec.distance);
	const { startVec, endVec, plane, labelOffset } = rulerEndpoints(spec, d);
	for (const child of [...ruler.children]) {
		if (!isRulerGeometry(child)) continue;
		ruler.remove(child);
		disposeObjectTree(child);
	}
	ruler.add(build(startVec, endVec, plane, spec.majorTickSpacing, spec.minorTickSpacing, labelOffset));
	const old = (ruler.userData.quarvine ?? {}) as Record<string, unknown>;
	ruler.userData.quarvine = {
		...old,
		isRuler: true,
		plane,
		startPoint: [startVec.x, startVec.y, startVec.z],
		endPoint: [endVec.x, endVec.y, endVec.z],
		length: d,
		tickSpacing: spec.majorTickSpacing,
		minorTickSpacing: spec.minorTickSpacing,
		axis: spec.axis,
		origin: spec.origin,
		labelOffset
	};
}
