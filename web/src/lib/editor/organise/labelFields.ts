// The fields a label line can show: the scene-table columns whose values read as text, in registry order.
// Columns picked from a list or a swatch (layer, class, position, mode, focus, colour) are left out.
import { getColumn, tableColumns, type CellKind } from '$lib/model/tableColumns';

const LABEL_KINDS: readonly CellKind[] = ['text', 'number', 'patch', 'readonly'];

export interface LabelFieldChoice {
	id: string;
	label: string;
}

export const LABEL_FIELD_CHOICES: readonly LabelFieldChoice[] = tableColumns
	.filter((c) => LABEL_KINDS.includes(c.cellKind))
	.map((c) => ({ id: c.id, label: c.label }));

/** The registry's label, or the raw id of a column the registry does not know. */
export function labelFieldName(id: string): string {
	return getColumn(id)?.label ?? id;
}
