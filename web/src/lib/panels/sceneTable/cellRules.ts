// Values a cell refuses before anything is written: names and functions that break the properties
// dialog's rule (a name is required there, a function may be empty), truss lengths that are not a
// positive number (the truss creator would clean them to its default, a table cannot guess) and
// negative chain lengths.
import type { CellValue, TableColumn } from '$lib/model/tableColumns';
import { numberFromText } from '$lib/model/tableSort';
import { nameRejectionMessage, validateObjectName } from '$lib/panels/properties/objectNames';

function asNumber(value: CellValue): number {
	if (typeof value === 'number') return value;
	if (typeof value === 'string') return numberFromText(value);
	return NaN;
}

/** The message for a value the column must not take, or null when it may be written. */
export function cellValueProblem(column: TableColumn, value: CellValue): string | null {
	if (column.id === 'mvrName' || column.id === 'function') {
		const text = value === null || value === undefined ? '' : String(value);
		const rejection = validateObjectName(text, { required: column.id === 'mvrName' });
		return rejection ? nameRejectionMessage(rejection) : null;
	}
	if (column.id === 'trussLength') {
		const n = asNumber(value);
		return Number.isFinite(n) && n > 0 ? null : 'Length must be a number of metres above 0';
	}
	if (column.id === 'chainLength') {
		const n = asNumber(value);
		return Number.isFinite(n) && n < 0 ? 'Chain Length cannot be negative' : null;
	}
	return null;
}
