// Native commands and plugin operations the pages use, answered against real
// files in a temporary folder with the answers and error texts of the native
// side. Dialogs answer from queues the test fills.
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import * as nodeFs from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { FakeNative, installFakeNative } from './fakeNative';

function osError(error: unknown): string {
	const e = error as NodeJS.ErrnoException;
	const texts: Record<string, string> = {
		ENOENT: 'No such file or directory (os error 2)',
		EISDIR: 'Is a directory (os error 21)',
		ENOTDIR: 'Not a directory (os error 20)',
		EACCES: 'Permission denied (os error 13)'
	};
	return (e.code && texts[e.code]) || e.message;
}

async function readUtf8(path: string): Promise<string> {
	const bytes = await nodeFs.readFile(path);
	return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/**
 * The native side's check of a write's basis: the SHA-256 of the text the read answered ("" for no file;
 * a missing shows index reads as `missingText`). Null when the write may go ahead, else the stale text.
 */
async function staleAgainst(path: string, basis: unknown, missingText?: string): Promise<string | null> {
	if (typeof basis !== 'string') return null;
	const hash = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');
	let current: string | null = null;
	try {
		current = await readUtf8(path);
	} catch (error) {
		if ((error as NodeJS.ErrnoException).code !== 'ENOENT') throw error;
	}
	const same =
		current === null
			? basis === '' || (missingText !== undefined && basis === hash(missingText))
			: basis !== '' && basis === hash(current);
	return same ? null : 'the file changed since it was read';
}

export interface DiskNative {
	fake: FakeNative;
	root: string;
	/** Answers for the next open dialogs (a path, or null for a cancelled one). */
	openAnswers: (string | null)[];
	/** Answers for the next confirmation dialogs. */
	confirmAnswers: boolean[];
	/** Answers for the next save dialogs (a path, or null for a cancelled one). */
	saveAnswers: (string | null)[];
	cleanup(): void;
}

export function installDiskNative(): DiskNative {
	const root = mkdtempSync(join(tmpdir(), 'quarvine-web-'));
	const fake = installFakeNative();
	const state: DiskNative = {
		fake,
		root,
		openAnswers: [],
		confirmAnswers: [],
		saveAnswers: [],
		cleanup: () => rmSync(root, { recursive: true, force: true })
	};
	const text = (a: Record<string, unknown>, key: string) => a[key] as string;
	// The base folders a relative path can be taken from: Home and AppData live in the temporary folder.
	const based = (path: string, options: unknown) => {
		const baseDir = (options as { baseDir?: number } | undefined)?.baseDir;
		if (baseDir === 21) return join(root, 'home', path);
		if (baseDir === 14) return join(root, 'appdata', path);
		return path;
	};
	const writeBody = async (
		a: Record<string, unknown>,
		call: { body?: Uint8Array; headers?: Record<string, string> }
	) => {
		const path = based(decodeURIComponent(call.headers?.path ?? ''), JSON.parse(call.headers?.options ?? '{}'));
		try {
			await nodeFs.writeFile(path, call.body ?? new Uint8Array());
		} catch (error) {
			throw `failed to open file ${path}: ${osError(error)}`;
		}
		return null;
	};

	fake
		.on('read_show_index', async (a) => {
			try {
				return await readUtf8(text(a, 'indexPath'));
			} catch (error) {
				if ((error as NodeJS.ErrnoException).code === 'ENOENT' || (error as NodeJS.ErrnoException).code === 'ENOTDIR')
					return '{"shows":[],"lastUpdate":0}';
				throw `Failed to read show index: ${osError(error)}`;
			}
		})
		.on('write_show_index', async (a) => {
			const path = text(a, 'indexPath');
			try {
				await nodeFs.mkdir(dirname(path), { recursive: true });
			} catch (error) {
				throw `Failed to create directory: ${osError(error)}`;
			}
			try {
				const stale = await staleAgainst(path, a.basis, '{"shows":[],"lastUpdate":0}');
				if (stale) throw stale;
				await nodeFs.writeFile(path, text(a, 'content'));
			} catch (error) {
				throw `Failed to write show index: ${typeof error === 'string' ? error : osError(error)}`;
			}
			return null;
		})
		.on('check_file_exists', async (a) => {
			try {
				await nodeFs.stat(text(a, 'path'));
				return { exists: true };
			} catch {
				return { exists: false };
			}
		})
		.on('read_user_library', async (a) => {
			try {
				return { content: await readUtf8(text(a, 'path')), success: true };
			} catch (error) {
				if ((error as NodeJS.ErrnoException).code === 'ENOENT') return { content: null, success: true };
				return { error: `Failed to read library: ${osError(error)}`, success: false };
			}
		})
		.on('write_user_library', async (a) => {
			const path = text(a, 'path');
			try {
				await nodeFs.mkdir(dirname(path), { recursive: true });
			} catch (error) {
				return { error: `Failed to create directory: ${osError(error)}`, success: false };
			}
			try {
				const stale = await staleAgainst(path, a.basis);
				if (stale) return { error: `Failed to write library: ${stale}`, success: false };
				await nodeFs.writeFile(path, text(a, 'content'));
			} catch (error) {
				return { error: `Failed to write library: ${osError(error)}`, success: false };
			}
			return { success: true };
		})
		.on('plugin:fs|remove', async (a) => {
			try {
				await nodeFs.rm(text(a, 'path'));
			} catch (error) {
				throw `failed to remove path: ${osError(error)}`;
			}
			return null;
		})
		.on('plugin:fs|read_dir', async (a) => {
			try {
				const entries = await nodeFs.readdir(text(a, 'path'), { withFileTypes: true });
				return entries.map((e) => ({
					name: e.name,
					isDirectory: e.isDirectory(),
					isFile: e.isFile(),
					isSymlink: e.isSymbolicLink()
				}));
			} catch (error) {
				throw `failed to read directory at path: ${text(a, 'path')} with error: ${osError(error)}`;
			}
		})
		.on('plugin:fs|stat', async (a) => {
			const s = await nodeFs.stat(text(a, 'path'));
			return {
				isFile: s.isFile(),
				isDirectory: s.isDirectory(),
				isSymlink: false,
				size: s.size,
				mtime: s.mtimeMs,
				atime: s.atimeMs,
				birthtime: s.birthtimeMs,
				readonly: false
			};
		})
		.on('plugin:fs|write_file', writeBody)
		.on('plugin:fs|write_text_file', writeBody)
		.on('plugin:fs|read_text_file', async (a) => {
			const path = based(text(a, 'path'), a.options);
			try {
				return await readUtf8(path);
			} catch (error) {
				throw `failed to read file ${path}: ${osError(error)}`;
			}
		})
		.on('plugin:fs|exists', async (a) => {
			try {
				await nodeFs.stat(based(text(a, 'path'), a.options));
				return true;
			} catch {
				return false;
			}
		})
		.on('plugin:fs|mkdir', async (a) => {
			const path = based(text(a, 'path'), a.options);
			try {
				await nodeFs.mkdir(path, { recursive: (a.options as { recursive?: boolean })?.recursive === true });
			} catch (error) {
				throw `failed to create directory ${path}: ${osError(error)}`;
			}
			return null;
		})
		.on('plugin:dialog|save', () => {
			if (state.saveAnswers.length === 0) throw new Error('no save-dialog answer queued');
			return state.saveAnswers.shift();
		})
		.on('plugin:path|join', (a) => join(...(a.paths as string[])))
		.on('plugin:dialog|open', () => {
			if (state.openAnswers.length === 0) throw new Error('no open-dialog answer queued');
			return state.openAnswers.shift();
		})
		.on('plugin:dialog|confirm', () => {
			if (state.confirmAnswers.length === 0) throw new Error('no confirmation answer queued');
			return state.confirmAnswers.shift();
		});
	return state;
}

export async function readJson(path: string): Promise<unknown> {
	return JSON.parse(await nodeFs.readFile(path, 'utf8'));
}
