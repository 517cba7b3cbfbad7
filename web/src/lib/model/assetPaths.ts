// Where the model files a show refers to live: the data folder's "3d files" folder. Paths come from
// show files, which are outside input, so a path that would lead out of that folder is refused.
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';

/** The path inside "3d files" in forward slashes, or null when it is absolute or climbs out. */
export function containedModelPath(relativePath: unknown): string | null {
	if (typeof relativePath !== 'string') return null;
	const text = relativePath.replace(/\\/g, '/');
	if (text === '' || text.startsWith('/') || /^[A-Za-z]:/.test(text) || text.includes('\0')) return null;
	const parts = text.split('/').filter((p) => p !== '' && p !== '.');
	if (parts.length === 0 || parts.some((p) => p === '..')) return null;
	return parts.join('/');
}

/** The file path of a model file named by a show; fails with a message. */
export function resolveAssetPath(relativePath: string): string {
	const root = getDataDirectory();
	if (!root) throw new Error('Data directory not configured');
	const inside = containedModelPath(relativePath);
	if (inside === null) throw new Error(`Model path outside the 3d files folder: ${relativePath}`);
	return `${buildDataPaths(root).files3d}/${inside}`;
}

/**
 * The folder below "3d files" that takes one MVR import's model files: the file's stem and the time in
 * milliseconds, as `copy_3d_asset` names its copies, so two imports never share a model file of one
 * name. The stem is cut short and holds no separator or control character: the name is one folder.
 */
export function mvrModelsFolderName(mvrPath: string, ms: number): string {
	const last =
		mvrPath
			.split(/[/\\]/)
			.filter((p) => p !== '')
			.pop() ?? '';
	const stem = last.replace(/\.mvr$/i, '').replace(/[\u0000-\u001f\u007f]/g, '');
	const short = [...stem].slice(0, 48).join('').trim();
	return `${short || 'mvr'}_${Math.max(0, Math.floor(ms))}`;
}

/**
 * The "3d files"-relative path of a model file an MVR names, inside its import's folder: the name's last
 * component, as the native import writes it (empty and "." components skipped). Null when the name has
 * none (empty, ending in "..", or holding a NUL): archive names are outside input.
 */
export function mvrModelPath(folder: string, fileName: string): string | null {
	if (fileName.includes('\0')) return null;
	const last = fileName
		.split(/[/\\]/)
		.filter((p) => p !== '' && p !== '.')
		.pop();
	if (!last || last === '..') return null;
	return `${folder}/${last}`;
}
