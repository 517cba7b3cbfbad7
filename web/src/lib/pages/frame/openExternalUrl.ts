import { invoke } from '$lib/bridge';

/** Opens an address in the system's browser; a failure only reaches the console. */
export async function openExternalUrl(url: string): Promise<void> {
	try {
		await invoke<null>('open_external_url', { url });
	} catch (error) {
		console.error('Failed to open external link:', error);
	}
}
