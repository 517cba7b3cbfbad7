// What a cell shows: its value as the user means it (in the true parent's frame while a multi-selection is
// held), the name a reference cell gives, and the text an on-screen cell draws.
import { Euler, Matrix4, Quaternion, Vector3, type Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import type { CellValue, PatchValue, TableColumn, TableObject } from '$lib/model/tableColumns';
import { layerUuidOf } from '$lib/model/tree';
import { isReferenceColumn, selectOptions, type OptionsOf, type SelectOption } from './cellOptions';
import { formatRounded } from './cellRounding';

const AXIS_COLUMNS = new Map(
	(['x', 'y', 'z'] as const).flatMap((key) => [
		[`position${key.toUpperCase()}`, { rotation: false, key }],
		[`rotation${key.toUpperCase()}`, { rotation: true, key }]
	])
);

/**
 * A cell's value as the user means it. While a multi-selection is held in the gizmo's temporary group, a
 * held object's own position and rotation are relative to that group; its position and rotation cells
 * show them in its true parent's frame, where a write puts them (writes run with the selection released).
 */
export function cellValueOf(column: TableColumn, object: TableObject, sm: SceneManager | null | undefined): CellValue {
	const axis = AXIS_COLUMNS.get(column.id);
	if (!axis || !sm || !object.parent) return column.get(object);
	const parent = sm.transform.getTrueParent(object);
	if (parent === object.parent) return column.get(object);
	object.updateWorldMatrix(true, false);
	parent.updateWorldMatrix(true, false);
	const local = new Matrix4().copy(parent.matrixWorld).invert().multiply(object.matrixWorld);
	const position = new Vector3();
	const quaternion = new Quaternion();
	local.decompose(position, quaternion, new Vector3());
	if (!axis.rotation) return position[axis.key];
	return (new Euler().setFromQuaternion(quaternion, object.rotation.order)[axis.key] * 180) / Math.PI;
}

function layerUuidOfTrue(sm: SceneManager, object: Object3D): string | undefined {
	const parent = sm.transform.getTrueParent(object);
	return parent && parent !== sm ? layerUuidOf(parent, sm.transform.getTrueParent) : undefined;
}

export type MissingReference = 'blank' | 'warn';

export function missingReferenceText(value: unknown, missing: MissingReference): string {
	return missing === 'warn' ? `⚠ ${String(value).slice(0, 8)}` : '';
}

/** The name a reference cell shows; undefined when the column is no reference (the caller formats the value). */
export function referenceCellText(
	column: TableColumn,
	object: TableObject,
	sm: SceneManager | null | undefined,
	missing: MissingReference = 'blank',
	options?: readonly SelectOption[] | (() => readonly SelectOption[])
): string | undefined {
	if (!sm || !isReferenceColumn(column)) return undefined;
	if (column.id === 'positionName') {
		const u = sm.getEffectivePositionUuid(object);
		if (!u) return '';
		return sm.positionManager.getPositionName(u) ?? missingReferenceText(u, missing);
	}
	// A held multi-selection sits in a temporary group: the layer is found from the true parent.
	const v = column.id === 'layer' ? layerUuidOfTrue(sm, object) : column.get(object);
	if (v === null || v === undefined || v === '') return '';
	const list = typeof options === 'function' ? options() : (options ?? selectOptions(column, sm, object));
	const found = list.find((o) => o.value === v);
	return found ? found.label : missingReferenceText(v, missing);
}

/**
 * The text an on-screen table cell shows: "—" for no value, a reference by its name (a missing one marked),
 * "U.A" for a patch, numbers rounded to two decimals, a select value by its option's label.
 */
export function cellText(
	column: TableColumn,
	object: TableObject,
	sm: SceneManager | null | undefined,
	optionsOf: OptionsOf
): string {
	if (isReferenceColumn(column)) {
		// The list is gathered only for a cell that names something: most objects aim at no focus point.
		const t = referenceCellText(column, object, sm, 'warn', () => optionsOf(column, object));
		if (t !== undefined) return t === '' ? '—' : t;
	}
	const v = cellValueOf(column, object, sm);
	if (v === null || v === undefined) return '—';
	if (column.cellKind === 'patch') {
		const p = v as PatchValue;
		return `${p.universe || 1}.${p.address || 1}`;
	}
	if (typeof v === 'number') return formatRounded(v);
	if (typeof v === 'object') return JSON.stringify(v);
	if (column.cellKind === 'select') {
		const found = optionsOf(column, object).find((o) => o.value === v);
		if (found) return found.label;
	}
	return String(v);
}
