// Scene objects and imported trusses take their shape from geometry descriptors in `userData`: a
// primitive solid built at once, or a model file of the data folder's "3d files" folder, loaded once
// per file as a template and handed out as clones that share its geometry and materials.
import {
	Box3,
	BoxGeometry,
	BufferGeometry,
	ConeGeometry,
	CylinderGeometry,
	Group,
	InstancedBufferAttribute,
	InstancedMesh,
	type Material,
	Matrix4,
	Mesh,
	MeshStandardMaterial,
	type Object3D,
	PlaneGeometry,
	type Sphere,
	SphereGeometry
} from 'three';
import { dialog, fs, localData } from '$lib/bridge';
import { getDataDirectory } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';
import { toastStore } from '$lib/common/toast.svelte';
import { mvrModelsFolderName } from '../assetPaths';
import type { SymbolFilePlacements } from '../restoreServices';
import { sharedLookMeshes } from '../coloring';
import { addLevelsOfDetail, releaseLevelsOfDetail } from '../levelOfDetail';
import { disposeObjectTree } from '../tree';
import { formatOfPath, loadModelFile, MODEL_FORMATS, normalizeImportedMaterials } from './loaders';
import { currentLoadGeneration, LoadSlots, modelLoadFailures, reasonOf } from './loadState';
import { checkImportScale, effectiveImportScale } from './units';

export { effectiveImportScale, IMPORT_UNIT_SCALE, FORMAT_DEFAULT_SCALE } from './units';

export { resolveAssetPath } from '../assetPaths';

export interface GeometryDescriptor {
	kind?: string;
	primitive?: string;
	params?: Record<string, unknown>;
	color?: string | number;
	relativePath?: string;
	format?: string;
	sourceUnit?: string;
	scaleOverride?: unknown;
	position?: unknown;
	rotation?: unknown;
	scale?: unknown;
	matrix?: unknown;
	instanceKey?: string;
	sourceSymbolUuid?: string;
	sourceSymdefUuid?: string;
	[key: string]: unknown;
}

export interface ScaleFlag {
	objectId: string;
	relativePath: string;
	name: string;
	object: Object3D;
	detectedMaxDim: number;
	renderedMaxDim: number;
	suggestedUnit?: string;
	suggestedOverride?: number;
}

export type ResolvePath = (relativePath: string) => string;

export const PRIMITIVE_DEFAULTS: Record<string, Record<string, number>> = {
	box: { width: 1, height: 1, depth: 1 },
	sphere: { radius: 0.5, widthSegments: 32, heightSegments: 16 },
	cone: { radius: 0.5, height: 1, radialSegments: 16 },
	cylinder: { radiusTop: 0.5, radiusBottom: 0.5, height: 1, radialSegments: 16 },
	plane: { width: 1, height: 1 }
};

export const MAX_CONCURRENT_IMPORT_LOADS = 6;

export function buildPrimitiveMesh(descriptor: GeometryDescriptor): Mesh {
	const kind = String(descriptor.primitive ?? '');
	const p: Record<string, number> = { ...(PRIMITIVE_DEFAULTS[kind] ?? {}) };
	const params = descriptor.params && typeof descriptor.params === 'object' ? descriptor.params : {};
	for (const [k, v] of Object.entries(params)) if (typeof v === 'number') p[k] = v;
	let geometry: BufferGeometry;
	switch (kind) {
		case 'box':
			geometry = new BoxGeometry(p.width, p.height, p.depth);
			break;
		case 'sphere':
			geometry = new SphereGeometry(p.radius, p.widthSegments, p.heightSegments);
			break;
		case 'cone':
			geometry = new ConeGeometry(p.radius, p.height, p.radialSegments);
			break;
		case 'cylinder':
			geometry = new CylinderGeometry(p.radiusTop, p.radiusBottom, p.height, p.radialSegments);
			break;
		case 'plane':
			geometry = new PlaneGeometry(p.width, p.height);
			break;
		default:
			geometry = new BufferGeometry();
	}
	return new Mesh(geometry, new MeshStandardMaterial({ color: descriptor.color ?? '#00ff00' }));
}

const missingModelCone = sharedLookMeshes(() => new ConeGeometry(0.3, 0.8, 8), 0x3366ff);

