// A range of cells in one column of a host table (Shift-clicks, or a whole column from a header), and
// its commit: a typed entry or a picked value spread over the ranged rows. It keeps uuids, so rows that
// leave the host's list drop out of the range.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { getColumn, type TableColumn } from '$lib/model/tableColumns';
import { applyBulkEntry, applyBulkReference, parseBulkEntry, rowRange } from './bulkEdit';
import { isOptionValidFor, isReferenceColumn } from './cellOptions';

export interface ColumnRange {
	columnId: string;
	rowUuids: string[];
}

export interface ColumnRangeOptions {
	rows: () => readonly Object3D[];
	sceneManager: () => SceneManager | null | undefined;
	onUpdate: () => void;
}

export class ColumnRangeSelection {
	anchor = $state<{ columnId: string; uuid: string } | null>(null);
	selection = $state.raw<ColumnRange | null>(null);
	readonly uuids: ReadonlySet<string> = $derived(new Set(this.selection?.rowUuids ?? []));
	readonly columnId: string | null = $derived(this.selection?.columnId ?? null);
	readonly column: TableColumn | undefined = $derived(this.columnId ? getColumn(this.columnId) : undefined);
	readonly count: number = $derived(this.selection?.rowUuids.length ?? 0);
	readonly #options: ColumnRangeOptions;

	constructor(options: ColumnRangeOptions) {
		this.#options = options;
	}

	/** The current rows in the range, in range order; rows that vanished are left out. */
	get rangedObjects(): Object3D[] {
		const selection = this.selection;
		if (!selection) return [];
		const byUuid = new Map(this.#options.rows().map((r) => [r.uuid, r]));
		return selection.rowUuids.map((u) => byUuid.get(u)).filter((o): o is Object3D => o !== undefined);
	}

	shiftClick = (columnId: string, uuid: string): void => {
		const anchor = this.anchor;
		if (anchor && anchor.columnId !== columnId) return;
		if (!anchor) {
			this.anchor = { columnId, uuid };
			this.selection = { columnId, rowUuids: [uuid] };
			return;
		}
		const ids = this.#options.rows().map((r) => r.uuid);
		const range = rowRange(ids, anchor.uuid, uuid);
		if (range.length > 0) this.selection = { columnId, rowUuids: range };
	};

	selectColumn = (columnId: string, rows: readonly Object3D[] = this.#options.rows()): void => {
		const column = getColumn(columnId);
		if (rows.length === 0 || !column?.editable) return;
		this.anchor = { columnId, uuid: rows[0]!.uuid };
		this.selection = { columnId, rowUuids: rows.map((r) => r.uuid) };
	};

	clear = (): void => {
		this.anchor = null;
		this.selection = null;
	};

	#target(): { sm: SceneManager; column: TableColumn; rows: Object3D[] } | null {
		const sm = this.#options.sceneManager();
		const column = this.column;
		if (!sm || !this.selection || !column || !column.editable) return null;
		return { sm, column, rows: this.rangedObjects };
	}

	commitText = (text: string): void => {
		const target = this.#target();
		if (!target) return this.clear();
		const entry = parseBulkEntry(text, target.rows.length, target.column.id);
		if (entry.kind === 'error') {
			toastStore.error(entry.message);
			return this.clear();
		}
		applyBulkEntry(target.sm, target.column, target.rows, entry, this.#options.onUpdate);
		this.clear();
	};

	commitSelect = (value: string | null | undefined): void => {
		const target = this.#target();
		if (!target) return this.clear();
		const { sm, column, rows } = target;
		const kept = rows.filter((r) => isOptionValidFor(column, r, value));
		const dropped = rows.length - kept.length;
		if (kept.length === 0 && dropped > 0) {
			toastStore.error(`No fixture in the range has a "${value}" mode`);
			return this.clear();
		}
		if (isReferenceColumn(column)) applyBulkReference(sm, column, kept, value, this.#options.onUpdate);
		else applyBulkEntry(sm, column, kept, { kind: 'broadcast', value: value ?? '' }, this.#options.onUpdate);
		if (dropped > 0)
			toastStore.info(`"${value}" set on ${kept.length} of ${rows.length} fixtures — ${dropped} have no such mode`);
		this.clear();
	};
}
