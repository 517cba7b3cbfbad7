// The rule every name typed in the editor passes: a name goes into MVR files and onto printed plots, so
// markup characters, invisible control characters and very long texts are refused with a reason.

export const MAX_NAME_LENGTH = 120;

export type NameRejection = 'empty' | 'markup' | 'control' | 'too-long';

// U+0000 to U+001F and U+007F: tab and line breaks included.
const CONTROL = /[\u0000-\u001f\u007f]/;

/** The first rule the text breaks, or null; an empty text breaks one only when a name is required. */
export function validateObjectName(
	text: string | null | undefined,
	{ required = false }: { required?: boolean } = {}
): NameRejection | null {
	const value = text ?? '';
	if (required && value.trim() === '') return 'empty';
	if (value.includes('<') || value.includes('>')) return 'markup';
	if (CONTROL.test(value)) return 'control';
	// Counted in UTF-16 code units, as the text's own length: an emoji counts two.
	if (value.length > MAX_NAME_LENGTH) return 'too-long';
	return null;
}

export function nameRejectionMessage(kind: NameRejection): string {
	switch (kind) {
		case 'empty':
			return 'Name is required.';
		case 'markup':
			return 'Angle brackets < and > are not allowed — they break the MVR file on export.';
		case 'control':
			return 'Remove the invisible control characters (pasted from another application).';
		case 'too-long':
			return `Keep it under ${MAX_NAME_LENGTH} characters so it stays readable on the plot.`;
	}
}
