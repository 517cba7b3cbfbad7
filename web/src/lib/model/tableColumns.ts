// The one registry of plan-object attributes that tables, labels and the technical file show as
// columns: how each is read, written, edited and written out as text. Column ids are stored in table
// setups and label configurations, so they never change.
import type { Object3D } from 'three';
import { layerUuidOf } from './tree';
import type { DmxAddress, XyYColor } from './objects/kinds';

export type CellKind = 'text' | 'readonly' | 'select' | 'number' | 'patch' | 'color';

export interface PatchValue {
	universe: number;
	address: number;
}

export type CellValue = number | string | PatchValue | XyYColor | null | undefined;

/** A plan object as the columns see it: whatever fields its kind has. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type TableObject = Object3D & Record<string, any>;

export interface TableColumn {
	id: string;
	label: string;
	appliesTo: readonly string[];
	cellKind: CellKind;
	editable: boolean;
	isEditable?: (object: TableObject) => boolean;
	get: (object: TableObject) => CellValue;
	set?: (object: TableObject, value: CellValue) => void;
}

export const FIXTURE_LIKE_TYPES = [
	'MVRFixture',
	'MVRTruss',
	'MVRSupport',
	'MVRVideoScreen',
	'MVRProjector',
	'MVRSceneObject'
] as const;
export const TABLE_OBJECT_TYPES = [...FIXTURE_LIKE_TYPES, 'MVRGroupObject', 'MVRFocusPoint', 'MVRLayer', 'MVRClass'];
const F_PLUS = [...FIXTURE_LIKE_TYPES, 'MVRGroupObject', 'MVRFocusPoint'];

/** A number unchanged (NaN gives 0); other values read as text with a leading decimal number, else 0. */
export function toNumber(value: unknown): number {
	if (typeof value === 'number') return Number.isNaN(value) ? 0 : value;
	const n = parseFloat(String(value ?? ''));
	return Number.isNaN(n) ? 0 : n;
}

/** A number truncated towards zero; other values read as text with a leading base-10 integer; else 0. */
export function toInteger(value: unknown): number {
	const n = typeof value === 'number' ? Math.trunc(value) : parseInt(String(value ?? ''), 10);
	return Number.isFinite(n) ? n : 0;
}

export function clampToRange(n: number, min: number, max: number): number {
	if (Number.isNaN(n) || n < min) return min;
	return n > max ? max : n;
}

/** The first patch entry, made as {break 0, universe 1, address 1} when the list is missing or empty. */
export function ensureFirstAddress(object: TableObject): DmxAddress {
	if (!Array.isArray(object.addresses) || object.addresses.length === 0) {
		object.addresses = [{ break: 0, universe: 1, address: 1 }];
	}
	return object.addresses[0] as DmxAddress;
}

export function isMeshTruss(object: TableObject): boolean {
	return object.trussSource === 'mvr-geometry';
}

export function objectTypeOf(value: unknown): string {
	const type = (value as { type?: unknown } | null | undefined)?.type;
	return type === undefined || type === null ? '' : String(type);
}

/** Whether a scene node is a row of the tables: plan objects and GDTF model children, never classes or positions. */
export function isTableObject(value: unknown): boolean {
	if (!value || typeof value !== 'object') return false;
	const node = value as { type?: unknown; mvrType?: unknown; userData?: Record<string, unknown> };
	if (node.type === 'MVRClass' || node.type === 'MVRPosition') return false;
	if (typeof node.type === 'string' && node.type.startsWith('MVR')) return true;
	if (node.mvrType !== undefined) return true;
	return node.userData?.isGDTFFixture === true;
}

const textOrNone = (value: CellValue): string | undefined =>
	value === null || value === undefined || value === '' ? undefined : String(value);

/** A text column over one field: empty values store none. */
function textField(id: string, label: string, appliesTo: readonly string[], field: string, kind: CellKind = 'text') {
	return {
		id,
		label,
		appliesTo,
		cellKind: kind,
		editable: true,
		get: (o: TableObject) => o[field],
		set: (o: TableObject, v: CellValue) => {
			o[field] = textOrNone(v);
		}
	} satisfies TableColumn;
}

function readonlyField(id: string, label: string, appliesTo: readonly string[], get: TableColumn['get']): TableColumn {
	return { id, label, appliesTo, cellKind: 'readonly', editable: false, get };
}

const physical = (o: TableObject) => o.fixturePhysical as Record<string, unknown> | null | undefined;
const RAD = Math.PI / 180;

