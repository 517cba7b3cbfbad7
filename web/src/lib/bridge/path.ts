// The shell's path plugin.
import { invoke } from './core';

/** "plugin:path|join" {paths: string[]} → the joined path, with the platform's separator */
export function join(...paths: string[]): Promise<string> {
	return invoke<string>('plugin:path|join', { paths });
}
