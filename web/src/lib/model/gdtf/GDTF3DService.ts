// Turns a GDTF fixture type into the 3D object that stands for it in the plan: one group per geometry
// node of the wanted DMX mode's tree, placed by the node's matrix turned from the type's Z-up frame into
// the scene's Y-up frame, and under each node with a model that model's mesh: a file of the archive,
// else a built-in primitive, else a procedural solid, else a grey box. Model files are loaded once per
// archive and entry as templates; every fixture gets clones sharing their geometry and materials.
import {
	Box3,
	BoxGeometry,
	BoxHelper,
	ConeGeometry,
	CylinderGeometry,
	Group,
	Matrix4,
	Mesh,
	MeshStandardMaterial,
	type Object3D,
	SphereGeometry,
	Vector3
} from 'three';
import { gdtf } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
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
import { modeGeometryTree, type GdtfFixtureModel, type GdtfModelRecord, type GeometryNode } from './fixtureModel';
import { addLevelsOfDetail, releaseLevelsOfDetail } from '../levelOfDetail';

export const PRIMITIVE_MODEL_FILES: Record<string, string> = {
	Base: '1.0/primitivetype_base.3ds',
	Yoke: '1.0/primitivetype_yoke.3ds',
	Head: '1.0/primitivetype_head.3ds',
	Scanner: '1.0/primitivetype_scanner.3ds',
	Conventional: '1.0/primitivetype_conventional.3ds',
	Base1_1: '1.1/primitivetype_base_1.1.3ds',
	Scanner1_1: '1.1/primitivetype_scanner_1.1.3ds',
	Conventional1_1: '1.1/primitivetype_conventional_1.1.3ds'
};

const PROCEDURAL_SHAPES: Record<string, 'box' | 'cylinder' | 'sphere'> = {
	Cube: 'box',
	Cylinder: 'cylinder',
	Sphere: 'sphere'
};

const MODEL_NAME_FALLBACK: Record<string, string> = {
	base: 'Base',
	yoke: 'Yoke',
	head: 'Head',
	scanner: 'Scanner',
	conventional: 'Conventional',
	cube: 'Cube',
	cylinder: 'Cylinder',
	sphere: 'Sphere'
};

export type PrimitiveResolution =
	| { kind: 'mesh'; resource: string }
	| { kind: 'procedural'; shape: 'box' | 'cylinder' | 'sphere' }
	| { kind: 'placeholder' };

export function resolvePrimitive(
	primitiveType: string | undefined,
	modelName: string | undefined
): PrimitiveResolution {
	const lookup = (t: string | undefined): PrimitiveResolution | null => {
		if (!t) return null;
		if (Object.hasOwn(PRIMITIVE_MODEL_FILES, t)) return { kind: 'mesh', resource: PRIMITIVE_MODEL_FILES[t]! };
		if (Object.hasOwn(PROCEDURAL_SHAPES, t)) return { kind: 'procedural', shape: PROCEDURAL_SHAPES[t]! };
		return null;
	};
	const byName = (modelName ?? '').trim().toLowerCase();
	return (
		lookup(primitiveType) ??
		lookup(Object.hasOwn(MODEL_NAME_FALLBACK, byName) ? MODEL_NAME_FALLBACK[byName] : undefined) ?? {
			kind: 'placeholder'
		}
	);
}

export interface ModelGeometryResult {
	group: Group;
	prescaled: boolean;
	isPlaceholder: boolean;
}

/** Each model entry's declared size in bytes, by entry name (the archive listing's `modelSizes`). */
export type EntrySizes = Readonly<Record<string, number>>;

interface LoadStats {
	placeholderCount: number;
	modelCount: number;
}

const MODEL_EXTENSIONS = ['.glb', '.gltf', '.3ds'];
const R_MINUS = new Matrix4().makeRotationX(-Math.PI / 2);
const R_PLUS = new Matrix4().makeRotationX(Math.PI / 2);

function baseName(entry: string): string {
	return entry.slice(entry.lastIndexOf('/') + 1);
}

