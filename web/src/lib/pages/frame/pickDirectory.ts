import { localData } from '$lib/bridge';

/** Asks the native side for a folder: its path, or null when cancelled or failed (a failure only reaches the console). */
export async function pickDirectory(): Promise<string | null> {
	try {
		return (await localData.selectDirectory()) || null;
	} catch (error) {
		console.error('Error selecting directory:', error);
		return null;
	}
}
