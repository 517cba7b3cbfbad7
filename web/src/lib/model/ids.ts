// Random version 4 identifiers for shows, plan objects, views and presets.
import { v4 as uuidv4 } from 'uuid';

/** Lower-case 8-4-4-4-12 text from the cryptographic source; the uuid package where the web view has no generator. */
export function newUuid(): string {
	const c = globalThis.crypto;
	if (c && typeof c.randomUUID === 'function') return c.randomUUID();
	return uuidv4();
}
