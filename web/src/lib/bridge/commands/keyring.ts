// The share-service password in the desktop's credential store (native
// keyring area). Both reject with the store's error text, which never holds
// the password.
import { invoke } from '../core';

/** The saved password; an empty text when none is saved. */
export function readSharePassword(): Promise<string> {
	return invoke<string>('read_share_password');
}

/** Saves the password in place of any earlier one; an empty text removes it. */
export async function writeSharePassword(password: string): Promise<void> {
	await invoke<null>('write_share_password', { password });
}