function axisColumns(): TableColumn[] {
	const out: TableColumn[] = [];
	for (const axis of ['X', 'Y', 'Z'] as const) {
		const key = axis.toLowerCase() as 'x' | 'y' | 'z';
		out.push({
			id: `position${axis}`,
			label: `Pos ${axis}`,
			appliesTo: [...FIXTURE_LIKE_TYPES, 'MVRFocusPoint'],
			cellKind: 'number',
			editable: true,
			get: (o) => o.position?.[key],
			set: (o, v) => {
				o.position[key] = toNumber(v);
			}
		});
	}
	for (const axis of ['X', 'Y', 'Z'] as const) {
		const key = axis.toLowerCase() as 'x' | 'y' | 'z';
		out.push({
			id: `rotation${axis}`,
			label: `Rot ${axis} (°)`,
			appliesTo: FIXTURE_LIKE_TYPES,
			cellKind: 'number',
			editable: true,
			get: (o) => (o.rotation ? o.rotation[key] / RAD : undefined),
			set: (o, v) => {
				o.rotation[key] = toNumber(v) * RAD;
			}
		});
	}
	return out;
}

export const tableColumns: readonly TableColumn[] = [
	{
		id: 'mvrName',
		label: 'Name',
		appliesTo: TABLE_OBJECT_TYPES,
		cellKind: 'text',
		editable: true,
		get: (o) => o.name,
		set: (o, v) => {
			o.name = v === null || v === undefined ? '' : String(v);
		}
	},
	readonlyField('uuid', 'UUID', TABLE_OBJECT_TYPES, (o) => o.uuid),
	readonlyField('type', 'Type', TABLE_OBJECT_TYPES, (o) => objectTypeOf(o)),
	{
		id: 'layer',
		label: 'Layer',
		appliesTo: F_PLUS,
		cellKind: 'select',
		editable: true,
		// From the parent up: a layer's own row has no layer.
		get: (o) => (o.parent ? layerUuidOf(o.parent) : undefined),
		// The move itself is the table's layer cell; the setter only records the wish.
		set: (o, v) => {
			o.userData.pendingLayerUuid = v;
		}
	},
	textField('class', 'Class', F_PLUS, 'classing', 'select'),
	textField('function', 'Function', ['MVRFixture', 'MVRTruss', 'MVRSupport', 'MVRVideoScreen'], 'function'),
	textField('position', 'Position', ['MVRTruss'], 'mvrPosition', 'select'),
	{
		id: 'fixtureID',
		label: 'ID#',
		appliesTo: FIXTURE_LIKE_TYPES,
		cellKind: 'number',
		editable: true,
		get: (o) => (typeof o.fixtureIDNumeric === 'number' && o.fixtureIDNumeric > 0 ? o.fixtureIDNumeric : undefined),
		set: (o, v) => {
			const n = Math.max(0, toInteger(v));
			o.fixtureIDNumeric = n;
			o.fixtureID = n === 0 ? '' : String(n);
		}
	},
	{
		id: 'unitNumber',
		label: 'Unit #',
		appliesTo: FIXTURE_LIKE_TYPES,
		cellKind: 'number',
		editable: true,
		get: (o) => o.unitNumber,
		set: (o, v) => {
			o.unitNumber = toInteger(v);
		}
	},
	readonlyField('gdtfSpec', 'GDTF Spec', FIXTURE_LIKE_TYPES, (o) => o.gdtfSpec),
	readonlyField('shortName', 'Short Name', ['MVRFixture'], (o) => o.shortName),
	textField('gdtfMode', 'Mode', FIXTURE_LIKE_TYPES, 'gdtfMode', 'select'),
	readonlyField('gdtfWeight', 'Weight (kg)', ['MVRFixture'], (o) => physical(o)?.weight as CellValue),
	readonlyField('gdtfPower', 'Power (W)', ['MVRFixture'], (o) => physical(o)?.power as CellValue),
	readonlyField('gdtfPowerFactor', 'Power Factor', ['MVRFixture'], (o) => physical(o)?.powerFactor as CellValue),
	readonlyField('gdtfConnectors', 'Connectors', ['MVRFixture'], (o) => {
		const list = physical(o)?.connectors;
		return Array.isArray(list) && list.length > 0 ? list.join(', ') : undefined;
	}),
	{
		id: 'patch',
		label: 'Patch',
		appliesTo: FIXTURE_LIKE_TYPES,
		cellKind: 'patch',
		editable: true,
		get: (o) => {
			const first = Array.isArray(o.addresses) ? (o.addresses[0] as DmxAddress | undefined) : undefined;
			// An MVR address of 0 (universe 0) is how a file says "not patched".
			return first && first.universe >= 1 && first.address >= 1
				? { universe: first.universe, address: first.address }
				: undefined;
		},
		set: (o, v) => {
			const entry = ensureFirstAddress(o);
			if (v === null || v === undefined || typeof v !== 'object') return;
			const p = v as PatchValue;
			entry.universe = Math.max(1, p.universe ? p.universe : 1);
			entry.address = clampToRange(typeof p.address === 'number' ? p.address : Number(p.address), 1, 512);
		}
	},
	{
		id: 'color',
		label: 'Color',
		appliesTo: ['MVRFixture'],
		cellKind: 'color',
		editable: true,
		get: (o) => o.color,
		set: (o, v) => {
			o.color = v;
		}
	},
	textField('focusPoint', 'Focus', ['MVRFixture'], 'focus', 'select'),
	{
		...textField('positionName', 'Position', ['MVRFixture'], 'mvrPosition', 'select'),
		// A rigged fixture takes its truss's position.
		isEditable: (o) => !o.rigging
	},
	{
		id: 'trussLength',
		label: 'Length',
		appliesTo: ['MVRTruss'],
		cellKind: 'number',
		editable: true,
		isEditable: (o) => !isMeshTruss(o),
		get: (o) => o.length,
		set: (o, v) => {
			if (isMeshTruss(o)) return;
			o.length = toNumber(v);
			if (o.userData) o.userData.trussLength = o.length;
			o.rebuildMesh?.();
		}
	},
	{
		id: 'chainLength',
		label: 'Chain Length',
		appliesTo: ['MVRSupport'],
		cellKind: 'number',
		editable: true,
		get: (o) => o.chainLength,
		set: (o, v) => {
			o.chainLength = toNumber(v);
		}
	},
	...axisColumns()
];

