/**
 * The text of a failure: an Error's message, or the text a native command
 * rejected with (commands reject with plain strings); else the fallback.
 */
export function errorText(error: unknown, fallback: string): string {
	if (error instanceof Error && error.message) return error.message;
	if (typeof error === 'string' && error) return error;
	return fallback;
}
