// The part of a file name that the application makes from a show's name (exports, saves, autosaves). A
// name is the user's or another program's text: it may hold control characters, which the native side
// refuses in a path (a NUL) or which make a name nobody can type, and be of any length, while a file
// name holds at most 255 bytes.

/** Most UTF-8 bytes taken from a name; what the callers add to it (a date, an extension, ".part") stays well inside 255. */
export const MAX_NAME_PART_BYTES = 150;

// Line breaks and tabs separate words: they become blanks, which each caller turns into its own separator.
const BREAKS = /[\t\n\v\f\r\u0085\u2028\u2029]/g;
// The other controls, invisible format characters (direction marks and overrides) and unpaired surrogates.
const INVISIBLE =
	/[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\ufeff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const encoder = new TextEncoder();

/** The longest start of `text` that is at most `maxBytes` long in UTF-8, never cutting a character. */
export function cutToBytes(text: string, maxBytes = MAX_NAME_PART_BYTES): string {
	if (text.length * 3 <= maxBytes || encoder.encode(text).length <= maxBytes) return text;
	let bytes = 0;
	let end = 0;
	for (const ch of text) {
		const size = encoder.encode(ch).length;
		if (bytes + size > maxBytes) break;
		bytes += size;
		end += ch.length;
	}
	return text.slice(0, end);
}

/** `name` with its breaks as blanks and its other control and invisible characters left out. */
export function visibleName(name: string): string {
	return name.replace(BREAKS, ' ').replace(INVISIBLE, '');
}

/**
 * The stem of a proposed save or export file: blanks as "_", only ASCII letters, digits, "_" and "-", in
 * lower case, bounded; "show" for a name without any of those.
 */
export function asciiFileStem(name: string | undefined): string {
	const stem = (name ?? '')
		.replace(/\s+/g, '_')
		.replace(/[^A-Za-z0-9_-]/g, '')
		.toLowerCase()
		.slice(0, MAX_NAME_PART_BYTES);
	return stem || 'show';
}