function stemOf(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

export class GDTF3DService {
	static readonly primitiveCache = new Map<string, Group>();
	static readonly modelCache = new Map<string, Promise<Group>>();
	/** The fixture types built since the last clear: their own solids and placeholders go with the cache. */
	static readonly fixtureTypes = new Set<Object3D>();
	static readonly MAX_CONCURRENT_MODEL_LOADS = 6;
	static readonly slots = new LoadSlots(GDTF3DService.MAX_CONCURRENT_MODEL_LOADS);
	static readonly DEFAULT_ENVELOPE_M = 0.3;
	/** How archive entries and primitives are read; tests count the calls through these. */
	static readonly reader = {
		readGdtfFile: (gdtfPath: string, filePath: string) => gdtf.readGdtfFile(gdtfPath, filePath),
		readPrimitiveModel: (name: string) => gdtf.readPrimitiveModel(name)
	};

	static get activeModelLoads(): number {
		return GDTF3DService.slots.active;
	}

	static async loadFixtureObject(
		model: GdtfFixtureModel,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		modeName?: string,
		entrySizes?: EntrySizes
	): Promise<Group> {
		const fixture = new Group();
		fixture.name = model.name;
		const stats: LoadStats = { placeholderCount: 0, modelCount: 0 };
		try {
			await GDTF3DService.buildGeometryHierarchy(
				modeGeometryTree(model, modeName),
				model.models,
				fixture,
				gdtfPath,
				entryPaths,
				model.coordinateSystem ?? 'z-up',
				stats,
				entrySizes
			);
		} catch (error) {
			console.error('Error loading fixture object:', error);
		}
		// Once per fixture type, whatever its parts are made of (model files, built-in primitives, solids):
		// every fixture of the type shares the simpler copies drawn while the camera moves. They are made
		// off the page and arrive later; the type is drawn whole until then.
		void addLevelsOfDetail(fixture);
		GDTF3DService.fixtureTypes.add(fixture);
		fixture.userData.usedPlaceholderGeometry = stats.placeholderCount > 0;
		// No part of the type has a real model: the fixture is nothing but placeholders.
		fixture.userData.onlyPlaceholderGeometry =
			stats.placeholderCount > 0 && stats.placeholderCount === stats.modelCount;
		return fixture;
	}

	static async buildGeometryHierarchy(
		node: GeometryNode,
		models: readonly GdtfModelRecord[],
		parent: Object3D,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		coordinateSystem: 'z-up' | 'y-up',
		stats: LoadStats,
		entrySizes?: EntrySizes
	): Promise<void> {
		let group: Group;
		try {
			group = new Group();
			group.name = node.name;
			if (node.matrix && node.matrix.length === 16) {
				const m = new Matrix4().fromArray(node.matrix);
				if (coordinateSystem === 'z-up') m.premultiply(R_MINUS).multiply(R_PLUS);
				m.decompose(group.position, group.quaternion, group.scale);
			} else {
				const [p0, p1, p2] = node.position;
				const [r0, r1, r2] = node.rotation;
				if (coordinateSystem === 'z-up') {
					group.position.set(p0, p2, p1);
					group.rotation.set(r0, r2, r1);
				} else {
					group.position.set(p0, p1, p2);
					group.rotation.set(r0, r1, r2);
				}
			}
			const record = node.model?.name ? models.find((m) => m.name === node.model!.name) : undefined;
			if (record) {
				const result = await GDTF3DService.resolveModelGeometry(record, gdtfPath, entryPaths, entrySizes);
				normalizeImportedMaterials(result.group);
				const holder = new Group();
				holder.name = `${node.name}_model`;
				holder.add(result.group);
				if (!result.prescaled) GDTF3DService.applyModelDimensions(holder, record);
				group.add(holder);
				stats.modelCount += 1;
				if (result.isPlaceholder) stats.placeholderCount += 1;
			}
			parent.add(group);
		} catch (error) {
			console.error('Error building geometry hierarchy:', error);
			return;
		}
		for (const child of node.children) {
			try {
				await GDTF3DService.buildGeometryHierarchy(
					child,
					models,
					group,
					gdtfPath,
					entryPaths,
					coordinateSystem,
					stats,
					entrySizes
				);
			} catch (error) {
				console.error('Error building geometry hierarchy:', error);
			}
		}
	}

	static async resolveModelGeometry(
		record: GdtfModelRecord,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		entrySizes?: EntrySizes
	): Promise<ModelGeometryResult> {
		const entry = record.file ? GDTF3DService.findModelPath(record.file, entryPaths) : undefined;
		if (entry) {
			const model = await GDTF3DService.loadModel(gdtfPath, entry, entrySizes?.[entry]);
			if (model) return { group: model, prescaled: false, isPlaceholder: false };
			return { group: GDTF3DService.createPlaceholder(record), prescaled: true, isPlaceholder: true };
		}
		const primitive = resolvePrimitive(record.primitiveType, record.name);
		if (primitive.kind === 'mesh') {
			try {
				return {
					group: await GDTF3DService.loadPrimitiveMesh(primitive.resource),
					prescaled: false,
					isPlaceholder: false
				};
			} catch (error) {
				console.warn(`Primitive mesh ${primitive.resource} failed, using placeholder:`, error);
				return { group: GDTF3DService.createPlaceholder(record), prescaled: true, isPlaceholder: true };
			}
		}
		if (primitive.kind === 'procedural')
			return {
				group: GDTF3DService.buildProceduralMesh(primitive.shape, record),
				prescaled: true,
				isPlaceholder: false
			};
		return { group: GDTF3DService.createPlaceholder(record), prescaled: true, isPlaceholder: true };
	}

	/**
	 * The archive entry of a model file: the first model entry whose file name, without its extension,
	 * is exactly the name the fixture type gives; else the first whose whole file name is. A name is never
	 * matched inside a longer one ("Base" is not "BaseLarge").
	 */
	static findModelPath(fileName: string, entryPaths: readonly string[] | undefined): string | undefined {
		if (!entryPaths) return fileName;
		const candidates = entryPaths.filter((p) => MODEL_EXTENSIONS.some((ext) => p.toLowerCase().endsWith(ext)));
		return candidates.find((p) => stemOf(baseName(p)) === fileName) ?? candidates.find((p) => baseName(p) === fileName);
	}

	/**
	 * A clone of the entry's model, loaded once per archive and entry for the whole restore; null when it
	 * failed (then, or before in this restore: a failed model is never read again for the next fixture
	 * type that uses it) or is too large to draw: the caller puts the type's placeholder in its place.
	 */
	static async loadModel(gdtfPath: string, entryPath: string, size?: number): Promise<Group | null> {
		const key = `${gdtfPath}|${entryPath}`;
		if (!modelLoadFailures.shouldAttempt(key)) return null;
		let pending = GDTF3DService.modelCache.get(key);
		if (!pending) {
			pending =
				size !== undefined && size > MAX_MODEL_FILE_BYTES
					? Promise.reject(new ModelTooLargeError(size))
					: GDTF3DService.loadModelTemplate(gdtfPath, entryPath);
			GDTF3DService.modelCache.set(key, pending);
			GDTF3DService.trackLoadOutcome(key, entryPath, pending, gdtfPath);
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
	static trackLoadOutcome(key: string, entryPath: string, pending: Promise<Group>, gdtfPath = ''): void {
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

	static async loadModelTemplate(gdtfPath: string, entryPath: string): Promise<Group> {
		await GDTF3DService.slots.acquire();
		try {
			const key = `${gdtfPath}|${entryPath}`;
			const cached = await meshCacheRead(gdtfPath, key);
			if (cached) {
				return GDTF3DService.asGroup(cached);
			}
			const bytes = await GDTF3DService.readEntry(gdtfPath, entryPath);
			const group = await GDTF3DService.loadGroupFromBytes(bytes, entryPath, gdtfPath);
			normalizeImportedMaterials(group);
			dropTextures(group);
			void meshCacheWrite(gdtfPath, key, group);
			return group;
		} finally {
			GDTF3DService.slots.release();
		}
	}

	static async readEntry(gdtfPath: string, entryPath: string): Promise<Uint8Array> {
		const result = await GDTF3DService.reader.readGdtfFile(gdtfPath, entryPath);
		if (!result?.success || !result.data) throw new Error(result?.error || 'Failed to read file from GDTF');
		return Uint8Array.from(result.data);
	}

	/**
	 * A glTF text's buffers and pictures are other entries of the archive, in its folder: they are read
	 * and handed to the loader as in-memory files (pictures become the stub anyway).
	 */
	static async loadGroupFromBytes(bytes: Uint8Array, fileName: string, gdtfPath?: string): Promise<Group> {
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
					const data = await GDTF3DService.readEntry(gdtfPath, `${folder}${relative}`);
					urls.set(relative, URL.createObjectURL(new Blob([data as BlobPart], { type: 'application/octet-stream' })));
				}
			}
			return await parseModelBytes(bytes, fileName, (relative) => urls.get(relative) ?? null);
		} finally {
			for (const url of urls.values()) URL.revokeObjectURL(url);
		}
	}

	static async loadPrimitiveMesh(resource: string): Promise<Group> {
		const cached = GDTF3DService.primitiveCache.get(resource);
		if (cached) return markSharedGeometry(cached.clone());
		const key = `primitive:${resource}`;
		if (!modelLoadFailures.shouldAttempt(key))
			throw new Error(modelLoadFailures.getReason(key) ?? `Primitive ${resource} unavailable`);
		return GDTF3DService.readPrimitiveMesh(resource, key);
	}

	static async readPrimitiveMesh(resource: string, key: string): Promise<Group> {
		try {
			const result = await GDTF3DService.reader.readPrimitiveModel(resource);
			if (!result?.success || !result.data)
				throw new Error(result?.error || `Failed to read primitive model ${resource}`);
			const group = await GDTF3DService.loadGroupFromBytes(Uint8Array.from(result.data), resource);
			normalizeImportedMaterials(group);
			// A second request made while this one read keeps the first template, so clones stay shared.
			const template = GDTF3DService.primitiveCache.get(resource) ?? group;
			GDTF3DService.primitiveCache.set(resource, template);
			modelLoadFailures.recordSuccess(key);
			return markSharedGeometry(template.clone());
		} catch (error) {
			const message = reasonOf(error);
			if (modelLoadFailures.recordFailure(key, message))
				console.warn(`Failed to load primitive ${resource}: ${message}`);
			throw error;
		}
	}

	/** A grey box at the record's size (0.1 m where a size is missing). */
	static createPlaceholder(record?: GdtfModelRecord): Group {
		const size = (v: number | undefined) => (v ? v : 0.1);
		const group = new Group();
		group.add(
			new Mesh(
				new BoxGeometry(size(record?.length), size(record?.height), size(record?.width)),
				new MeshStandardMaterial({ color: 0x888888 })
			)
		);
		return group;
	}

	static buildProceduralMesh(shape: string, record: GdtfModelRecord): Group {
		const l = record.length || 0.1;
		const h = record.height || 0.1;
		const w = record.width || 0.1;
		const geometry =
			shape === 'box'
				? new BoxGeometry(l, h, w)
				: shape === 'cylinder'
					? new CylinderGeometry(Math.max(l, w) / 2, Math.max(l, w) / 2, h, 24)
					: new SphereGeometry(Math.max(l, h, w) / 2, 24, 16);
		const group = new Group();
		group.add(new Mesh(geometry, new MeshStandardMaterial({ color: 0xcccccc, metalness: 0.3, roughness: 0.7 })));
		return group;
	}

	static applyModelDimensions(group: Object3D, record: GdtfModelRecord): void {
		group.updateMatrixWorld(true);
		const box = new Box3().setFromObject(group);
		if (box.isEmpty()) return;
		const size = box.getSize(new Vector3());
		const scale =
			record.length && record.width && record.height
				? GDTF3DService.computeFitScale(size, record)
				: GDTF3DService.computeDefaultScale(size);
		if (scale) group.scale.copy(scale);
	}

	static computeFitScale(size: Vector3, record: GdtfModelRecord): Vector3 | undefined {
		const ratio = (target: number, extent: number) => (extent > 0.0001 ? target / extent : undefined);
		const r = [ratio(record.length, size.x), ratio(record.height, size.y), ratio(record.width, size.z)];
		const known = r.filter((v): v is number => v !== undefined);
		if (known.length === 0) return undefined;
		const mean = known.reduce((a, b) => a + b, 0) / known.length;
		return new Vector3(r[0] ?? mean, r[1] ?? mean, r[2] ?? mean);
	}

	static computeDefaultScale(size: Vector3): Vector3 | undefined {
		const m = Math.max(size.x, size.y, size.z);
		if (!(m >= 0.0001)) return undefined;
		return new Vector3().setScalar(GDTF3DService.DEFAULT_ENVELOPE_M / m);
	}

	static acquireLoadSlot(): Promise<void> {
		return GDTF3DService.slots.acquire();
	}

	static releaseLoadSlot(): void {
		GDTF3DService.slots.release();
	}

	static markSharedGeometry<T extends Object3D>(object: T): T {
		return markSharedGeometry(object);
	}

	static asGroup(object: Object3D): Group {
		if ((object as Group).isGroup) return object as Group;
		const group = new Group();
		group.add(object);
		return group;
	}

	static disposeGroup(group: Object3D): void {
		releaseLevelsOfDetail(group);
		disposeObjectTree(group);
	}

	/**
	 * Disposes the templates (a pending one once it arrives) and the fixture types built from them, and
	 * forgets them; primitives stay.
	 */
	static clearModelCache(): void {
		for (const pending of GDTF3DService.modelCache.values()) pending.then(GDTF3DService.disposeGroup, () => {});
		GDTF3DService.modelCache.clear();
		// A type's solids and placeholders are its own (its model parts are the templates' and marked shared).
		for (const type of GDTF3DService.fixtureTypes) GDTF3DService.disposeGroup(type);
		GDTF3DService.fixtureTypes.clear();
	}

	/**
	 * The primitives stay for later shows, but not their buffers in the drawing context, which outlives
	 * the editor: they are made again when a show next draws them.
	 */
	static releasePrimitiveBuffers(): void {
		for (const group of GDTF3DService.primitiveCache.values()) {
			releaseLevelsOfDetail(group);
			group.traverse((node) => (node as Mesh).geometry?.dispose());
		}
	}

	static configureLighting(object: Object3D): void {
		object.traverse((node) => {
			const mesh = node as Mesh;
			if (!mesh.isMesh) return;
			mesh.castShadow = true;
			mesh.receiveShadow = true;
			for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) if (m) m.side = 2;
		});
	}

	static debugHierarchy(object: Object3D, indent = ''): void {
		const f = (v: Vector3 | { x: number; y: number; z: number }, d: number) =>
			`[${v.x.toFixed(d)},${v.y.toFixed(d)},${v.z.toFixed(d)}]`;
		console.log(
			`${indent}${object.type} "${object.name}" pos:${f(object.position, 2)} rot:${f(object.rotation, 2)} scale:${f(object.scale, 4)}`
		);
		for (const c of object.children) GDTF3DService.debugHierarchy(c, `${indent}  `);
	}

	static createGeometryPreview(node: GeometryNode, group?: Group): Group {
		const target = group ?? Object.assign(new Group(), { name: node.name });
		const marker = (n: GeometryNode) => {
			const mesh =
				n.geometryType === 'Beam'
					? new Mesh(new ConeGeometry(0.05, 0.3, 8), new MeshStandardMaterial({ color: 0xffff00 }))
					: n.geometryType === 'Axis'
						? new Mesh(new CylinderGeometry(0.08, 0.08, 0.2, 8), new MeshStandardMaterial({ color: 0xff8800 }))
						: new Mesh(new BoxGeometry(0.1, 0.1, 0.1), new MeshStandardMaterial({ color: 0x0088ff }));
			mesh.position.set(...n.position);
			target.add(mesh);
			n.children.forEach(marker);
		};
		marker(node);
		return target;
	}

	static createBoundingBoxHelper(object: Object3D): BoxHelper {
		return new BoxHelper(object, 0x00ff00);
	}

	static getLoadingStats(object: Object3D): { meshCount: number; triangleCount: number; boundingBox: Box3 } {
		let meshCount = 0;
		let triangleCount = 0;
		object.traverse((n) => {
			const mesh = n as Mesh;
			if (!mesh.isMesh) return;
			meshCount += 1;
			triangleCount += (mesh.geometry.attributes.position?.count ?? 0) / 3;
		});
		return { meshCount, triangleCount, boundingBox: new Box3().setFromObject(object) };
	}
}
