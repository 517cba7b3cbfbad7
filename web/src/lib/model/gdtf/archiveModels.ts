// The model files a GDTF fixture type draws with: the entries of its archive, and the built-in primitive
// files. Each is loaded once as a template (an archive entry once per restore, six at once; a primitive
// for good) and handed out as clones that share its geometry and materials.
import { Group, type Mesh, type Object3D } from 'three';
import { gdtf } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { releaseLevelsOfDetail } from '../levelOfDetail';
import { disposeObjectTree } from '../tree';
import { containedCompanionPath, dropTextures, normalizeImportedMaterials, parseModelBytes } from '../imported/loaders';
import { LoadSlots, modelLoadFailures, reasonOf } from '../imported/loadState';
import {
	MAX_MODEL_FILE_BYTES,
	ModelTooLargeError,
	markSharedGeometry,
	meshCacheRead,
	meshCacheWrite
} from '../imported/modelTemplates';

/** Each model entry's declared size in bytes, by entry name (the archive listing's `modelSizes`). */
export type EntrySizes = Readonly<Record<string, number>>;

const MAX_CONCURRENT_MODEL_LOADS = 6;
const slots = new LoadSlots(MAX_CONCURRENT_MODEL_LOADS);
const modelCache = new Map<string, Promise<Group>>();
const primitiveCache = new Map<string, Group>();

/** How archive entries and primitives are read; tests count the calls through these. */
export const gdtfModelReader = {
	readGdtfFile: (gdtfPath: string, filePath: string) => gdtf.readGdtfFile(gdtfPath, filePath),
	readPrimitiveModel: (name: string) => gdtf.readPrimitiveModel(name)
};

const MODEL_EXTENSIONS = ['.glb', '.gltf', '.3ds'];

function baseName(entry: string): string {
	return entry.slice(entry.lastIndexOf('/') + 1);
}

