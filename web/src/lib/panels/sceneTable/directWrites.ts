// The Scene Hierarchy table's writes: straight to the plan, no undo step; and the patch's two steps both
// tables share (the conflict check, the patch manager's undoable address step).
import type { Object3D } from 'three';
import type { PatchFixture, SceneManager } from '$lib/engine';
import { isCellEditable, type CellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns';

/** A write straight to the object, no undo step; false when the cell cannot take it or already holds it. */
export function setCellDirect(
	column: TableColumn,
	object: TableObject,
	value: CellValue,
	onChanged?: () => void
): boolean {
	if (!isCellEditable(column, object) || !column.set) return false;
	if (column.get(object) === value) return false;
	column.set(object, value);
	onChanged?.();
	return true;
}

/** "Patch conflict — U.A already in use" when another fixture holds the start channel. */
export function patchConflictMessage(
	sm: SceneManager,
	fixture: Object3D,
	universe: number,
	address: number
): string | undefined {
	const holder = sm.patchManager.getOccupancyMap(universe).get(address);
	if (!holder || holder === fixture) return undefined;
	return `Patch conflict — ${universe}.${address} already in use`;
}

/** The patch manager's undoable address step; the error's text when it fails. */
export function setPatchAddress(
	sm: SceneManager,
	fixture: Object3D,
	universe: number,
	address: number
): string | undefined {
	try {
		sm.patchManager.setAddress(fixture as PatchFixture, universe, address);
		return undefined;
	} catch (error) {
		return error instanceof Error ? error.message : String(error);
	}
}

/** The layer adopts the object, keeping its world pose, when it is not already its parent. */
export function moveToLayer(object: Object3D, layer: Object3D): void {
	if (object.parent !== layer) layer.attach(object);
	delete object.userData.pendingLayerUuid;
}

/** Moves the object into the layer without an undo step; false when no layer has the uuid. */
export function moveToLayerDirect(sm: SceneManager, object: Object3D, layerUuid: string): boolean {
	const layer = sm.layerManager.getLayers().find((l) => l.uuid === layerUuid);
	if (!layer) return false;
	sm.transform.runReleased(() => {
		if (object.parent === layer) return;
		moveToLayer(object, layer);
		sm.applyColors();
		sm.files.markDirty();
	});
	return true;
}

export function setClassDirect(sm: SceneManager, object: TableObject, classUuid: string | null | undefined): void {
	object.classing = classUuid ? classUuid : undefined;
	if (sm.settings.getColorSource() === 'class') sm.applyColors();
	sm.files.markDirty();
}
