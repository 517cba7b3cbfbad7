// What a GDTF model without a file of its own is drawn as (a built-in primitive file, a procedural solid,
// else a grey box), and how a model file's mesh is scaled to the size the fixture type gives it.
import {
	Box3,
	type BufferGeometry,
	BoxGeometry,
	CylinderGeometry,
	Group,
	type Material,
	Mesh,
	MeshStandardMaterial,
	type Object3D,
	SphereGeometry,
	Vector3
} from 'three';
import type { GdtfModelRecord } from './fixtureModel';

export const PRIMITIVE_MODEL_FILES: Record<string, string> = {
	Base: '1.0/primitivetype_base.3ds',
	Yoke: '1.0/primitivetype_yoke.3ds',
	Head: '1.0/primitivetype_head.3ds',
	Scanner: '1.0/primitivetype_scanner.3ds',
	Conventional: '1.0/primitivetype_conventional.3ds',
	Base1_1: '1.1/primitivetype_base_1.1.3ds',
	Scanner1_1: '1.1/primitivetype_scanner_1.1.3ds',
	Conventional1_1: '1.1/primitivetype_conventional_1.1.3ds'
};

const PROCEDURAL_SHAPES: Record<string, 'box' | 'cylinder' | 'sphere'> = {
	Cube: 'box',
	Cylinder: 'cylinder',
	Sphere: 'sphere'
};

const MODEL_NAME_FALLBACK: Record<string, string> = {
	base: 'Base',
	yoke: 'Yoke',
	head: 'Head',
	scanner: 'Scanner',
	conventional: 'Conventional',
	cube: 'Cube',
	cylinder: 'Cylinder',
	sphere: 'Sphere'
};

export type PrimitiveResolution =
	| { kind: 'mesh'; resource: string }
	| { kind: 'procedural'; shape: 'box' | 'cylinder' | 'sphere' }
	| { kind: 'placeholder' };

/** By the model's primitive type, else by its name ("head", "cube"…); a grey box when neither is known. */
export function resolvePrimitive(
	primitiveType: string | undefined,
	modelName: string | undefined
): PrimitiveResolution {
	const lookup = (t: string | undefined): PrimitiveResolution | null => {
		if (!t) return null;
		if (Object.hasOwn(PRIMITIVE_MODEL_FILES, t)) return { kind: 'mesh', resource: PRIMITIVE_MODEL_FILES[t]! };
		if (Object.hasOwn(PROCEDURAL_SHAPES, t)) return { kind: 'procedural', shape: PROCEDURAL_SHAPES[t]! };
		return null;
	};
	const byName = (modelName ?? '').trim().toLowerCase();
	return (
		lookup(primitiveType) ??
		lookup(Object.hasOwn(MODEL_NAME_FALLBACK, byName) ? MODEL_NAME_FALLBACK[byName] : undefined) ?? {
			kind: 'placeholder'
		}
	);
}

/**
 * The solids made for one fixture type, by shape and size: a type of thousands of equal parts makes one
 * geometry and one material for them all.
 */
export type ShapeCache = Map<string, { geometry: BufferGeometry; material: Material }>;

function sharedSolid(
	key: string,
	shapes: ShapeCache | undefined,
	make: () => { geometry: BufferGeometry; material: Material }
): Group {
	let solid = shapes?.get(key);
	if (!solid) {
		solid = make();
		shapes?.set(key, solid);
	}
	const group = new Group();
	group.add(new Mesh(solid.geometry, solid.material));
	return group;
}

/** A grey box at the record's size (0.1 m where a size is missing). */
export function placeholderModel(record?: GdtfModelRecord, shapes?: ShapeCache): Group {
	const size = (v: number | undefined) => (v ? v : 0.1);
	const [l, h, w] = [size(record?.length), size(record?.height), size(record?.width)];
	return sharedSolid(`placeholder|${l}|${h}|${w}`, shapes, () => ({
		geometry: new BoxGeometry(l, h, w),
		material: new MeshStandardMaterial({ color: 0x888888 })
	}));
}

export function proceduralModel(shape: string, record: GdtfModelRecord, shapes?: ShapeCache): Group {
	const l = record.length || 0.1;
	const h = record.height || 0.1;
	const w = record.width || 0.1;
	return sharedSolid(`${shape}|${l}|${h}|${w}`, shapes, () => ({
		geometry:
			shape === 'box'
				? new BoxGeometry(l, h, w)
				: shape === 'cylinder'
					? new CylinderGeometry(Math.max(l, w) / 2, Math.max(l, w) / 2, h, 24)
					: new SphereGeometry(Math.max(l, h, w) / 2, 24, 16),
		material: new MeshStandardMaterial({ color: 0xcccccc, metalness: 0.3, roughness: 0.7 })
	}));
}

/** The largest side of a model whose record gives no size. */
const DEFAULT_ENVELOPE_M = 0.3;

/** Scales a model file's mesh to the record's length, height and width, or to the default envelope. */
export function applyModelDimensions(group: Object3D, record: GdtfModelRecord): void {
	group.updateMatrixWorld(true);
	const box = new Box3().setFromObject(group);
	if (box.isEmpty()) return;
	const size = box.getSize(new Vector3());
	const scale =
		record.length && record.width && record.height ? computeFitScale(size, record) : computeDefaultScale(size);
	if (scale) group.scale.copy(scale);
}

function computeFitScale(size: Vector3, record: GdtfModelRecord): Vector3 | undefined {
	const ratio = (target: number, extent: number) => (extent > 0.0001 ? target / extent : undefined);
	const r = [ratio(record.length, size.x), ratio(record.height, size.y), ratio(record.width, size.z)];
	const known = r.filter((v): v is number => v !== undefined);
	if (known.length === 0) return undefined;
	const mean = known.reduce((a, b) => a + b, 0) / known.length;
	return new Vector3(r[0] ?? mean, r[1] ?? mean, r[2] ?? mean);
}

function computeDefaultScale(size: Vector3): Vector3 | undefined {
	const m = Math.max(size.x, size.y, size.z);
	if (!(m >= 0.0001)) return undefined;
	return new Vector3().setScalar(DEFAULT_ENVELOPE_M / m);
}
