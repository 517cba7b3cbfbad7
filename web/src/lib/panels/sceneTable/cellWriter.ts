// Which writes a table's cell commits take, chosen once by the table that shows the cells: the selection
// overlay's are undo steps, the Scene Hierarchy table's go straight to the plan (its patch still goes
// through the patch manager's undoable step, after refusing a conflict). The cells below read the table's
// choice from the component tree and never carry it themselves.
import { createContext } from 'svelte';
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import type { CellValue, TableColumn, TableObject } from '$lib/model/tableColumns';
import { moveToLayerUndoable, setCellValue, setClassUndoable } from './cellWrites';
import {
	moveToLayerDirect,
	patchConflictMessage,
	setCellDirect,
	setClassDirect,
	setPatchAddress
} from './directWrites';

export interface CellWriter {
	/** A text, number, select or colour cell; false when nothing was written (the cell already held it). */
	value(sm: SceneManager, column: TableColumn, object: TableObject, value: CellValue): boolean;
	/** The layer cell; false when no layer has the uuid. */
	layer(sm: SceneManager, object: Object3D, layerUuid: string): boolean;
	/** The class cell (empty is none). */
	classing(sm: SceneManager, object: TableObject, classUuid: string | undefined): void;
	/** The patch cell of a fixture; the reason when it is refused. */
	patch(sm: SceneManager, fixture: Object3D, universe: number, address: number): string | undefined;
}

export const UNDOABLE_CELL_WRITES: CellWriter = {
	value: setCellValue,
	layer: moveToLayerUndoable,
	classing: setClassUndoable,
	patch: setPatchAddress
};

export const DIRECT_CELL_WRITES: CellWriter = {
	value(sm, column, object, value) {
		// With a multi-selection released, as the undoable write: a position is written in the true parent's frame.
		if (!sm.transform.runReleased(() => setCellDirect(column, object, value))) return false;
		sm.files.markDirty();
		return true;
	},
	layer: moveToLayerDirect,
	classing: setClassDirect,
	patch: (sm, fixture, universe, address) =>
		patchConflictMessage(sm, fixture, universe, address) ?? setPatchAddress(sm, fixture, universe, address)
};

/** The writes of the table around a cell, and how a table sets them for its cells. */
export const [cellWriter, setCellWriter] = createContext<CellWriter>();
