// The model files of the data folder's "3d files" folder as shared templates: each file is read once per
// restore (at most a few at a time, none over the size limit) and handed out as clones. Loads run in the
// background; the counts here let a caller wait for them or see that one arrived.
import { Box3, type Mesh, type Object3D } from 'three';
import { fs } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { addLevelsOfDetail, releaseLevelsOfDetail } from '../levelOfDetail';
import { disposeObjectTree } from '../tree';
import { formatOfPath, loadModelFile, normalizeImportedMaterials } from './loaders';
import { currentLoadGeneration, LoadSlots, modelLoadFailures, reasonOf } from './loadState';

const MAX_CONCURRENT_IMPORT_LOADS = 6;

// The mesh cache is not used: every template is read from its file.
export async function meshCacheRead(_sourcePath: string, _cacheKey: string): Promise<Object3D | undefined> {
	return undefined;
}
export async function meshCacheWrite(_sourcePath: string, _cacheKey: string, _object: Object3D): Promise<void> {}

const templates = new Map<string, Promise<Object3D>>();
const slots = new LoadSlots(MAX_CONCURRENT_IMPORT_LOADS);

/** How the files are read; tests may count or replace it. */
export const importLoader = { load: loadModelFile };

/** A clone whose geometry-bearing nodes are flagged, so releasing it never frees the template's. */
export function markSharedGeometry<T extends Object3D>(root: T): T {
	root.traverse((n) => {
		if ((n as Mesh).geometry) n.userData.sharedGeometry = true;
	});
	return root;
}

/**
 * Model files larger than this are not read: the page holds a model's text or bytes, what its loader
 * makes of them and the drawn geometry at once, several times the file (an OBJ text of 64 MiB, packed
 * into an MVR of 200 KB, took 2 GB and 13 s). The object shows the red box and the user is told.
 */
export const MAX_MODEL_FILE_BYTES = 16 * 1024 * 1024;

const megabytes = (bytes: number) => `${Math.ceil(bytes / (1024 * 1024))} MB`;

export class ModelTooLargeError extends Error {
	constructor(size: number) {
		super(`too large to draw (${megabytes(size)}, the limit is ${megabytes(MAX_MODEL_FILE_BYTES)})`);
	}
}

/** The file's size when the file plugin can tell it; a failure leaves the check to the loader. */
async function modelFileSize(path: string): Promise<number | null> {
	try {
		const info = await fs.stat(path);
		return typeof info?.size === 'number' ? info.size : null;
	} catch {
		return null;
	}
}

/** The shared template of a model file, loaded once per restore; never to be added to a scene itself. */
function loadImportedTemplate(path: string, format: string): Promise<Object3D> {
	let template = templates.get(path);
	if (!template) {
		template = (async () => {
			await slots.acquire();
			try {
				const size = await modelFileSize(path);
				if (size !== null && size > MAX_MODEL_FILE_BYTES) throw new ModelTooLargeError(size);
				const cached = await meshCacheRead(path, path);
				const loaded = cached ?? (await importLoader.load(path, format));
				normalizeImportedMaterials(loaded);
				// Every copy of a model in one colour draws with one material, however many objects show it.
				loaded.traverse((n) => {
					const mesh = n as Mesh;
					if (!mesh.isMesh) return;
					for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) m.userData.colorShared = true;
				});
				void meshCacheWrite(path, path, loaded);
				// Venue exports draw trusses and scenery with hundreds of thousands of triangles: every copy
				// of the model shares simpler copies for the frames drawn while the camera moves, made off the
				// page; until they arrive such a frame draws the model whole.
				void addLevelsOfDetail(loaded, { standIn: false });
				return loaded;
			} finally {
				slots.release();
			}
		})();
		// A failed load stays too, until the next restore clears the cache: every other object that
		// shows the file gets the red box at once, without the file being tried again for each.
		templates.set(path, template);
		template.catch(() => {});
	}
	return template;
}

/** The largest side of a template's box, in its own units; measured once per template. */
const templateSizes = new WeakMap<Object3D, number>();
export function templateSize(template: Object3D): number {
	let size = templateSizes.get(template);
	if (size === undefined) {
		const box = new Box3().setFromObject(template);
		size = box.isEmpty() ? 0 : Math.max(...box.getSize(box.min.clone()).toArray());
		templateSizes.set(template, size);
	}
	return size;
}

export function clearImportModelCache(): void {
	for (const pending of templates.values())
		pending.then(
			(template) => {
				releaseLevelsOfDetail(template);
				disposeObjectTree(template);
			},
			() => {}
		);
	templates.clear();
}

let backgroundAttachments = 0;
let backgroundLoads = 0;
let settledWaiters: (() => void)[] = [];

function backgroundLoadDone(): void {
	backgroundLoads -= 1;
	if (backgroundLoads > 0) return;
	const waiters = settledWaiters;
	settledWaiters = [];
	for (const resolve of waiters) resolve();
}

/**
 * Resolves once no model file is loading any more (each arrived or failed): what the plan's bounds are
 * then stays so, and a first view taken after it is the same for the same file.
 */
export function backgroundLoadsSettled(): Promise<void> {
	if (backgroundLoads === 0) return Promise.resolve();
	return new Promise((resolve) => settledWaiters.push(resolve));
}

/** Whether any model file is loading now. */
export function backgroundLoadsPending(): boolean {
	return backgroundLoads > 0;
}

/**
 * Counts the models attached after their load (or their failure placeholders): a poll that compares it
 * sees the plan change without walking the whole scene.
 */
export function backgroundAttachmentCount(): number {
	return backgroundAttachments;
}

/** The model file a descriptor names: its "3d files"-relative path and its format (else the path's). */
export interface ModelFileRef {
	relativePath?: unknown;
	format?: unknown;
}

/**
 * Loads the template of a descriptor's model file for an object asked in restore `generation`: `attach`
 * gets the template when it arrives for the current restore; `failed` runs when the file failed (at once
 * when it failed too often already), the user told once per reason. The load counts until both have had
 * their turn.
 */
export function loadTemplateInBackground(
	file: ModelFileRef,
	resolvePath: (relativePath: string) => string,
	generation: number,
	attach: (template: Object3D) => void,
	failed: () => void
): void {
	const relativePath = String(file.relativePath ?? '');
	const path = resolvePath(relativePath);
	const format = String(file.format ?? formatOfPath(relativePath) ?? '');
	if (!modelLoadFailures.shouldAttempt(path)) {
		failed();
		return;
	}
	backgroundLoads += 1;
	loadImportedTemplate(path, format)
		.then((template) => {
			modelLoadFailures.recordSuccess(path);
			if (generation !== currentLoadGeneration()) return;
			attach(template);
		})
		.catch((error: unknown) => {
			if (noteModelFailure(path, relativePath, error, generation)) failed();
		})
		.finally(backgroundLoadDone);
}

/** One more model (or its failure's box) attached after its load. */
export function countBackgroundAttachment(): void {
	backgroundAttachments += 1;
}

/** Records a failed load and tells the user once per reason; false when the restore it was for is gone. */
function noteModelFailure(path: string, relativePath: string, error: unknown, generation: number): boolean {
	const reason = reasonOf(error);
	const changed = modelLoadFailures.recordFailure(path, reason);
	if (generation !== currentLoadGeneration()) return false;
	if (changed) {
		console.error(`[sceneObjectMeshFactory] failed to load ${relativePath}: ${reason}`);
		toastStore.error(
			error instanceof ModelTooLargeError
				? `Object model ${relativePath} is ${reason}: a placeholder stands in its place`
				: `Object model failed to load: ${relativePath}`
		);
	}
	return true;
}
