// The data folder's files that are read, changed and written back (the shows index, the fixture and
// scene libraries, the settings files), as two windows on one data folder share them. A write names
// the text its change was based on; the native side replaces the file only while it still holds that
// text, under the folder's lock, and otherwise refuses with STALE_WRITE: the change is then made again
// on a fresh read. Nothing is ever held between two calls, so a window that goes away blocks no other.
import { localData } from '$lib/bridge';
import { errorText } from '$lib/common/errors';

/** What a write is based on: the SHA-256 (hex) of the text the read answered, "" when it found no file. */
export async function basisOf(text: string | null): Promise<string> {
	if (text === null) return '';
	const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
	return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Whether a write's failure (an error text or a rejection) says that another window wrote first. */
export function isStaleWrite(error: unknown): boolean {
	return errorText(error, '').endsWith(localData.STALE_WRITE);
}

/** How often a change is made again before the failure is told: each refusal means another write landed. */
const ATTEMPTS = 50;

/**
 * Runs `attempt` (read, change, write based on that read) again for as long as its write is refused as
 * stale, with a short random pause that grows, so that windows saving together take turns.
 */
export async function untilWritten<T>(attempt: () => Promise<T>, stale: (result: T) => boolean): Promise<T> {
	for (let round = 1; ; round++) {
		const result = await attempt();
		if (!stale(result) || round >= ATTEMPTS) return result;
		await new Promise((resolve) => setTimeout(resolve, Math.random() * 5 * Math.min(round, 10)));
	}
}
