// Where a cell's new value goes. In the selection overlay (`useHistory`) every write is an undo step; in
// the Scene Hierarchy table writes go straight to the plan, except the patch, which always goes through
// the patch manager's undoable step. Position and focus-point cells write their field in both.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { isCellEditable, type CellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns';
import { cellValueProblem } from './cellRules';
import { moveToLayerDirect, patchConflictMessage, setCellDirect, setClassDirect, setPatchAddress } from './cellHelpers';
import { moveToLayerUndoable, setCellValue, setClassUndoable } from './cellWrites';

export function commitCellValue(
	sm: SceneManager | null | undefined,
	column: TableColumn,
	object: TableObject,
	value: CellValue,
	useHistory: boolean,
	onObjectUpdate: () => void
): void {
	if (!isCellEditable(column, object) || !column.set) return;
	const text = value === null || value === undefined || value === '' ? undefined : String(value);
	switch (column.id) {
		case 'layer':
			if (sm && text) {
				const found = useHistory ? moveToLayerUndoable(sm, object, text) : moveToLayerDirect(sm, object, text);
				if (!found) {
					toastStore.error('Layer not found');
					return;
				}
			}
			onObjectUpdate();
			return;
		case 'class':
			if (!sm) object.classing = text;
			else if (useHistory) setClassUndoable(sm, object, text);
			else setClassDirect(sm, object, text);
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
	if (useHistory && sm) {
		setCellValue(sm, column, object, value);
		onObjectUpdate();
	} else if (!sm) setCellDirect(column, object, value, onObjectUpdate);
	// With a multi-selection released, as the undoable write: a position is written in the true parent's frame.
	else if (sm.transform.runReleased(() => setCellDirect(column, object, value))) {
		sm.files.markDirty();
		onObjectUpdate();
	}
}

/** Only fixtures carry a DMX patch: on any other row the cell refuses, and no step is left half made. */
export function commitPatchCell(
	sm: SceneManager | null | undefined,
	column: TableColumn,
	object: Object3D,
	universe: number,
	address: number,
	useHistory: boolean,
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
	const error = useHistory
		? setPatchAddress(sm, object, universe, address)
		: (patchConflictMessage(sm, object, universe, address) ?? setPatchAddress(sm, object, universe, address));
	if (error) {
		toastStore.error(error);
		return;
	}
	onObjectUpdate();
}
