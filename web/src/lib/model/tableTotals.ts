// The scene tables' totals: a column's sum or count of filled cells, and the count breakdown by text.
import type { Object3D } from 'three';
import { formatCellValue, getColumn, tableColumns, type TableColumn, type TableObject } from './tableColumns';
import type { AggregateColumn } from './tableSetups';
import { isEmptyCellValue } from './tableFilters';
import { collator, numberFromText } from './tableSort';

export interface AggregateResult {
	columnId: string;
	fn: AggregateColumn['fn'];
	value: number;
}

export interface BreakdownEntry {
	value: string;
	count: number;
}

export const NONE_VALUE = '(none)';

export function aggregateColumns(): TableColumn[] {
	return tableColumns.filter((c) => c.id !== 'uuid');
}

export function groupByColumns(): TableColumn[] {
	return tableColumns.filter((c) => c.id !== 'uuid' && c.id !== 'color');
}

function sumColumn(objects: readonly Object3D[], columnId: string): number {
	const column = getColumn(columnId);
	if (!column) return 0;
	let sum = 0;
	for (const object of objects) {
		const v = column.get(object as TableObject);
		const n = typeof v === 'number' ? v : typeof v === 'string' ? (v === '' ? 0 : numberFromText(v)) : NaN;
		if (Number.isFinite(n)) sum += n;
	}
	return sum;
}

function countNonEmpty(objects: readonly Object3D[], columnId: string): number {
	const column = getColumn(columnId);
	if (!column) return 0;
	let count = 0;
	for (const object of objects) if (!isEmptyCellValue(column.get(object as TableObject))) count++;
	return count;
}

export function computeAggregates(
	objects: readonly Object3D[],
	columns: readonly AggregateColumn[]
): AggregateResult[] {
	return columns.map((c) => ({
		columnId: c.columnId,
		fn: c.fn,
		value: c.fn === 'sum' ? sumColumn(objects, c.columnId) : countNonEmpty(objects, c.columnId)
	}));
}

export function formatAggregate(column: TableColumn, result: AggregateResult): string {
	return result.fn === 'sum' ? formatCellValue(column, result.value) : String(result.value);
}

/** Counts per text: larger counts first, then by collation, "(none)" for empty texts always last. */
export function countBreakdown(objects: readonly Object3D[], textOf: (object: Object3D) => string): BreakdownEntry[] {
	const counts = new Map<string, number>();
	for (const object of objects) {
		const text = textOf(object) || NONE_VALUE;
		counts.set(text, (counts.get(text) ?? 0) + 1);
	}
	const entries = [...counts].map(([value, count]) => ({ value, count }));
	entries.sort((a, b) => {
		if (a.value === NONE_VALUE) return 1;
		if (b.value === NONE_VALUE) return -1;
		return b.count - a.count || collator.compare(a.value, b.value);
	});
	return entries;
}