/** The cone of a fixture without its model; every cone shares one shape and one look. */
export function createMissingModelPlaceholder(): Mesh {
	const mesh = missingModelCone();
	mesh.rotation.x = Math.PI;
	mesh.name = 'missing model';
	mesh.userData.isPlaceholder = true;
	return mesh;
}

const failedModelBox = sharedLookMeshes(() => new BoxGeometry(0.5, 0.5, 0.5), 0xff0000, {
	transparent: true,
	opacity: 0.4
});

/** The red box of a model that failed to load; every box shares one shape and one look. */
export function createFailedModelPlaceholder(): Mesh {
	const mesh = failedModelBox();
	mesh.name = 'failed model';
	mesh.userData.isPlaceholder = true;
	return mesh;
}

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

export async function loadImportedModel(path: string, format: string): Promise<Object3D> {
	return markSharedGeometry((await loadImportedTemplate(path, format)).clone());
}

/** The largest side of a template's box, in its own units; measured once per template. */
const templateSizes = new WeakMap<Object3D, number>();
function templateSize(template: Object3D): number {
	let size = templateSizes.get(template);
	if (size === undefined) {
		const box = new Box3().setFromObject(template);
		size = box.isEmpty() ? 0 : Math.max(...box.getSize(box.min.clone()).toArray());
		templateSizes.set(template, size);
	}
	return size;
}

/** Where each mesh of a flattened part sits before the import scale, for a later change of scale. */
const unscaledPlacements = new WeakMap<Object3D, Matrix4>();

/**
 * A model part as its meshes alone, placed as the template places them and scaled by `scale`: one node
 * per mesh where a copy of the template's tree would take three or more, since an MVR's symbols can put
 * the same model at ten thousand places. Null when the template holds anything but plain meshes (lines,
 * points, skinned meshes), which keeps its tree.
 */
