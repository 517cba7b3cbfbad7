// The fields a label line can show: the scene-table columns whose values read as text, in registry order.
// Columns picked from a list or a swatch (layer, class, position, mode, focus, colour) are left out.
import { defaultLabelConfig, normalizeLabelConfig, type LabelColumnEntry, type LabelConfig } from '$lib/engine';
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

/**
 * The label editor's working copy of a set-up: a deep copy in the current slot form, the default one
 * when there is none or it cannot be read. A view read from a file may hold anything: a field that is no
 * record with a text id, or that repeats a column of its slot, is left out, since a slot lists each
 * column once.
 */
export function editableLabelConfig(config: unknown): LabelConfig {
	let read: LabelConfig;
	try {
		read = normalizeLabelConfig(config ?? defaultLabelConfig());
	} catch {
		return defaultLabelConfig();
	}
	const copy = JSON.parse(JSON.stringify(read)) as LabelConfig;
	for (const slot of copy.slots) {
		if (!Array.isArray(slot.columns)) continue;
		const seen = new Set<string>();
		slot.columns = slot.columns.filter((f: LabelColumnEntry | null) => {
			if (f === null || typeof f !== 'object' || typeof f.id !== 'string' || seen.has(f.id)) return false;
			seen.add(f.id);
			return true;
		});
	}
	return copy;
}
