// How the scene tables compare and sort cell values: texts segment by segment between the dots (numbers
// as numbers, the rest by one collation), numbers and patches by value, nothing after everything. A sort
// reads each value, and its dotted text, once.
import type { Object3D } from 'three';
import { getColumn, type CellValue, type PatchValue, type TableObject } from './tableColumns';
import type { SortKey } from './tableSetups';

// One collator for every comparison of texts: making one per call costs far more than the comparison.
export const collator = new Intl.Collator();

const NUMBER_TEXT = /^[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?$/;

/** The text's number when the whole text (white space around it allowed) is one, else NaN. */
export function numberFromText(text: string): number {
	const trimmed = text.trim();
	return NUMBER_TEXT.test(trimmed) ? Number(trimmed) : NaN;
}

function compareSegment(a: string, b: string): number {
	if (a !== '' && b !== '') {
		const na = numberFromText(a);
		if (!Number.isNaN(na)) {
			const nb = numberFromText(b);
			if (!Number.isNaN(nb)) return na - nb;
		}
	}
	return collator.compare(a, b);
}

/** Texts compared segment by segment between the dots: numeric segments as numbers, others by collation. */
export function compareDotted(a: string, b: string): number {
	if (!a.includes('.') && !b.includes('.')) return compareSegment(a, b);
	const sa = a.split('.');
	const sb = b.split('.');
	const n = Math.max(sa.length, sb.length);
	for (let i = 0; i < n; i++) {
		const d = compareSegment(sa[i] ?? '', sb[i] ?? '');
		if (d !== 0) return d;
	}
	return 0;
}

export const isNone = (v: unknown): v is null | undefined => v === null || v === undefined;

/** A text as `compareDotted` reads it, read once for sorting: its number, and its segments when it has dots. */
interface DottedKey {
	text: string;
	number: number;
	segments: DottedKey[] | null;
}

const NO_SEGMENT: DottedKey = { text: '', number: NaN, segments: null };

function segmentKey(text: string): DottedKey {
	return { text, number: text === '' ? NaN : numberFromText(text), segments: null };
}

function dottedKey(text: string): DottedKey {
	if (!text.includes('.')) return segmentKey(text);
	return { text, number: NaN, segments: text.split('.').map(segmentKey) };
}

const compareSegmentKeys = (a: DottedKey, b: DottedKey) =>
	Number.isNaN(a.number) || Number.isNaN(b.number) ? collator.compare(a.text, b.text) : a.number - b.number;

/** `compareDotted` on texts read once: a sort compares each text with many others. */
function compareDottedKeys(a: DottedKey, b: DottedKey): number {
	if (!a.segments && !b.segments) return compareSegmentKeys(a, b);
	const sa = a.segments ?? [a];
	const sb = b.segments ?? [b];
	const n = Math.max(sa.length, sb.length);
	for (let i = 0; i < n; i++) {
		const d = compareSegmentKeys(sa[i] ?? NO_SEGMENT, sb[i] ?? NO_SEGMENT);
		if (d !== 0) return d;
	}
	return 0;
}

export function isPatchValue(v: unknown): v is PatchValue {
	return typeof v === 'object' && v !== null && 'universe' in v && 'address' in v;
}

/** None after everything; numbers and patches by value; anything else as dotted text. */
export function compareCellValues(a: CellValue, b: CellValue): number {
	if (isNone(a)) return isNone(b) ? 0 : 1;
	if (isNone(b)) return -1;
	if (typeof a === 'number' && typeof b === 'number') return a - b;
	if (isPatchValue(a) && isPatchValue(b)) return a.universe - b.universe || a.address - b.address;
	return compareDotted(String(a), String(b));
}

export function cellValue(object: Object3D, columnId: string): CellValue {
	const column = getColumn(columnId);
	return column ? column.get(object as TableObject) : undefined;
}

interface SortValue {
	value: CellValue;
	key?: DottedKey;
}

/** `compareCellValues`, with the dotted text of each value read once. */
function compareSortValues(x: SortValue, y: SortValue): number {
	const a = x.value;
	const b = y.value;
	if (isNone(a)) return isNone(b) ? 0 : 1;
	if (isNone(b)) return -1;
	if (typeof a === 'number' && typeof b === 'number') return a - b;
	if (isPatchValue(a) && isPatchValue(b)) return a.universe - b.universe || a.address - b.address;
	return compareDottedKeys((x.key ??= dottedKey(String(a))), (y.key ??= dottedKey(String(b))));
}

const usableKeys = (keys: readonly SortKey[] | undefined) =>
	(Array.isArray(keys) ? keys : []).filter((k) => k && getColumn(k.columnId));

/** For each sort key whose column exists, every object's value in that column: what a sort compares. */
export function readSortValues(objects: readonly Object3D[], keys: readonly SortKey[] | undefined): CellValue[][] {
	return usableKeys(keys).map((k) => {
		const column = getColumn(k.columnId)!;
		return objects.map((o) => column.get(o as TableObject));
	});
}

/**
 * A stable sort by the keys in precedence order; without keys a copy in the same order. `values` are the
 * objects' values as `readSortValues` gives them, when the caller has read them already.
 */
export function sortObjects<T extends Object3D>(
	objects: readonly T[],
	keys: readonly SortKey[] | undefined,
	values: readonly (readonly CellValue[])[] = readSortValues(objects, keys)
): T[] {
	const usable = usableKeys(keys);
	if (usable.length === 0) return [...objects];
	const signs = usable.map((k) => (k.direction === 'asc' ? 1 : -1));
	// Each value is read, and read as dotted text, once, not once per comparison.
	const rows = objects.map((object, index) => ({
		object,
		index,
		values: values.map((list): SortValue => ({ value: list[index] }))
	}));
	rows.sort((x, y) => {
		for (let k = 0; k < signs.length; k++) {
			const d = compareSortValues(x.values[k]!, y.values[k]!);
			if (d !== 0) return d * signs[k]!;
		}
		return x.index - y.index;
	});
	return rows.map((r) => r.object);
}