function stemOf(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

/**
 * The archive entry of a model file: the first model entry whose file name, without its extension,
 * is exactly the name the fixture type gives; else the first whose whole file name is. A name is never
 * matched inside a longer one ("Base" is not "BaseLarge").
 */
export function findModelPath(fileName: string, entryPaths: readonly string[] | undefined): string | undefined {
	if (!entryPaths) return fileName;
	const candidates = entryPaths.filter((p) => MODEL_EXTENSIONS.some((ext) => p.toLowerCase().endsWith(ext)));
	return candidates.find((p) => stemOf(baseName(p)) === fileName) ?? candidates.find((p) => baseName(p) === fileName);
}

/**
 * A clone of the entry's model, loaded once per archive and entry for the whole restore; null when it
 * failed (then, or before in this restore: a failed model is never read again for the next fixture
 * type that uses it) or is too large to draw: the caller puts the type's placeholder in its place.
 */
export async function loadArchiveModel(gdtfPath: string, entryPath: string, size?: number): Promise<Group | null> {
	const key = `${gdtfPath}|${entryPath}`;
	if (!modelLoadFailures.shouldAttempt(key)) return null;
	let pending = modelCache.get(key);
	if (!pending) {
		pending =
			size !== undefined && size > MAX_MODEL_FILE_BYTES
				? Promise.reject(new ModelTooLargeError(size))
				: loadModelTemplate(gdtfPath, entryPath);
		modelCache.set(key, pending);
		trackLoadOutcome(key, entryPath, pending, gdtfPath);
	}
	try {
		return markSharedGeometry((await pending).clone());
	} catch {
		return null;
	}
}

/**
 * A failed load stays in the cache until the next restore clears it, so every other type of the
 * restore that names the entry gets its placeholder at once; the user hears once per reason.
 */
function trackLoadOutcome(key: string, entryPath: string, pending: Promise<Group>, gdtfPath: string): void {
	pending.then(
		() => modelLoadFailures.recordSuccess(key),
		(error: unknown) => {
			const message = reasonOf(error);
			if (modelLoadFailures.recordFailure(key, message)) {
				console.error(`Failed to load model ${entryPath}: ${message}`);
				toastStore.error(
					error instanceof ModelTooLargeError
						? `Fixture model ${entryPath} of ${baseName(gdtfPath) || 'its fixture file'} is ${message}: a placeholder stands in its place`
						: `Model failed to load: ${entryPath}`
				);
			}
		}
	);
}

async function loadModelTemplate(gdtfPath: string, entryPath: string): Promise<Group> {
	await slots.acquire();
	try {
		const key = `${gdtfPath}|${entryPath}`;
		const cached = await meshCacheRead(gdtfPath, key);
		if (cached) return asGroup(cached);
		const bytes = await readEntry(gdtfPath, entryPath);
		const group = await loadGroupFromBytes(bytes, entryPath, gdtfPath);
		normalizeImportedMaterials(group);
		dropTextures(group);
		void meshCacheWrite(gdtfPath, key, group);
		return group;
	} finally {
		slots.release();
	}
}

async function readEntry(gdtfPath: string, entryPath: string): Promise<Uint8Array> {
	const result = await gdtfModelReader.readGdtfFile(gdtfPath, entryPath);
	if (!result?.success || !result.data) throw new Error(result?.error || 'Failed to read file from GDTF');
	return Uint8Array.from(result.data);
}

/**
 * A glTF text's buffers and pictures are other entries of the archive, in its folder: they are read
 * and handed to the loader as in-memory files (pictures become the stub anyway).
 */
async function loadGroupFromBytes(bytes: Uint8Array, fileName: string, gdtfPath?: string): Promise<Group> {
	const lower = fileName.toLowerCase();
	if (!lower.endsWith('.3ds') && !lower.endsWith('.glb') && !lower.endsWith('.gltf'))
		throw new Error(`Unsupported format: ${fileName}`);
	const urls = new Map<string, string>();
	try {
		if (lower.endsWith('.gltf') && gdtfPath) {
			const folder = fileName.includes('/') ? fileName.slice(0, fileName.lastIndexOf('/') + 1) : '';
			let doc: { buffers?: { uri?: unknown }[] } = {};
			try {
				doc = JSON.parse(new TextDecoder().decode(bytes)) as typeof doc;
			} catch {
				// Not JSON: the loader says so.
			}
			for (const buffer of Array.isArray(doc.buffers) ? doc.buffers : []) {
				const uri = typeof buffer?.uri === 'string' ? buffer.uri : '';
				const relative = uri && !uri.startsWith('data:') ? containedCompanionPath(uri) : null;
				if (relative === null || urls.has(relative)) continue;
				const data = await readEntry(gdtfPath, `${folder}${relative}`);
				urls.set(relative, URL.createObjectURL(new Blob([data as BlobPart], { type: 'application/octet-stream' })));
			}
		}
		return await parseModelBytes(bytes, fileName, (relative) => urls.get(relative) ?? null);
	} finally {
		for (const url of urls.values()) URL.revokeObjectURL(url);
	}
}

/** A clone of a built-in primitive's mesh; throws when its file could not be read (now or before). */
export async function loadPrimitiveMesh(resource: string): Promise<Group> {
	const cached = primitiveCache.get(resource);
	if (cached) return markSharedGeometry(cached.clone());
	const key = `primitive:${resource}`;
	if (!modelLoadFailures.shouldAttempt(key))
		throw new Error(modelLoadFailures.getReason(key) ?? `Primitive ${resource} unavailable`);
	return readPrimitiveMesh(resource, key);
}

async function readPrimitiveMesh(resource: string, key: string): Promise<Group> {
	try {
		const result = await gdtfModelReader.readPrimitiveModel(resource);
		if (!result?.success || !result.data)
			throw new Error(result?.error || `Failed to read primitive model ${resource}`);
		const group = await loadGroupFromBytes(Uint8Array.from(result.data), resource);
		normalizeImportedMaterials(group);
		// A second request made while this one read keeps the first template, so clones stay shared.
		const template = primitiveCache.get(resource) ?? group;
		primitiveCache.set(resource, template);
		modelLoadFailures.recordSuccess(key);
		return markSharedGeometry(template.clone());
	} catch (error) {
		const message = reasonOf(error);
		if (modelLoadFailures.recordFailure(key, message)) console.warn(`Failed to load primitive ${resource}: ${message}`);
		throw error;
	}
}

function asGroup(object: Object3D): Group {
	if ((object as Group).isGroup) return object as Group;
	const group = new Group();
	group.add(object);
	return group;
}

/** Frees a template or fixture type: its simpler copies and its own geometries and materials. */
export function disposeModelGroup(group: Object3D): void {
	releaseLevelsOfDetail(group);
	disposeObjectTree(group);
}

/** Disposes the archive entries' templates (a pending one once it arrives) and forgets them. */
export function clearArchiveModels(): void {
	for (const pending of modelCache.values()) pending.then(disposeModelGroup, () => {});
	modelCache.clear();
}

/**
 * The primitives stay for later shows, but not their buffers in the drawing context, which outlives
 * the editor: they are made again when a show next draws them.
 */
export function releasePrimitiveBuffers(): void {
	for (const group of primitiveCache.values()) {
		releaseLevelsOfDetail(group);
		group.traverse((node) => (node as Mesh).geometry?.dispose());
	}
}
