// The scene tables' filters: the operators a filter row offers per kind of value, when an expression is
// complete, and whether an object passes a setup's type, layer, class and advanced filters.
import type { Object3D } from 'three';
import { getColumn, objectTypeOf, tableColumns, type CellValue, type PatchValue, type TableColumn, type TableObject } from './tableColumns'; // prettier-ignore
import type { FilterExpression, TableFilters } from './tableSetups';
import { layerUuidOf } from './tree';
import { cellValue, compareCellValues, compareDotted, isNone, isPatchValue, numberFromText } from './tableSort';

export type FilterValueKind = 'string' | 'number' | 'patch';
export type FilterOp = 'eq' | 'neq' | 'lt' | 'lte' | 'gt' | 'gte' | 'contains' | 'not-contains' | 'empty' | 'not-empty';

export const FILTER_OPERATORS: readonly { op: FilterOp; label: string; kinds: readonly FilterValueKind[] }[] = [
	{ op: 'eq', label: '=', kinds: ['string', 'number', 'patch'] },
	{ op: 'neq', label: '≠', kinds: ['string', 'number', 'patch'] },
	{ op: 'lt', label: '<', kinds: ['number', 'patch'] },
	{ op: 'lte', label: '≤', kinds: ['number', 'patch'] },
	{ op: 'gt', label: '>', kinds: ['number', 'patch'] },
	{ op: 'gte', label: '≥', kinds: ['number', 'patch'] },
	{ op: 'contains', label: 'contains', kinds: ['string'] },
	{ op: 'not-contains', label: 'not contains', kinds: ['string'] },
	{ op: 'empty', label: 'is empty', kinds: ['string', 'number', 'patch'] },
	{ op: 'not-empty', label: 'is not empty', kinds: ['string', 'number', 'patch'] }
];

/** The operators a filter row offers for a kind, in the editor's order (comparisons before the empty tests). */
export function operatorsForKind(kind: FilterValueKind): { op: FilterOp; label: string }[] {
	const offered = FILTER_OPERATORS.filter((o) => o.kinds.includes(kind));
	const order = (op: FilterOp) => (op === 'empty' ? 2 : op === 'not-empty' ? 3 : op === 'contains' || op === 'not-contains' ? 1 : 0); // prettier-ignore
	return offered.map((o) => ({ op: o.op, label: o.label })).sort((a, b) => order(a.op) - order(b.op));
}

export const NUMERIC_READONLY_COLUMN_IDS: readonly string[] = ['gdtfWeight', 'gdtfPower', 'gdtfPowerFactor'];
export const NON_FILTERABLE_COLUMN_IDS: readonly string[] = [
	'layer',
	'class',
	'focusPoint',
	'position',
	'positionName',
	'color',
	'uuid'
];

export function filterValueKind(columnId: string): FilterValueKind {
	if (NUMERIC_READONLY_COLUMN_IDS.includes(columnId)) return 'number';
	const kind = getColumn(columnId)?.cellKind;
	if (kind === 'number') return 'number';
	if (kind === 'patch') return 'patch';
	return 'string';
}

export const isNumericColumn = (columnId: string): boolean => filterValueKind(columnId) === 'number';

export function filterableColumns(): TableColumn[] {
	return tableColumns.filter((c) => !NON_FILTERABLE_COLUMN_IDS.includes(c.id));
}

const INTEGER_TEXT = /^\d+$/;

/** "2", "2." and "2.001" give universe 2, address 1; a universe below 1 or a third part gives none. */
export function parsePatchText(text: string): PatchValue | undefined {
	const parts = String(text).trim().split('.');
	if (parts.length > 2) return undefined;
	const [u, a] = parts;
	if (!u || !INTEGER_TEXT.test(u) || Number(u) < 1) return undefined;
	if (a === undefined || a === '') return { universe: Number(u), address: 1 };
	if (!INTEGER_TEXT.test(a) || Number(a) < 1) return undefined;
	return { universe: Number(u), address: Number(a) };
}

export function isEmptyCellValue(v: CellValue): boolean {
	return isNone(v) || v === '';
}

