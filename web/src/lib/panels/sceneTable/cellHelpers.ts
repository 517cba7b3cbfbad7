// What the scene tables' cells share: number rounding, the direct writes of the Scene Hierarchy table,
// patch checks, select options, the texts of reference cells and the cell formatter of printed tables.
// Plain functions over the scene manager, so the overlay, the drawer and the technical file use the same.
import { Euler, Matrix4, Quaternion, Vector3, type Object3D } from 'three';
import type { PatchFixture, SceneManager } from '$lib/engine';
import { formatCellValue, isCellEditable, type CellValue, type PatchValue, type TableColumn, type TableObject } from '$lib/model/tableColumns'; // prettier-ignore
import { layerUuidOf } from '$lib/model/tree';

export interface SelectOption {
	value: string;
	label: string;
}

export const REFERENCE_COLUMN_IDS: readonly string[] = ['layer', 'class', 'position', 'positionName', 'focusPoint'];
export const DEFAULT_DECIMALS = 2;

/** Halves rounded towards positive infinity; no negative zero; 0 for a missing or non-finite number. */
export function roundTo(n: number | null | undefined, decimals = DEFAULT_DECIMALS): number {
	if (typeof n !== 'number' || !Number.isFinite(n)) return 0;
	const f = 10 ** decimals;
	const r = Math.floor(n * f + 0.5) / f;
	return r === 0 ? 0 : r;
}

/** 1.5 gives "1.50", 2 gives "2". */
export function formatRounded(n: number | null | undefined, decimals = DEFAULT_DECIMALS): string {
	const r = roundTo(n, decimals);
	return Number.isInteger(r) ? String(r) : r.toFixed(decimals);
}

export function roundIfNumber(value: unknown): number | undefined {
	return typeof value === 'number' && Number.isFinite(value) ? roundTo(value, DEFAULT_DECIMALS) : undefined;
}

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

/** A write straight to the object, no undo step; false when the cell cannot take it or already holds it. */
export function setCellDirect(
	column: TableColumn,
	object: TableObject,
	value: CellValue,
	onChanged?: () => void
): boolean {
	if (!isCellEditable(column, object) || !column.set) return false;
	if (column.get(object) === value) return false;
	column.set(object, value);
	onChanged?.();
	return true;
}

/** "Patch conflict — U.A already in use" when another fixture holds the start channel. */
export function patchConflictMessage(
	sm: SceneManager,
	fixture: Object3D,
	universe: number,
	address: number
): string | undefined {
	const holder = sm.patchManager.getOccupancyMap(universe).get(address);
	if (!holder || holder === fixture) return undefined;
	return `Patch conflict — ${universe}.${address} already in use`;
}

/** The patch manager's undoable address step; the error's text when it fails. */
export function setPatchAddress(
	sm: SceneManager,
	fixture: Object3D,
	universe: number,
	address: number
): string | undefined {
	try {
		sm.patchManager.setAddress(fixture as PatchFixture, universe, address);
		return undefined;
	} catch (error) {
		return error instanceof Error ? error.message : String(error);
	}
}

/** The layer adopts the object, keeping its world pose, when it is not already its parent. */
export function moveToLayer(object: Object3D, layer: Object3D): void {
	if (object.parent !== layer) layer.attach(object);
	delete object.userData.pendingLayerUuid;
}

/** Moves the object into the layer without an undo step; false when no layer has the uuid. */
export function moveToLayerDirect(sm: SceneManager, object: Object3D, layerUuid: string): boolean {
	const layer = sm.layerManager.getLayers().find((l) => l.uuid === layerUuid);
	if (!layer) return false;
	sm.transform.runReleased(() => {
		if (object.parent === layer) return;
		moveToLayer(object, layer);
		sm.applyColors();
		sm.files.markDirty();
	});
	return true;
}

export function setClassDirect(sm: SceneManager, object: TableObject, classUuid: string | null | undefined): void {
	object.classing = classUuid ? classUuid : undefined;
	if (sm.settings.getColorSource() === 'class') sm.applyColors();
	sm.files.markDirty();
}

/** The mode names of the fixture's GDTF model child, empty names left out. */
export function fixtureModes(object: Object3D): string[] {
	for (const child of object.children) {
		if (child.userData?.isGDTFFixture !== true) continue;
		const modes = (child.userData.fixtureData as { modes?: unknown } | undefined)?.modes;
		if (!Array.isArray(modes)) continue;
		return modes
			.map((m) => (typeof m === 'object' && m !== null ? (m as { name?: unknown }).name : m))
			.map((n) => (n === undefined || n === null ? '' : String(n)))
			.filter((n) => n !== '');
	}
	return [];
}

