// What the shared property form checks and writes: the name and function rules, the transform fields
// and their limits, reading an object's transform into the fields and writing the fields back on Save.
import { MathUtils, type Object3D } from 'three';
import { validateObjectName, type NameRejection } from './objectNames';

export { MAX_NAME_LENGTH, nameRejectionMessage, validateObjectName, type NameRejection } from './objectNames';

/** The largest accepted magnitude of a position coordinate, in metres. */
export const POSITION_LIMIT = 100000;

export type TransformKey = 'px' | 'py' | 'pz' | 'rx' | 'ry' | 'rz' | 'sx' | 'sy' | 'sz';

export const TRANSFORM_KEYS: readonly TransformKey[] = ['px', 'py', 'pz', 'rx', 'ry', 'rz', 'sx', 'sy', 'sz'];

/** Position in metres, rotation in degrees, scale factors; a field being typed may hold no value. */
export type TransformValues = Record<TransformKey, number | null | undefined>;

export interface PropertyFormCheck {
	badFields: TransformKey[];
	nameRejection: NameRejection | null;
	functionRejection: NameRejection | null;
	canSave: boolean;
}

const isEmpty = (v: unknown) => v === null || v === undefined || (typeof v === 'string' && v === '');

/** Halves go towards positive infinity and −0 becomes 0. */
function round(value: number, decimals: number): number {
	const f = 10 ** decimals;
	const r = Math.floor(value * f + 0.5) / f;
	return r === 0 ? 0 : r;
}

/** An empty field is never bad (it keeps the current value); scale must stay above 0, positions within the limit. */
export function isBadTransformValue(key: TransformKey, value: unknown): boolean {
	if (isEmpty(value)) return false;
	if (typeof value !== 'number' || !Number.isFinite(value)) return true;
	if (key[0] === 's') return value <= 0;
	if (key[0] === 'p') return Math.abs(value) > POSITION_LIMIT;
	return false;
}

export function badTransformFields(values: Partial<TransformValues>): TransformKey[] {
	return TRANSFORM_KEYS.filter((k) => isBadTransformValue(k, values[k]));
}

export function validatePropertyForm(form: {
	name: string | null | undefined;
	objectFunction?: string | null;
	transform: Partial<TransformValues>;
}): PropertyFormCheck {
	const badFields = badTransformFields(form.transform);
	const nameRejection = validateObjectName(form.name, { required: true });
	const functionRejection =
		form.objectFunction === undefined || form.objectFunction === null ? null : validateObjectName(form.objectFunction);
	return {
		badFields,
		nameRejection,
		functionRejection,
		canSave: badFields.length === 0 && nameRejection === null && functionRejection === null
	};
}

/** Decimals each kind of transform field shows: its own precision (a scale read as 1.00000048 shows as 1). */
export const TRANSFORM_DECIMALS = { p: 2, r: 1, s: 4 } as const;

/** The fields as the form shows them: positions to 2 decimals, rotations in degrees to 1, scales to 4. */
export function readTransformValues(object: Object3D | null | undefined): TransformValues {
	if (!object) return { px: 0, py: 0, pz: 0, rx: 0, ry: 0, rz: 0, sx: 1, sy: 1, sz: 1 };
	const { position: p, rotation: r, scale: s } = object;
	const { p: pd, r: rd, s: sd } = TRANSFORM_DECIMALS;
	const deg = (rad: number) => round(MathUtils.radToDeg(rad), rd);
	return {
		px: round(p.x, pd),
		py: round(p.y, pd),
		pz: round(p.z, pd),
		rx: deg(r.x),
		ry: deg(r.y),
		rz: deg(r.z),
		sx: round(s.x, sd),
		sy: round(s.y, sd),
		sz: round(s.z, sd)
	};
}

const usable = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * Writes the fields to the object. Only a field the user changed (it differs from `shown`, what the form
 * showed when it opened) is written and rounded, positions to whole centimetres and angles to tenths of a
 * degree; an untouched, emptied or unusable field keeps the object's exact value, so saving an imported
 * object for its name never moves it.
 */
export function applyTransformValues(
	object: Object3D,
	values: Partial<TransformValues>,
	shown: Partial<TransformValues> = readTransformValues(object)
): void {
	const changed = (k: TransformKey): number | undefined => {
		const v = values[k];
		return usable(v) && v !== shown[k] ? v : undefined;
	};
	const axes = ['x', 'y', 'z'] as const;
	axes.forEach((axis, i) => {
		const p = changed(TRANSFORM_KEYS[i]!);
		if (p !== undefined) object.position[axis] = round(p, 2);
		const r = changed(TRANSFORM_KEYS[3 + i]!);
		if (r !== undefined) object.rotation[axis] = MathUtils.degToRad(round(r, 1));
		const s = changed(TRANSFORM_KEYS[6 + i]!);
		if (s !== undefined) object.scale[axis] = s;
	});
	object.updateMatrix();
}
