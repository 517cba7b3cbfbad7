// How the web side's operations answer, and how a failure becomes a text.

/**
 * The answer of every operation of the web side that can fail; none of them
 * throws. A failure carries the text to show where one is known: the native
 * side's own text when the failure came from there.
 */
export type Outcome<T extends object = object> = ({ success: true; error?: undefined } & T) | Failure;

export interface Failure {
	success: false;
	error?: string;
}

/**
 * The text of a failure: an Error's message, or the text a native command
 * rejected with (commands reject with plain strings); else the fallback.
 */
export function errorText(error: unknown, fallback: string): string {
	if (error instanceof Error && error.message) return error.message;
	if (typeof error === 'string' && error) return error;
	return fallback;
}

/** A failure record for a caught error, keeping its text. */
export function failure(error: unknown, fallback: string): Failure & { error: string } {
	return { success: false, error: errorText(error, fallback) };
}

/** What failed, and why when the reason is known: "Error saving changes: Failed to write show index: …". */
export function failureText(action: string, reason: string | undefined): string {
	return reason ? `${action}: ${reason}` : action;
}
