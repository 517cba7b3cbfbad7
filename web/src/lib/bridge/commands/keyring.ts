// The share-service password in the desktop's credential store (the Secret
// Service). Both reject with the store's error text, which never holds the
// password; there is no other place the password is kept.
import { nativeCommand } from './registry';

const readSharePasswordCall = nativeCommand<Record<string, never>, string>('read_share_password');
/** "read_share_password" (no arguments): the saved password; an empty text when none is saved. */
export function readSharePassword(): Promise<string> {
	return readSharePasswordCall({});
}

const writeSharePasswordCall = nativeCommand<{ password: string }, null>('write_share_password');
/** "write_share_password" {password}: replaces any saved password; an empty text removes it. */
export async function writeSharePassword(password: string): Promise<void> {
	await writeSharePasswordCall({ password });
}
