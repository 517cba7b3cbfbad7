// Model files coming into the data folder's "3d files" folder: one the user picks for the Library
// drawer, and a fresh folder for the model files of each MVR import.
import { dialog, fs, localData } from '$lib/bridge';
import { getDataDirectory } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';
import { mvrModelsFolderName } from '../assetPaths';
import { formatOfPath, MODEL_FORMATS } from './loaders';

/** Asks for a model file and copies it into "3d files"; null when the dialog is cancelled. */
export async function importModelAsset(): Promise<{ relativePath: string; format: string } | null> {
	const dataDir = getDataDirectory();
	if (!dataDir) throw new Error('Data directory not configured — open Settings first.');
	const chosen = await dialog.open({
		multiple: false,
		directory: false,
		filters: [{ name: '3D Models', extensions: MODEL_FORMATS.flatMap(([, e]) => e) }]
	});
	if (typeof chosen !== 'string' || chosen === '') return null;
	const format = formatOfPath(chosen);
	if (!format) throw new Error(`Unsupported file extension: ${chosen}`);
	let result: Awaited<ReturnType<typeof localData.copy3dAsset>>;
	try {
		result = await localData.copy3dAsset(chosen, dataDir);
	} catch (error) {
		throw new Error(errorText(error, 'Asset copy failed'));
	}
	if (!result.success) throw new Error(result.error || 'Asset copy failed');
	return { relativePath: result.relative_path, format };
}

/**
 * A folder of its own below "3d files" for the model files of one MVR import, as its "3d files"-relative
 * name. A name already there (an earlier import's, or a glTF copy's folder) moves the time on, so an
 * import never writes over another's files.
 */
export async function newMvrModelsFolder(files3dDir: string, mvrPath: string): Promise<string> {
	const start = Date.now();
	for (let ms = start; ms < start + 1000; ms++) {
		const name = mvrModelsFolderName(mvrPath, ms);
		if (!(await fs.exists(`${files3dDir}/${name}`))) return name;
	}
	throw new Error(`No free folder for the model files in ${files3dDir}`);
}