/** Every focus point of the plan, depth first. */
export function listFocusPoints(scene: Object3D): SelectOption[] {
	const out: SelectOption[] = [];
	scene.traverse((node) => {
		if (node.type === 'MVRFocusPoint') out.push({ value: node.uuid, label: node.name });
	});
	return out;
}

const asOptions = (list: readonly { uuid: string; name: string }[]): SelectOption[] =>
	list.map((o) => ({ value: o.uuid, label: o.name }));

export function selectOptions(
	column: TableColumn,
	sm: SceneManager | null | undefined,
	object?: Object3D
): SelectOption[] {
	if (!sm) return [];
	switch (column.id) {
		case 'layer':
			return asOptions(sm.layerManager.getLayers());
		case 'class':
			return asOptions(sm.classManager.getClasses());
		case 'position':
		case 'positionName':
			return asOptions(sm.positionManager.getPositions());
		case 'focusPoint':
			return listFocusPoints(sm);
		case 'gdtfMode':
			return object ? fixtureModes(object).map((m) => ({ value: m, label: m })) : [];
		default:
			return [];
	}
}

/** The options of a bulk select: for the mode the union of the objects' modes in first-seen order. */
export function selectOptionsForMany(
	column: TableColumn,
	sm: SceneManager | null | undefined,
	objects: readonly Object3D[]
): SelectOption[] {
	if (column.id !== 'gdtfMode') return selectOptions(column, sm);
	const seen = new Set<string>();
	for (const object of objects) for (const mode of fixtureModes(object)) seen.add(mode);
	return [...seen].map((m) => ({ value: m, label: m }));
}

export function isOptionValidFor(column: TableColumn, object: Object3D, value: string | null | undefined): boolean {
	if (column.id !== 'gdtfMode' || !value) return true;
	return fixtureModes(object).includes(value);
}

export function isReferenceColumn(column: TableColumn): boolean {
	return column.cellKind === 'select' && REFERENCE_COLUMN_IDS.includes(column.id);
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

/** The option list of a select column for an object (a table gathers the shared lists once per refresh). */
export type OptionsOf = (column: TableColumn, object: TableObject) => readonly SelectOption[];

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

/** The classes of a cell's face: a button for an editable cell (ringed while in a bulk range), else text. */
export const CELL_BUTTON_CLASS =
	'block w-full cursor-text truncate rounded border border-transparent px-1 text-left hover:border-gray-500';
export const CELL_BULK_CLASS = 'bg-amber-500/20 ring-2 ring-amber-400';
export const CELL_TEXT_CLASS = 'block truncate px-1';

/**
 * The text of a cell in printed tables and breakdown lines. The option lists of the reference columns
 * are gathered once per formatter, not once per cell.
 */
export function makeCellFormatter(
	sm: SceneManager | null | undefined,
	missing: MissingReference = 'blank'
): (column: TableColumn, object: Object3D) => string {
	const cache = new Map<string, SelectOption[]>();
	return (column, object) => {
		const o = object as TableObject;
		if (sm && isReferenceColumn(column) && column.id !== 'positionName') {
			let options = cache.get(column.id);
			if (!options) cache.set(column.id, (options = selectOptions(column, sm)));
			const text = referenceCellText(column, o, sm, missing, options);
			if (text !== undefined) return text;
		}
		const text = referenceCellText(column, o, sm, missing);
		return text !== undefined ? text : formatCellValue(column, cellValueOf(column, o, sm));
	};
}

/**
 * The option lists of one table refresh: the layer, class, position and focus-point lists are the same
 * for every row, and gathering focus points walks the whole plan, so each is gathered once per refresh.
 */
export class CellOptionCache {
	#lists = new Map<string, SelectOption[]>();
	#version = -1;

	constructor(readonly sceneManager: () => SceneManager | null | undefined) {}

	/** Forgets the lists when the table's version moved. */
	at(version: number): this {
		if (version !== this.#version) {
			this.#version = version;
			this.#lists.clear();
		}
		return this;
	}

	/** The lists of the given table version, as a cell reads them. */
	optionsAt(version: number): OptionsOf {
		this.at(version);
		return this.#optionsOf;
	}

	#optionsOf: OptionsOf = (column, object) => this.options(column, object);

	options(column: TableColumn, object: Object3D): SelectOption[] {
		const sm = this.sceneManager();
		if (column.id === 'gdtfMode' || !isReferenceColumn(column)) return selectOptions(column, sm, object);
		let list = this.#lists.get(column.id);
		if (!list) this.#lists.set(column.id, (list = selectOptions(column, sm, object)));
		return list;
	}
}
