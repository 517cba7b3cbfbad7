// The local-data commands: shows index, library indexes, settings files, file
// existence, external links, the folder picker, the mesh cache and copies of
// 3D model files. Paths are absolute texts the page builds with "/".
import { nativeCommand } from './registry';

/** Answer of the library and settings reads (a JSON map: keys in sorted order). */
export type TextReadResult =
	/** `content` is null when the file is missing. */
	{ content: string | null; success: true } | { error: string; success: false };

/** Answer of the library and settings writes. */
export type TextWriteResult = { success: true } | { error: string; success: false };

export interface FileExistsResult {
	exists: boolean;
}

/** A cached mesh: `data` holds the bytes stored after the 24-byte header. */
export type MeshReadResult = { hit: true; data: number[] } | { hit: false };

export type MeshWriteResult = { success: true } | { success: false; error: string };

/** `relative_path` (spelled so on the wire) is the new file's name in "3d files"; "" on failure. */
export type AssetCopyResult =
	{ success: true; relative_path: string } | { success: false; relative_path: string; error: string };

const greetCall = nativeCommand<{ name: string }, string>('greet');
/** "greet" {name} → one sentence that embeds the name. Part of the interface; the page does not call it. */
export function greet(name: string): Promise<string> {
	return greetCall({ name });
}

const readShowIndexCall = nativeCommand<{ indexPath: string }, string>('read_show_index');
/**
 * "read_show_index" {indexPath} → the file's text; `{"shows":[],"lastUpdate":0}`
 * when it is missing. Rejects with "Failed to read show index: {}".
 */
export function readShowIndex(indexPath: string): Promise<string> {
	return readShowIndexCall({ indexPath });
}

/**
 * The end of a write's error when the file no longer holds the text the write was based on: another
 * window wrote it in between, so the change is made again on a fresh read (model/sharedFiles.ts).
 */
export const STALE_WRITE = 'the file changed since it was read';

const writeShowIndexCall = nativeCommand<{ indexPath: string; content: string; basis?: string }, null>(
	'write_show_index'
);
/**
 * "write_show_index" {indexPath, content, basis?}: replaces the file (temporary file, flush, rename)
 * under its folder's lock, creating the folders. With `basis` (the SHA-256 of the text the read
 * answered) only while the file still holds that text. Rejects with "Failed to create directory: {}"
 * or "Failed to write show index: {}" (ending in STALE_WRITE when the file changed).
 */
export async function writeShowIndex(indexPath: string, content: string, basis?: string): Promise<void> {
	await writeShowIndexCall(basis === undefined ? { indexPath, content } : { indexPath, content, basis });
}

const checkFileExistsCall = nativeCommand<{ path: string }, FileExistsResult>('check_file_exists');
/**
 * "check_file_exists" {path} → {exists}: true for any entry, file or folder. Rejects with
 * "forbidden path: {}" for a path outside the data folder and what the user picked this run.
 */
export function checkFileExists(path: string): Promise<FileExistsResult> {
	return checkFileExistsCall({ path });
}

const openExternalUrlCall = nativeCommand<{ url: string }, null>('open_external_url');
/** "open_external_url" {url}: hands the address to the desktop's handler. Rejects with "Failed to open URL: {}". */
export async function openExternalUrl(url: string): Promise<void> {
	await openExternalUrlCall({ url });
}

const readUserLibraryCall = nativeCommand<{ path: string }, TextReadResult>('read_user_library');
/** "read_user_library" {path} → TextReadResult ("Failed to read library: {}"); never rejects. */
export function readUserLibrary(path: string): Promise<TextReadResult> {
	return readUserLibraryCall({ path });
}

const writeUserLibraryCall = nativeCommand<{ path: string; content: string; basis?: string }, TextWriteResult>(
	'write_user_library'
);
/**
 * "write_user_library" {path, content, basis?} → TextWriteResult ("Failed to create directory: {}",
 * "Failed to write library: {}"); never rejects. `basis` as for writeShowIndex ("" when the read
 * found no file).
 */
export function writeUserLibrary(path: string, content: string, basis?: string): Promise<TextWriteResult> {
	return writeUserLibraryCall(basis === undefined ? { path, content } : { path, content, basis });
}

const readSettingsFileCall = nativeCommand<{ path: string }, TextReadResult>('read_settings_file');
/** "read_settings_file" {path}: only a ".json" file directly in "QUARVINE_data/settings"; never rejects. */
export function readSettingsFile(path: string): Promise<TextReadResult> {
	return readSettingsFileCall({ path });
}

const writeSettingsFileCall = nativeCommand<{ path: string; content: string; basis?: string }, TextWriteResult>(
	'write_settings_file'
);
/**
 * "write_settings_file" {path, content, basis?}: through a temporary file and a rename, under the
 * folder's lock; `basis` as for writeUserLibrary; never rejects.
 */
export function writeSettingsFile(path: string, content: string, basis?: string): Promise<TextWriteResult> {
	return writeSettingsFileCall(basis === undefined ? { path, content } : { path, content, basis });
}

const readCachedMeshCall = nativeCommand<{ dataDir: string; sourcePath: string; cacheKey: string }, MeshReadResult>(
	'read_cached_mesh'
);
/** "read_cached_mesh" {dataDir, sourcePath, cacheKey}: a hit only while the source keeps its time and size. */
export function readCachedMesh(dataDir: string, sourcePath: string, cacheKey: string): Promise<MeshReadResult> {
	return readCachedMeshCall({ dataDir, sourcePath, cacheKey });
}

const writeCachedMeshCall = nativeCommand<
	{ dataDir: string; sourcePath: string; cacheKey: string; data: number[] },
	MeshWriteResult
>('write_cached_mesh');
/**
 * "write_cached_mesh" {dataDir, sourcePath, cacheKey, data}: `data` travels as
 * an array of byte values (a typed array would reach JSON as an object).
 */
export function writeCachedMesh(
	dataDir: string,
	sourcePath: string,
	cacheKey: string,
	data: Uint8Array | readonly number[]
): Promise<MeshWriteResult> {
	return writeCachedMeshCall({ dataDir, sourcePath, cacheKey, data: Array.from(data) });
}

const copy3dAssetCall = nativeCommand<{ sourcePath: string; dataDir: string }, AssetCopyResult>('copy_3d_asset');
/** "copy_3d_asset" {sourcePath, dataDir}: copies the file into "3d files" under a name stamped with the time. */
export function copy3dAsset(sourcePath: string, dataDir: string): Promise<AssetCopyResult> {
	return copy3dAssetCall({ sourcePath, dataDir });
}

const selectDirectoryCall = nativeCommand<Record<string, never>, string | null>('select_directory');
/**
 * "select_directory" (no arguments) → the chosen folder's path, or null when
 * cancelled. Rejects with "Error waiting for dialog result".
 */
export function selectDirectory(): Promise<string | null> {
	return selectDirectoryCall({});
}
