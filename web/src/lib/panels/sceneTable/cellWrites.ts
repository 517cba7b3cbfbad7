// The scene table's undoable cell commits: one history step per edited cell (the bulk edits call these
// once per object), each marking the plan changed when it runs and when it is undone.
import type { Object3D } from 'three';
import {
	BatchEditCommand,
	type CommandHistory,
	ReparentCommand,
	SetFixtureIdCommand,
	SetPropertyCommand
} from '$lib/engine';
import { isCellEditable, type CellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns';

/** What the commits use of the scene manager. */
export interface CellWriteTarget {
	history: Pick<CommandHistory, 'do'>;
	files: { markDirty(): void };
	settings: { getColorSource(): string };
	layerManager: { getLayers(): readonly Object3D[] };
	transform: { getTrueParent(object: Object3D): Object3D; runReleased<T>(fn: () => T): T };
	applyColors(): void;
}

/**
 * One undoable step for a cell: "Set ID#" for the ID column, "Batch set <label> (1)" for any other.
 * False, and no step, when the cell is not editable, has no setter or already holds the value. The
 * write runs with a multi-selection released, so a position or rotation cell of a selected object is
 * written in its true parent's frame.
 */
export function setCellValue(sm: CellWriteTarget, column: TableColumn, object: TableObject, value: CellValue): boolean {
	if (!isCellEditable(column, object) || !column.set) return false;
	return sm.transform.runReleased(() => {
		if (column.get(object) === value) return false;
		const onDirty = () => sm.files.markDirty();
		if (column.id === 'fixtureID') sm.history.do(new SetFixtureIdCommand(column, object, value, onDirty));
		else sm.history.do(new BatchEditCommand(column, [{ object, value }], onDirty));
		return true;
	});
}

/** The class cell: a "Set classing" step when the class changes (empty counts as none). */
export function setClassUndoable(sm: CellWriteTarget, object: TableObject, classUuid: string | null | undefined): void {
	const value = classUuid ? classUuid : undefined;
	if (value === object.classing) return;
	sm.history.do(
		new SetPropertyCommand(object as unknown as { classing: string | undefined }, 'classing', value, () => {
			if (sm.settings.getColorSource() === 'class') sm.applyColors();
			sm.files.markDirty();
		})
	);
}

/**
 * The layer cell: a "Move <object> to <layer>" step keeping the world pose; false when no layer has the
 * uuid. It runs with a multi-selection released, so a selected object is judged, and later put back, by
 * its true parent; the selection is gathered again around its new place.
 */
export function moveToLayerUndoable(sm: CellWriteTarget, object: Object3D, layerUuid: string): boolean {
	const layer = sm.layerManager.getLayers().find((l) => l.uuid === layerUuid);
	if (!layer) return false;
	sm.transform.runReleased(() => {
		if (object.parent === layer) return;
		sm.history.do(
			new ReparentCommand(object, layer, sm.transform.getTrueParent, () => {
				sm.applyColors();
				sm.files.markDirty();
			})
		);
	});
	return true;
}
