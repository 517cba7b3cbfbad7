// The text of a cell in printed tables (the technical file) and breakdown lines.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { formatCellValue, type TableColumn, type TableObject } from '$lib/model/tableColumns';
import { isReferenceColumn, selectOptions, type SelectOption } from './cellOptions';
import { cellValueOf, referenceCellText, type MissingReference } from './cellTexts';

/**
 * The text of a cell in printed tables and breakdown lines. The option lists of the reference columns
 * are gathered once per formatter, not once per cell.
 */
export function makeCellFormatter(
	sm: SceneManager | null | undefined,
	missing: MissingReference = 'blank'
): (column: TableColumn, object: Object3D) => string {
	const cache = new Map<string, SelectOption[]>();
	return (column, object) => {
		const o = object as TableObject;
		if (sm && isReferenceColumn(column) && column.id !== 'positionName') {
			let options = cache.get(column.id);
			if (!options) cache.set(column.id, (options = selectOptions(column, sm)));
			const text = referenceCellText(column, o, sm, missing, options);
			if (text !== undefined) return text;
		}
		const text = referenceCellText(column, o, sm, missing);
		return text !== undefined ? text : formatCellValue(column, cellValueOf(column, o, sm));
	};
}
