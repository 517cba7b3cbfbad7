// Bulk editing of one column over many rows: reading the typed entry ("101+", "10/0", "1.5", a value)
// and writing it. A typed entry over many rows is one undo step (one batch command with an entry per
// changed object), so a broadcast over hundreds of rows neither fills the history nor pushes out the
// steps before it.
import type { Object3D } from 'three';
import {
	BatchEditCommand,
	type BatchEntry,
	BatchSetFixtureIdCommand,
	type PatchFixture,
	type SceneManager
} from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { clampToRange, columnAppliesTo, getColumn, isCellEditable, type CellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns'; // prettier-ignore
import { parseUniverse } from '$lib/model/universes';
import { cellValueProblem } from './cellRules';
import { isReferenceColumn } from './cellOptions';
import { moveToLayer } from './directWrites';

export type BulkEntry =
	| { kind: 'patch'; start: { universe: number; address: number } }
	| { kind: 'range'; values: number[] }
	| { kind: 'increment'; base: string; startAt: number | undefined }
	| { kind: 'broadcast'; value: number | string }
	| { kind: 'error'; message: string };

const PATCH_ENTRY = /^(\d+)\.(\d+)\+?(\/\d+\.\d+)?$/;
const RANGE_ENTRY = /^(-?\d+(?:\.\d+)?)\/(-?\d+(?:\.\d+)?)$/;
const NUMBER_ENTRY = /^[-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?$/;

/** Colour and reference columns take a value from a list only. */
export function isTypeableColumn(column: TableColumn): boolean {
	return column.cellKind !== 'color' && !isReferenceColumn(column);
}

const roundHalfUp = (n: number) => {
	const r = Math.floor(n + 0.5);
	return r === 0 ? 0 : r;
};

/** `count` integers from start to end, evenly spaced, halves rounded up. */
export function interpolateRange(start: number, end: number, count: number): number[] {
	if (count <= 0) return [];
	if (count === 1) return [roundHalfUp(start)];
	return Array.from({ length: count }, (_, i) => roundHalfUp(start + (i / (count - 1)) * (end - start)));
}

/** The ids from one to the other inclusive, in list order; empty when either is missing. */
export function rowRange(ids: readonly string[], from: string, to: string): string[] {
	const a = ids.indexOf(from);
	const b = ids.indexOf(to);
	if (a < 0 || b < 0) return [];
	return ids.slice(Math.min(a, b), Math.max(a, b) + 1);
}

export function parseBulkEntry(text: string, rowCount: number, columnId: string): BulkEntry {
	const t = text.trim();
	const column = getColumn(columnId);
	if (columnId === 'patch') {
		const m = PATCH_ENTRY.exec(t);
		if (!m) return { kind: 'error', message: 'Invalid patch — use universe.address (e.g. 1.5)' };
		const universe = parseUniverse(m[1]!);
		if ('error' in universe) return { kind: 'error', message: universe.error };
		return {
			kind: 'patch',
			start: { universe: universe.universe, address: clampToRange(Number(m[2]), 1, 512) }
		};
	}
	if (!column) return { kind: 'broadcast', value: t };
	if (!isTypeableColumn(column))
		return { kind: 'error', message: `${column.label} cannot be typed — pick a value from the list` };
	const range = RANGE_ENTRY.exec(t);
	if (range) return { kind: 'range', values: interpolateRange(Number(range[1]), Number(range[2]), rowCount) };
	const numeric = column.cellKind === 'number';
	if (t.endsWith('+')) {
		const base = t.slice(0, -1);
		const n = Number.parseInt(base, 10);
		const startAt = base !== '' && String(n) === base ? n : undefined;
		if (numeric && startAt === undefined)
			return {
				kind: 'error',
				message: `${column.label} is numeric — start the increment with a number (e.g. 101+)`
			};
		return { kind: 'increment', base, startAt };
	}
	if (numeric) {
		const n = NUMBER_ENTRY.test(t) ? Number(t) : NaN;
		if (!Number.isFinite(n)) return { kind: 'error', message: `${column.label} is numeric — "${t}" is not a number` };
		return { kind: 'broadcast', value: n };
	}
	return { kind: 'broadcast', value: t };
}

/** The objects the column applies to and may be written on. */
export function bulkTargets(column: TableColumn, objects: readonly Object3D[]): Object3D[] {
	return objects.filter((o) => columnAppliesTo(column, o) && isCellEditable(column, o as TableObject));
}

function sameValue(column: TableColumn, current: CellValue, next: CellValue): boolean {
	if (current === next) return true;
	// Text columns store a typed number as its text.
	return column.cellKind === 'text' && current !== null && current !== undefined && String(current) === String(next);
}

function entryValues(entry: BulkEntry, count: number): CellValue[] {
	switch (entry.kind) {
		case 'broadcast':
			return Array.from({ length: count }, () => entry.value);
		case 'increment':
			return Array.from({ length: count }, (_, i) =>
				entry.startAt !== undefined ? entry.startAt + i : `${entry.base} ${i + 1}`
			);
		case 'range':
			return Array.from({ length: count }, (_, i) => entry.values[i]);
		default:
			return [];
	}
}

/** Writes the entry over the objects as one undo step; a refused value writes nothing and says why. */
export function applyBulkEntry(
	sm: SceneManager,
	column: TableColumn,
	objects: readonly Object3D[],
	entry: BulkEntry,
	onUpdate: () => void
): void {
	if (!column.editable || entry.kind === 'error') return;
	const targets = bulkTargets(column, objects);
	if (targets.length === 0) return;
	if (entry.kind === 'patch') {
		// Only fixtures carry a DMX patch; other fixture-like rows of the range are passed over.
		const fixtures = targets.filter((o) => o.type === 'MVRFixture') as PatchFixture[];
		if (fixtures.length > 0) {
			const result = sm.patchManager.autoPatch(fixtures, entry.start.universe, entry.start.address, {
				withNumbering: false
			});
			if (result.reason) toastStore.error(result.reason);
		}
		onUpdate();
		return;
	}
	const values = entryValues(entry, targets.length);
	for (let i = 0; i < targets.length; i++) {
		if (values[i] === undefined) continue;
		const problem = cellValueProblem(column, values[i]);
		if (problem) {
			toastStore.error(problem);
			return;
		}
	}
	sm.transform.runReleased(() => {
		const changed: BatchEntry[] = [];
		targets.forEach((object, i) => {
			const value = values[i];
			if (value === undefined) return;
			if (!sameValue(column, column.get(object as TableObject), value))
				changed.push({ object: object as TableObject, value });
		});
		if (changed.length === 0) return;
		const onDirty = () => sm.files.markDirty();
		if (column.id === 'fixtureID') sm.history.do(new BatchSetFixtureIdCommand(column, changed, onDirty));
		else sm.history.do(new BatchEditCommand(column, changed, onDirty));
	});
	onUpdate();
}

/** A layer, class, position or focus point for many objects at once; straight to the plan, no undo step. */
export function applyBulkReference(
	sm: SceneManager,
	column: TableColumn,
	objects: readonly Object3D[],
	value: string | null | undefined,
	onUpdate: () => void
): void {
	if (!column.editable) return;
	const targets = bulkTargets(column, objects);
	if (targets.length === 0) return;
	if (column.id === 'layer') {
		if (!value) return;
		const layer = sm.layerManager.getLayers().find((l) => l.uuid === value);
		if (!layer) {
			toastStore.error('Layer not found');
			return;
		}
		sm.transform.runReleased(() => {
			for (const object of targets) moveToLayer(object, layer);
		});
	} else {
		for (const object of targets) column.set!(object as TableObject, value ? value : undefined);
	}
	if (column.id === 'layer' || (column.id === 'class' && sm.settings.getColorSource() === 'class')) sm.applyColors();
	sm.files.markDirty();
	onUpdate();
}
