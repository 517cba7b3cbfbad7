// The shell's opener plugin: hands a URL or a path to the desktop's default handler.
import { invoke } from './core';

/** "plugin:opener|open_url" {url, with?} — `with` names a program; absent means the default handler. */
export async function openUrl(url: string, openWith?: string): Promise<void> {
	await invoke<unknown>('plugin:opener|open_url', { url, with: openWith });
}

/** "plugin:opener|open_path" {path, with?} */
export async function openPath(path: string, openWith?: string): Promise<void> {
	await invoke<unknown>('plugin:opener|open_path', { path, with: openWith });
}