function flattenedMeshes(template: Object3D, scale: number): Mesh[] | null {
	template.updateMatrixWorld(true);
	const out: Mesh[] = [];
	let plain = true;
	template.traverse((node) => {
		const mesh = node as Mesh;
		const plainMesh =
			mesh.isMesh && !(mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh && !(mesh as InstancedMesh).isInstancedMesh;
		if (plainMesh) {
			if (!mesh.visible) return;
			const copy = new Mesh(mesh.geometry, mesh.material);
			copy.name = mesh.name;
			copy.castShadow = mesh.castShadow;
			copy.receiveShadow = mesh.receiveShadow;
			copy.userData.sharedGeometry = true;
			copy.matrixAutoUpdate = false;
			const placement = mesh.matrixWorld.clone();
			unscaledPlacements.set(copy, placement);
			copy.matrix.makeScale(scale, scale, scale).multiply(placement);
			out.push(copy);
		} else if (node !== template && node.type !== 'Group' && node.type !== 'Object3D') {
			plain = false;
		}
	});
	return plain ? out : null;
}

/** Sets the import scale of a shown model: its wrapper's scale, or a flattened part's meshes. */
export function setImportScale(object: Object3D, scale: number): void {
	const wrapper = object.children.find((c) => c.userData.isImportWrapper === true);
	if (wrapper) {
		wrapper.scale.setScalar(scale);
		return;
	}
	for (const child of object.children) {
		const placement = unscaledPlacements.get(child);
		if (!placement) continue;
		child.matrix.makeScale(scale, scale, scale).multiply(placement);
		child.matrixWorldNeedsUpdate = true;
	}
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

/** How a model is attached: where its file is, which restore it belongs to, and who hears how it went. */
export interface AttachOptions {
	resolvePath: ResolvePath;
	/** The load generation it was asked in; a load that finishes after a newer restore is dropped. */
	generation: number;
	/** A placeholder box took the model's place (with the object's name). */
	onGeometryError?: (name: string) => void;
	/** The shape is attached (a primitive at once, a model file when it arrived). */
	onLoaded?: (object: Object3D) => void;
	/** The model's size is implausible for its unit (the scale review). */
	onScaleFlag?: (flag: ScaleFlag) => void;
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

/**
 * Counts the models attached after their load (or their failure placeholders): a poll that compares it
 * sees the plan change without walking the whole scene.
 */
export function backgroundAttachmentCount(): number {
	return backgroundAttachments;
}

function attachImportedGeometry(
	target: Object3D,
	descriptor: GeometryDescriptor,
	options: AttachOptions,
	owner: Object3D = target,
	flatten = false
): void {
	const { resolvePath, generation, onGeometryError, onLoaded, onScaleFlag } = options;
	const relativePath = String(descriptor.relativePath ?? '');
	const path = resolvePath(relativePath);
	const label = owner.name || relativePath;
	const failed = () => {
		target.add(createFailedModelPlaceholder());
		backgroundAttachments += 1;
		onGeometryError?.(label);
	};
	if (!modelLoadFailures.shouldAttempt(path)) {
		failed();
		return;
	}
	const format = String(descriptor.format ?? formatOfPath(relativePath) ?? '');
	backgroundLoads += 1;
	loadImportedTemplate(path, format)
		.then((template) => {
			modelLoadFailures.recordSuccess(path);
			if (generation !== currentLoadGeneration()) return;
			const size = templateSize(template);
			const scale = effectiveImportScale(descriptor);
			const meshes = flatten ? flattenedMeshes(template, scale) : null;
			if (meshes) {
				if (meshes.length > 0) target.add(...meshes);
				// Shown without a wrapper: the mark says the model arrived.
				target.userData.flattenedModel = true;
			} else {
				const wrapper = new Group();
				wrapper.name = 'import wrapper';
				wrapper.userData.isImportWrapper = true;
				wrapper.scale.setScalar(scale);
				wrapper.add(markSharedGeometry(template.clone()));
				target.add(wrapper);
			}
			backgroundAttachments += 1;
			const check = checkImportScale(size, descriptor);
			if (check.flagged && onScaleFlag) {
				const flag: ScaleFlag = {
					objectId: target.uuid,
					relativePath,
					name: target.name || relativePath,
					object: target,
					detectedMaxDim: size,
					renderedMaxDim: check.renderedMaxDim
				};
				if (check.suggestedUnit !== undefined) flag.suggestedUnit = check.suggestedUnit;
				if (check.suggestedOverride !== undefined) flag.suggestedOverride = check.suggestedOverride;
				onScaleFlag(flag);
			}
			onLoaded?.(owner);
		})
		.catch((error: unknown) => {
			if (noteModelFailure(path, relativePath, error, generation)) failed();
		})
		.finally(backgroundLoadDone);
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

export function attachGeometry(target: Object3D, descriptor: unknown, options: AttachOptions): void {
	const d = (descriptor && typeof descriptor === 'object' ? descriptor : {}) as GeometryDescriptor;
	if (d.kind === 'primitive') {
		target.add(buildPrimitiveMesh(d));
		options.onLoaded?.(target);
		return;
	}
	attachImportedGeometry(target, d, options);
}

const finiteOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const triple = (v: unknown, fallback: number): [number, number, number] => {
	const list = Array.isArray(v) ? v : [];
	return [finiteOr(list[0], fallback), finiteOr(list[1], fallback), finiteOr(list[2], fallback)];
};

export function applyPartTransform(group: Group, d: GeometryDescriptor): void {
	const m = d.matrix;
	if (Array.isArray(m) && m.length === 16 && m.every((n) => typeof n === 'number' && Number.isFinite(n))) {
		group.matrix.fromArray(m as number[]);
		if (group.matrix.determinant() !== 0) {
			group.matrixAutoUpdate = false;
			group.matrixWorldNeedsUpdate = true;
			return;
		}
		group.matrix.identity();
	}
	group.position.set(...triple(d.position, 0));
	group.rotation.set(...triple(d.rotation, 0), 'XYZ');
	group.scale.set(...triple(d.scale, 1));
}

export function attachGeometryParts(target: Object3D, descriptors: readonly unknown[], options: AttachOptions): void {
	descriptors.forEach((descriptor, i) => {
		const d = (descriptor && typeof descriptor === 'object' ? descriptor : {}) as GeometryDescriptor;
		const part = new Group();
		part.name = `${target.name || 'SceneObject'} · part ${i + 1}`;
		applyPartTransform(part, d);
		part.userData.isGeometryPart = true;
		part.userData.geometry = descriptor;
		target.add(part);
		attachImportedGeometry(part, d, options, target, true);
	});
}

interface SymbolDrawPart {
	geometry: BufferGeometry;
	material: Material | Material[];
	matrices: InstancedBufferAttribute;
	count: number;
	box: Box3;
	sphere: Sphere;
}

// Each definition's placements of a file, turned once into one instance buffer per mesh of the file's
// template: every instance of the definition draws from the same buffers.
const symbolDraws = new WeakMap<readonly number[], { template: Object3D; parts: SymbolDrawPart[] }>();

function symbolDrawParts(placements: readonly number[], template: Object3D, scale: number): SymbolDrawPart[] {
	const known = symbolDraws.get(placements);
	if (known && known.template === template) return known.parts;
	template.updateMatrixWorld(true);
	const count = Math.floor(placements.length / 16);
	const parts: SymbolDrawPart[] = [];
	const at = new Matrix4();
	template.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh || (mesh as InstancedMesh).isInstancedMesh || !mesh.visible) return;
		if ((mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh) return;
		const own = new Matrix4().makeScale(scale, scale, scale).multiply(mesh.matrixWorld);
		const array = new Float32Array(count * 16);
		for (let i = 0; i < count; i++)
			at.fromArray(placements, i * 16)
				.multiply(own)
				.toArray(array, i * 16);
		const probe = new InstancedMesh(mesh.geometry, mesh.material, 0);
		probe.instanceMatrix = new InstancedBufferAttribute(array, 16);
		probe.count = count;
		probe.computeBoundingBox();
		probe.computeBoundingSphere();
		parts.push({
			geometry: mesh.geometry,
			material: mesh.material,
			matrices: probe.instanceMatrix,
			count,
			box: probe.boundingBox!,
			sphere: probe.boundingSphere!
		});
	});
	symbolDraws.set(placements, { template, parts });
	return parts;
}

/**
 * One symbol instance: a node placed by `matrix` under `target`, drawing each model file's template
 * at the definition's placements as one instanced mesh per mesh of the template (the instance buffers
 * shared by every instance of the definition). A file that fails gives the instance one red box.
 */
export function attachSymbolInstance(
	target: Object3D,
	matrix: Matrix4,
	files: readonly SymbolFilePlacements[],
	options: AttachOptions
): Object3D {
	const { resolvePath, generation, onGeometryError, onLoaded } = options;
	const node = new Group();
	node.name = `${target.name || 'SceneObject'} · symbol`;
	node.matrix.copy(matrix);
	node.matrixAutoUpdate = false;
	node.matrixWorldNeedsUpdate = true;
	node.userData.isSymbolInstance = true;
	target.add(node);
	let pending = files.length;
	let boxShown = false;
	const settle = () => {
		if (--pending > 0) return;
		node.userData.symbolDrawn = true;
		backgroundAttachments += 1;
		onLoaded?.(target);
	};
	if (pending === 0) node.userData.symbolDrawn = true;
	for (const { descriptor: d, placements } of files) {
		const descriptor = d as GeometryDescriptor;
		const relativePath = String(descriptor.relativePath ?? '');
		const path = resolvePath(relativePath);
		const failed = () => {
			if (!boxShown) {
				boxShown = true;
				node.add(createFailedModelPlaceholder());
				onGeometryError?.(target.name || relativePath);
			}
			settle();
		};
		if (!modelLoadFailures.shouldAttempt(path)) {
			failed();
			continue;
		}
		backgroundLoads += 1;
		loadImportedTemplate(path, String(descriptor.format ?? formatOfPath(relativePath) ?? ''))
			.then((template) => {
				modelLoadFailures.recordSuccess(path);
				if (generation !== currentLoadGeneration()) return;
				for (const part of symbolDrawParts(placements, template, effectiveImportScale(descriptor))) {
					const mesh = new InstancedMesh(part.geometry, part.material, 0);
					mesh.instanceMatrix = part.matrices;
					mesh.count = part.count;
					mesh.boundingBox = part.box.clone();
					mesh.boundingSphere = part.sphere.clone();
					mesh.userData.sharedGeometry = true;
					node.add(mesh);
				}
				settle();
			})
			.catch((error: unknown) => {
				if (noteModelFailure(path, relativePath, error, generation)) failed();
			})
			.finally(backgroundLoadDone);
	}
	return node;
}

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
