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
