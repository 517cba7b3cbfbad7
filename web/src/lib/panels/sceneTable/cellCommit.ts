// Where a cell's new value goes: through the table's writer (cellWriter.ts), once the value passed the
// cell's rules. Position and focus-point cells write their field directly in every table; without a scene
// manager (a table of loose objects) every write is direct.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { isCellEditable, type CellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns';
import { cellValueProblem } from './cellRules';
import type { CellWriter } from './cellWriter';
import { setCellDirect } from './directWrites';

export function commitCellValue(
	sm: SceneManager | null | undefined,
	writer: CellWriter,
	column: TableColumn,
	object: TableObject,
	value: CellValue,
	onObjectUpdate: () => void
): void {
	if (!isCellEditable(column, object) || !column.set) return;
	const text = value === null || value === undefined || value === '' ? undefined : String(value);
	switch (column.id) {
		case 'layer':
			if (sm && text && !writer.layer(sm, object, text)) {
				toastStore.error('Layer not found');
				return;
			}
			onObjectUpdate();
			return;
		case 'class':
			if (sm) writer.classing(sm, object, text);
			else object.classing = text;
			onObjectUpdate();
			return;
		case 'position':
		case 'positionName':
		case 'focusPoint':
			if (column.id === 'focusPoint') object.focus = text;
			else object.mvrPosition = text;
			sm?.files.markDirty();
			onObjectUpdate();
			return;
	}
	const problem = cellValueProblem(column, value);
	if (problem) {
		toastStore.error(problem);
		return;
	}
	if (!sm) setCellDirect(column, object, value, onObjectUpdate);
	else if (writer.value(sm, column, object, value)) onObjectUpdate();
}

/** Only fixtures carry a DMX patch: on any other row the cell refuses, and no step is left half made. */
export function commitPatchCell(
	sm: SceneManager | null | undefined,
	writer: CellWriter,
	column: TableColumn,
	object: Object3D,
	universe: number,
	address: number,
	onObjectUpdate: () => void
): void {
	if (!isCellEditable(column, object as TableObject)) return;
	if (!sm) {
		column.set?.(object as TableObject, { universe, address });
		onObjectUpdate();
		return;
	}
	if (object.type !== 'MVRFixture') {
		toastStore.error('Only fixtures have a DMX patch');
		return;
	}
	const error = writer.patch(sm, object, universe, address);
	if (error) {
		toastStore.error(error);
		return;
	}
	onObjectUpdate();
}