const byId = new Map(tableColumns.map((c) => [c.id, c]));

export function getColumn(id: string): TableColumn | undefined {
	return byId.get(id);
}

export const DEFAULT_COLUMNS_BY_TYPE: Readonly<Record<string, readonly string[]>> = {
	MVRFixture: [
		'mvrName',
		'fixtureID',
		'unitNumber',
		'function',
		'gdtfMode',
		'patch',
		'focusPoint',
		'positionName',
		'layer'
	],
	MVRTruss: ['mvrName', 'function', 'trussLength', 'position', 'layer'],
	MVRSupport: ['mvrName', 'function', 'chainLength', 'layer'],
	MVRFocusPoint: ['mvrName', 'layer', 'positionX', 'positionY', 'positionZ'],
	MVRSceneObject: ['mvrName'],
	MVRGroupObject: ['mvrName', 'layer'],
	MVRVideoScreen: ['mvrName', 'function', 'layer'],
	MVRProjector: ['mvrName', 'layer']
};

export function defaultColumnsForType(type: string): TableColumn[] {
	const ids = Object.hasOwn(DEFAULT_COLUMNS_BY_TYPE, type) ? DEFAULT_COLUMNS_BY_TYPE[type]! : ['mvrName'];
	return ids.map((id) => byId.get(id)).filter((c): c is TableColumn => c !== undefined);
}

export function isCellEditable(column: TableColumn, object: TableObject): boolean {
	return column.editable && (column.isEditable ? column.isEditable(object) : true);
}

export function columnAppliesTo(column: TableColumn, object: unknown): boolean {
	return column.appliesTo.includes(objectTypeOf(object));
}

/** The cell's text: empty for no value, "1.005" for a patch, "xyY(…)" for a colour, units for weight and power. */
export function formatCellValue(column: TableColumn, value: CellValue): string {
	if (value === null || value === undefined || value === '') return '';
	if (column.cellKind === 'patch') {
		const p = value as PatchValue;
		return `${p.universe}.${String(p.address).padStart(3, '0')}`;
	}
	if (column.cellKind === 'color') {
		const c = value as XyYColor;
		return `xyY(${c.x.toFixed(3)}, ${c.y.toFixed(3)}, ${c.Y.toFixed(3)})`;
	}
	if (column.id === 'gdtfWeight') return `${String(value)} kg`;
	if (column.id === 'gdtfPower') return `${String(value)} W`;
	return String(value);
}
