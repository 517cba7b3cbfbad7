// The data folder's store of reusable plan pieces that outlive any one show: truss, scene-object, camera,
// layer and table-setup templates, in one JSON file read and written whole. Nothing is kept in memory:
// every operation reads the file anew.
import { localData } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';
import { basisOf, isStaleWrite, untilWritten } from './sharedFiles';

export const SCENE_LIBRARY_FILE = 'scene-library-index.json';

/** A truss's user data as a JSON deep copy (it carries the truss's `quarvine` settings record). */
export interface TrussTemplate {
	name: string;
	userData: Record<string, unknown>;
}

export interface SceneObjectTemplate {
	name: string;
	materialColor?: string;
	geometries?: unknown[];
	geometry?: unknown;
}

export interface CameraTemplatePreset {
	name: string;
	position: { x: number; y: number; z: number };
	target: { x: number; y: number; z: number };
	zoom: number;
	projection: string;
	renderMode: string;
}

export interface CameraTemplate {
	name: string;
	cameras: CameraTemplatePreset[];
}

export interface LayerTemplate {
	name: string;
	layers: { name: string; color: string; locked: boolean }[];
}

/** A table setup without `id` and without its layer and class filters. */
export interface TableSetupTemplate {
	name: string;
	visibleColumnIds: string[];
	sort: { columnId: string; direction: string }[];
	filters?: { typeIn?: string[]; advanced?: { columnId: string; op: string; value: unknown }[] };
	aggregates?: { columns?: { columnId: string; fn: string }[]; groupByColumnId?: string };
}

export interface SceneLibrary {
	trusses: TrussTemplate[];
	sceneObjects: SceneObjectTemplate[];
	cameraTemplates: CameraTemplate[];
	layerTemplates: LayerTemplate[];
	tableSetupTemplates: TableSetupTemplate[];
	lastUpdate: number;
}

/** One row of a template list; the panels use the template's place in the stored list as its id (names can repeat). */
export interface TemplatePickerItem {
	id: string;
	name: string;
	sublabel?: string;
}

export type SceneLibraryWriteResult = { success: true; error?: undefined } | { success: false; error: string };

type ListKey = Exclude<keyof SceneLibrary, 'lastUpdate'>;
const LIST_KEYS: readonly ListKey[] = [
	'trusses',
	'sceneObjects',
	'cameraTemplates',
	'layerTemplates',
	'tableSetupTemplates'
];

export function emptySceneLibrary(): SceneLibrary {
	return {
		trusses: [],
		sceneObjects: [],
		cameraTemplates: [],
		layerTemplates: [],
		tableSetupTemplates: [],
		lastUpdate: 0
	};
}

/** The file's path, or null when no data directory is configured. */
export function sceneLibraryPath(): string | null {
	const root = getDataDirectory();
	return root ? `${buildDataPaths(root).sceneLibrary}/${SCENE_LIBRARY_FILE}` : null;
}

interface LibraryRead {
	library: SceneLibrary;
	/** Why the file that stands there could not be taken whole as a library: it must then not be overwritten. */
	unreadable?: string;
	/** What a write of a change to this read is based on (sharedFiles.ts). */
	basis?: string;
}

const isTemplate = (e: unknown) =>
	e !== null && typeof e === 'object' && typeof (e as { name?: unknown }).name === 'string';

/**
 * Only the six keys are kept, in their order; a missing list reads as empty. A list that is not a list
 * of named templates is read for what it holds, and named as what must keep the file from being written.
 */
function fromParsed(parsed: unknown): LibraryRead | null {
	if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
	const record = parsed as Record<string, unknown>;
	const library = emptySceneLibrary();
	const malformed: string[] = [];
	for (const key of LIST_KEYS) {
		const list = record[key];
		if (list === undefined) continue;
		if (!Array.isArray(list)) {
			malformed.push(key);
			continue;
		}
		(library[key] as unknown[]) = list.filter(isTemplate);
		if (library[key].length < list.length) malformed.push(key);
	}
	const last = record.lastUpdate;
	library.lastUpdate = typeof last === 'number' && Number.isFinite(last) ? last : 0;
	return malformed.length === 0
		? { library }
		: { library, unreadable: `${malformed.join(', ')}: not a list of named templates` };
}

