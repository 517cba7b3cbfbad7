// The shell's file-system plugin. Paths are absolute unless `baseDir` names
// the folder they are relative to. Each wrapper documents its command and
// argument object; `options` is always sent, as an object whose keys are optional.
import { convertFileSrc, invoke } from './core';

/** Base folders a relative path can be taken from (`options.baseDir`). */
export enum BaseDirectory {
	Audio = 1,
	Cache = 2,
	Config = 3,
	Data = 4,
	LocalData = 5,
	Document = 6,
	Download = 7,
	Picture = 8,
	Public = 9,
	Video = 10,
	Resource = 11,
	Temp = 12,
	AppConfig = 13,
	AppData = 14,
	AppLocalData = 15,
	AppCache = 16,
	AppLog = 17,
	Desktop = 18,
	Executable = 19,
	Font = 20,
	Home = 21,
	Runtime = 22,
	Template = 23
}

export interface BaseOptions {
	baseDir?: BaseDirectory;
}

export interface WriteFileOptions extends BaseOptions {
	append?: boolean;
	create?: boolean;
	createNew?: boolean;
}

export interface MkdirOptions extends BaseOptions {
	recursive?: boolean;
}

export interface RemoveOptions extends BaseOptions {
	recursive?: boolean;
}

export interface DirEntry {
	name: string;
	isDirectory: boolean;
	isFile: boolean;
	isSymlink: boolean;
}

export interface FileInfo {
	isFile: boolean;
	isDirectory: boolean;
	isSymlink: boolean;
	/** Bytes. */
	size: number;
	/** Milliseconds since the epoch, or null when the system does not tell. */
	mtime: number | null;
	atime: number | null;
	birthtime: number | null;
	readonly: boolean;
}

function bodyHeaders(path: string, options: object): { headers: Record<string, string> } {
	return { headers: { path: encodeURIComponent(path), options: JSON.stringify(options) } };
}

/**
 * "plugin:fs|write_file": the bytes are the request body; the headers carry
 * `path` (percent-encoded, as encodeURIComponent gives it) and `options`
 * (WriteFileOptions as JSON text). Creates or truncates the file.
 */
export async function writeFile(path: string, data: Uint8Array, options: WriteFileOptions = {}): Promise<void> {
	await invoke<unknown>('plugin:fs|write_file', data, bodyHeaders(path, options));
}

/**
 * "plugin:fs|write_text_file": as write_file, with the text's UTF-8 bytes as the body.
 */
export async function writeTextFile(path: string, text: string, options: WriteFileOptions = {}): Promise<void> {
	await invoke<unknown>('plugin:fs|write_text_file', new TextEncoder().encode(text), bodyHeaders(path, options));
}

/**
 * "plugin:fs|read_text_file" {path, options: BaseOptions}
 * The native side may answer the text as a JSON string or the file's bytes
 * (an array of byte values or an ArrayBuffer); bytes are decoded as UTF-8.
 */
export async function readTextFile(path: string, options: BaseOptions = {}): Promise<string> {
	const answer = await invoke<unknown>('plugin:fs|read_text_file', { path, options });
	if (typeof answer === 'string') return answer;
	if (answer instanceof ArrayBuffer || answer instanceof Uint8Array) return new TextDecoder().decode(answer);
	if (Array.isArray(answer)) return new TextDecoder().decode(Uint8Array.from(answer as number[]));
	throw new Error('Unexpected answer to read_text_file');
}

/**
 * A text file as `readTextFile` reads it, streamed to the page through the asset protocol (same scope):
 * read_text_file's answer reaches the page as script source, in pieces a main-loop turn apart, which
 * took seconds for a show file of a few MB. Any other answer (outside the scope, missing, not UTF-8)
 * goes to read_text_file, whose error is the one to report.
 */
export async function readTextFileStreamed(path: string): Promise<string> {
	try {
		const response = await fetch(convertFileSrc(path), { cache: 'no-store' });
		if (response.ok) {
			// Strict, and the byte-order mark kept, as the native reader takes the file.
			return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(await response.arrayBuffer());
		}
	} catch {
		// read_text_file says what is wrong.
	}
	return readTextFile(path);
}

/** "plugin:fs|exists" {path, options: BaseOptions} → boolean */
export async function exists(path: string, options: BaseOptions = {}): Promise<boolean> {
	return (await invoke<boolean>('plugin:fs|exists', { path, options })) === true;
}

/** "plugin:fs|mkdir" {path, options: MkdirOptions} → null */
export async function mkdir(path: string, options: MkdirOptions = {}): Promise<void> {
	await invoke<unknown>('plugin:fs|mkdir', { path, options });
}

/** "plugin:fs|remove" {path, options: RemoveOptions} → null */
export async function remove(path: string, options: RemoveOptions = {}): Promise<void> {
	await invoke<unknown>('plugin:fs|remove', { path, options });
}

/** "plugin:fs|read_dir" {path, options: BaseOptions} → DirEntry[] in the system's order */
export function readDir(path: string, options: BaseOptions = {}): Promise<DirEntry[]> {
	return invoke<DirEntry[]>('plugin:fs|read_dir', { path, options });
}

/** "plugin:fs|stat" {path, options: BaseOptions} → FileInfo (symbolic links followed) */
export function stat(path: string, options: BaseOptions = {}): Promise<FileInfo> {
	return invoke<FileInfo>('plugin:fs|stat', { path, options });
}

/** "plugin:fs|rename" {oldPath, newPath, options}: replaces a file already at the new path. */
export async function rename(oldPath: string, newPath: string, options: BaseOptions = {}): Promise<void> {
	await invoke<unknown>('plugin:fs|rename', { oldPath, newPath, options });
}