export function isExpressionComplete(expression: FilterExpression | null | undefined): boolean {
	if (!expression || typeof expression.columnId !== 'string' || !getColumn(expression.columnId)) return false;
	if (expression.op === 'empty' || expression.op === 'not-empty') return true;
	const value = String(expression.value ?? '').trim();
	if (value === '') return false;
	const kind = filterValueKind(expression.columnId);
	if (kind === 'number') return !Number.isNaN(numberFromText(value));
	if (kind === 'patch') return parsePatchText(value) !== undefined;
	return true;
}

const isNegative = (op: string) => op === 'neq' || op === 'not-contains';

export function applyComparison(op: string, difference: number): boolean {
	switch (op) {
		case 'eq':
			return difference === 0;
		case 'neq':
			return difference !== 0;
		case 'lt':
			return difference < 0;
		case 'lte':
			return difference <= 0;
		case 'gt':
			return difference > 0;
		case 'gte':
			return difference >= 0;
		default:
			return true;
	}
}

function matchText(op: string, t: string, f: string): boolean {
	if (op === 'contains') return t.includes(f);
	if (op === 'not-contains') return !t.includes(f);
	if (op === 'eq') return t === f;
	if (op === 'neq') return t !== f;
	return applyComparison(op, compareDotted(t, f));
}

export function matchesExpression(object: Object3D, expression: FilterExpression): boolean {
	if (!isExpressionComplete(expression)) return true;
	const { op } = expression;
	const v = cellValue(object, expression.columnId);
	if (op === 'empty') return isEmptyCellValue(v);
	if (op === 'not-empty') return !isEmptyCellValue(v);
	const filterText = String(expression.value).trim();
	const kind = filterValueKind(expression.columnId);
	if (kind === 'number') {
		const n = numberFromText(filterText);
		const r = typeof v === 'number' ? v : isEmptyCellValue(v) ? NaN : numberFromText(String(v));
		if (isEmptyCellValue(v) || Number.isNaN(r)) return isNegative(op);
		return applyComparison(op, r - n);
	}
	if (kind === 'patch') {
		if (!isPatchValue(v)) return isNegative(op);
		if (op === 'contains' || op === 'not-contains') {
			const text = `${v.universe}.${String(v.address).padStart(3, '0')}`;
			return matchText(op, text, filterText.toLowerCase());
		}
		return applyComparison(op, compareCellValues(v, parsePatchText(filterText)!));
	}
	if (isEmptyCellValue(v)) return isNegative(op);
	return matchText(op, String(v).toLowerCase(), filterText.toLowerCase());
}

export const nonEmptyList = <T>(list: readonly T[] | undefined): list is readonly T[] =>
	Array.isArray(list) && list.length > 0;

/** The layer of an object as the filters see it: from its plain parent up. */
export function layerUuidOfObject(object: Object3D): string | undefined {
	return object.parent ? layerUuidOf(object.parent) : undefined;
}

export function matchesFilters(
	object: Object3D,
	filters: TableFilters | undefined,
	layerUuid: string | undefined = layerUuidOfObject(object)
): boolean {
	if (!filters) return true;
	if (nonEmptyList(filters.typeIn) && !filters.typeIn.includes(objectTypeOf(object))) return false;
	if (nonEmptyList(filters.layerIdsIn) && (layerUuid === undefined || !filters.layerIdsIn.includes(layerUuid)))
		return false;
	const classing = (object as TableObject).classing as string | undefined;
	if (nonEmptyList(filters.classIdsIn) && (isNone(classing) || !filters.classIdsIn.includes(classing))) return false;
	if (Array.isArray(filters.advanced)) {
		for (const expression of filters.advanced) if (!matchesExpression(object, expression)) return false;
	}
	return true;
}

export function hasActiveFilters(filters: TableFilters | undefined): boolean {
	if (!filters) return false;
	if (nonEmptyList(filters.typeIn) || nonEmptyList(filters.layerIdsIn) || nonEmptyList(filters.classIdsIn)) return true;
	return Array.isArray(filters.advanced) && filters.advanced.some(isExpressionComplete);
}
