// What the page's sections share: the text of a failure, and the data folder's paths as now set.
import { buildDataPaths, getDataDirectory, type DataPaths } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';

export const errorMessage = (error: unknown) => errorText(error, 'Unknown error');

/** The data folder's paths, or null while no data folder is set. */
export function currentDataPaths(): DataPaths | null {
	const root = getDataDirectory();
	return root ? buildDataPaths(root) : null;
}