async function readLibrary(): Promise<LibraryRead> {
	const path = sceneLibraryPath();
	if (!path) return { library: emptySceneLibrary() };
	try {
		const result = await localData.readUserLibrary(path);
		if (!result?.success) {
			console.error('Failed to load scene library:', result?.error);
			return { library: emptySceneLibrary(), unreadable: result?.error || 'the file cannot be read' };
		}
		if (!result.content) return { library: emptySceneLibrary(), basis: await basisOf(result.content) };
		const read = fromParsed(JSON.parse(result.content));
		if (!read) {
			console.error('Failed to load scene library:', 'not a scene library');
			return { library: emptySceneLibrary(), unreadable: 'the file does not hold a scene library' };
		}
		if (read.unreadable) console.error('Failed to load scene library:', read.unreadable);
		return { ...read, basis: await basisOf(result.content) };
	} catch (error) {
		console.error('Failed to load scene library:', error);
		return { library: emptySceneLibrary(), unreadable: errorText(error, 'Unknown error') };
	}
}

/** The whole library; the empty one when there is no path, no file or no readable library in it. */
export async function loadSceneLibrary(): Promise<SceneLibrary> {
	return (await readLibrary()).library;
}

// Every read-modify-write runs after the one before it has written: two templates saved at once would
// otherwise each write a copy without the other's.
let libraryTail: Promise<unknown> = Promise.resolve();

function serialised<T>(work: () => Promise<T>): Promise<T> {
	const run = libraryTail.then(work, work);
	libraryTail = run.catch(() => undefined);
	return run;
}

async function writeLibrary(library: SceneLibrary, basis?: string): Promise<SceneLibraryWriteResult> {
	const path = sceneLibraryPath();
	if (!path) return { success: false, error: 'Scene library path is not configured' };
	try {
		library.lastUpdate = Date.now();
		const ordered: SceneLibrary = {
			trusses: library.trusses,
			sceneObjects: library.sceneObjects,
			cameraTemplates: library.cameraTemplates,
			layerTemplates: library.layerTemplates,
			tableSetupTemplates: library.tableSetupTemplates,
			lastUpdate: library.lastUpdate
		};
		const result = await localData.writeUserLibrary(path, JSON.stringify(ordered, null, 2), basis);
		return result.success ? { success: true } : { success: false, error: result.error || 'Unknown error' };
	} catch (error) {
		return { success: false, error: errorText(error, 'Unknown error') };
	}
}

/** Writes the whole library, stamping `lastUpdate` on the record passed in. */
export function saveSceneLibrary(library: SceneLibrary): Promise<SceneLibraryWriteResult> {
	return serialised(() => writeLibrary(library));
}

/**
 * One read-modify-write of one list, made again on a fresh read when another window wrote the file in
 * between. A file that stands there but cannot be read as a library is never replaced: the templates it
 * may hold would be lost.
 */
function updateList<K extends ListKey>(
	key: K,
	change: (list: SceneLibrary[K]) => SceneLibrary[K]
): Promise<SceneLibraryWriteResult> {
	return serialised(() =>
		untilWritten(
			async (): Promise<SceneLibraryWriteResult> => {
				const read = await readLibrary();
				if (read.unreadable !== undefined) {
					return {
						success: false,
						error: `The scene library file cannot be read (${read.unreadable}); it was left unchanged`
					};
				}
				read.library[key] = change(read.library[key]);
				return writeLibrary(read.library, read.basis);
			},
			(result) => !result.success && isStaleWrite(result.error)
		)
	);
}

function upsert<K extends ListKey>(key: K, element: SceneLibrary[K][number]): Promise<SceneLibraryWriteResult> {
	return updateList(key, (list) => {
		const copy = [...list] as SceneLibrary[K][number][];
		const at = copy.findIndex((e) => e.name === element.name);
		if (at >= 0) copy[at] = element;
		else copy.push(element);
		return copy as SceneLibrary[K];
	});
}

function remove<K extends ListKey>(key: K, name: string): Promise<SceneLibraryWriteResult> {
	return updateList(key, (list) => (list as { name: string }[]).filter((e) => e.name !== name) as SceneLibrary[K]);
}

export const saveTrussTemplate = (t: TrussTemplate) => upsert('trusses', t);
export const removeTrussTemplate = (name: string) => remove('trusses', name);
export const saveSceneObjectTemplate = (t: SceneObjectTemplate) => upsert('sceneObjects', t);
export const removeSceneObjectTemplate = (name: string) => remove('sceneObjects', name);
export const saveCameraTemplate = (t: CameraTemplate) => upsert('cameraTemplates', t);
export const removeCameraTemplate = (name: string) => remove('cameraTemplates', name);
export const saveLayerTemplate = (t: LayerTemplate) => upsert('layerTemplates', t);
export const removeLayerTemplate = (name: string) => remove('layerTemplates', name);
export const saveTableSetupTemplate = (t: TableSetupTemplate) => upsert('tableSetupTemplates', t);
export const removeTableSetupTemplate = (name: string) => remove('tableSetupTemplates', name);
