import { localData } from '$lib/bridge';

/** Opens an address in the system's browser; a failure only reaches the console. */
export async function openExternalUrl(url: string): Promise<void> {
	try {
		await localData.openExternalUrl(url);
	} catch (error) {
		console.error('Failed to open external link:', error);
	}
}
