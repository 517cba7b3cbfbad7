// Simplified copies of model meshes for the frames drawn while the camera moves, made once per fixture
// type and once per imported model file when it loads: a copy of each large mesh, and for a fixture
// type one stand-in for the whole model (all its solid parts merged in the model's frame and clustered
// down to a few dozen triangles), drawn in place of a far fixture. Every copy of the model shares them,
// and they go when the model's template is released.
//
// Welding and simplifying a model takes tens to hundreds of milliseconds, more than a frame: it runs in a
// worker, off the page, while the import goes on; the page only copies the positions out and builds the
// small copies that come back. Until they come, a moving frame draws the model whole. Where no worker
// starts the jobs run on the page, one after each drawn frame. The simplifier runs as WebAssembly;
// where it cannot run the models simply have no simpler copies and every frame draws them whole.
import { BufferAttribute, BufferGeometry, type Color, Matrix4, type Material, type Mesh, type Object3D } from 'three';
import { MeshoptSimplifier } from 'meshoptimizer';
import { pageYield } from './pageSlices';
import {
	MIN_TRIANGLES,
	runJob,
	type Part,
	type Shape,
	type Simplified,
	type SimplifyAnswer,
	type SimplifyJob
} from './levelOfDetailCore';

const simpler = new WeakMap<BufferGeometry, BufferGeometry>();
/** Geometries whose copy is being made (or was found not worth making). */
const started = new WeakSet<BufferGeometry>();
/**
 * Stand-ins by the geometry of the model's first mesh, which every copy of the model shares; types
 * built from the same primitives can share that one, so each entry names all the model's geometries.
 */
const standIns = new WeakMap<BufferGeometry, { key: string; geometry: BufferGeometry }[]>();
/** The keys of the stand-ins being made, by the same first geometry. */
const standInsStarted = new WeakMap<BufferGeometry, Set<string>>();
/** Counts the stand-ins made: a copy found to have none looks again once another arrived. */
let standInsMade = 0;
/** What each drawn copy of a model was found to stand in with (null: none, as of `made` stand-ins). */
const standInOf = new WeakMap<Object3D, { found: BufferGeometry | null; made: number }>();

function firstMesh(root: Object3D): Mesh | undefined {
	const mesh = root as Mesh;
	if (mesh.isMesh) return mesh;
	for (const child of root.children) {
		const found = firstMesh(child);
		if (found) return found;
	}
	return undefined;
}

function geometryKey(root: Object3D): string {
	const ids: number[] = [];
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (mesh.isMesh && mesh.geometry) ids.push(mesh.geometry.id);
	});
	return ids.join(',');
}

/** The stand-in of a fixture model (or of a copy of it), when it has one; in the model's own frame. */
export function modelStandIn(root: Object3D): BufferGeometry | undefined {
	let seen = standInOf.get(root);
	if (seen === undefined || (seen.found === null && seen.made !== standInsMade)) {
		const mesh = firstMesh(root);
		const entries = mesh ? standIns.get(mesh.geometry) : undefined;
		const key = entries ? geometryKey(root) : '';
		seen = { found: entries?.find((e) => e.key === key)?.geometry ?? null, made: standInsMade };
		standInOf.set(root, seen);
	}
	return seen.found ?? undefined;
}

/** The colour a model's stand-in is drawn in: its first part's. */
export function standInColor(root: Object3D): Color | undefined {
	const material = firstMesh(root)?.material;
	return ((Array.isArray(material) ? material[0] : material) as { color?: Color } | undefined)?.color;
}

/** The simpler copy of a geometry, when it has one. */
export function levelOfDetail(geometry: BufferGeometry): BufferGeometry | undefined {
	return simpler.get(geometry);
}

// ---- where the jobs run ----

let pageReady: Promise<boolean> | null = null;
function simplifierReady(): Promise<boolean> {
	pageReady ??= MeshoptSimplifier.ready.then(
		() => MeshoptSimplifier.supported,
		() => false
	);
	return pageReady;
}

/** On the page, one job after each drawn frame. */
let pageQueue: Promise<unknown> = Promise.resolve();
function runOnPage(job: SimplifyJob): Promise<Simplified | null> {
	const run = pageQueue.then(async () => {
		await pageYield();
		return (await simplifierReady()) ? runJob(MeshoptSimplifier, job) : null;
	});
	pageQueue = run.catch(() => null);
	return run;
}

/** The one worker of the page, started on the first job; null once it proved unable to run. */
let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, { job: SimplifyJob; resolve: (result: Simplified | null) => void }>();

/** The worker cannot run the jobs: those waiting and all later ones run on the page. */
function leaveWorker(): void {
	worker?.terminate();
	worker = null;
	const jobs = [...waiting.values()];
	waiting.clear();
	for (const { job, resolve } of jobs) void runOnPage(job).then(resolve, () => resolve(null));
}

function startWorker(): Worker | null {
	if (typeof Worker === 'undefined') return null;
	try {
		const started = new Worker(new URL('./levelOfDetailWorker.ts', import.meta.url), { type: 'module' });
		started.onmessage = (event: MessageEvent<SimplifyAnswer | { ready: boolean }>) => {
			const answer = event.data;
			if ('ready' in answer) {
				if (!answer.ready) leaveWorker();
				return;
			}
			const entry = waiting.get(answer.id);
			if (!entry) return;
			waiting.delete(answer.id);
			if ('error' in answer) console.warn('[levelOfDetail] no simpler copy:', answer.error);
			entry.resolve('result' in answer ? answer.result : null);
		};
		started.onerror = (event) => {
			event.preventDefault?.();
			console.warn('[levelOfDetail] the worker did not start; simplifying on the page');
			leaveWorker();
		};
		return started;
	} catch {
		return null;
	}
}

function runJobSomewhere(job: SimplifyJob, transfer: Transferable[]): Promise<Simplified | null> {
	if (worker === undefined) worker = startWorker();
	if (!worker) return runOnPage(job);
	const running = worker;
	return new Promise((resolve) => {
		waiting.set(job.id, { job, resolve });
		running.postMessage(job, transfer);
	});
}

// ---- the jobs of a model ----

/** A mesh's corner positions as plain floats, whatever the attribute's layout (interleaved, quantized). */
function positionsOf(position: BufferGeometry['attributes'][string]): Float32Array {
	const plain = !(position as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute;
	if (plain && position.array instanceof Float32Array) return position.array.slice(0, position.count * 3);
	const out = new Float32Array(position.count * 3);
	for (let i = 0; i < position.count; i++) {
		out[i * 3] = position.getX(i);
		out[i * 3 + 1] = position.getY(i);
		out[i * 3 + 2] = position.getZ(i);
	}
	return out;
}

/**
 * A copy of a mesh's positions and corners for a job, or nothing where the simplifier has no use for them
 * or the copy would not look like the mesh: the copy has positions and normals only, so a mesh coloured
 * by its corners would draw black, and one of several materials (drawn by groups) would not draw at all.
 */
function shapeOf(mesh: Mesh): Shape | undefined {
	const { geometry, material } = mesh;
	if (Array.isArray(material) || (material as Material | undefined)?.vertexColors) return undefined;
	const position = geometry.getAttribute('position');
	if (!position || position.itemSize !== 3) return undefined;
	const index = geometry.index;
	const corners = index ? index.count : position.count;
	if (corners / 3 < MIN_TRIANGLES) return undefined;
	const copy =
		index && (index.array instanceof Uint32Array || index.array instanceof Uint16Array)
			? index.array.slice(0, index.count)
			: index
				? Uint32Array.from(index.array as ArrayLike<number>).slice(0, index.count)
				: null;
	return { position: positionsOf(position), index: copy };
}

function transferOf(shapes: readonly Shape[]): Transferable[] {
	const out: Transferable[] = [];
	for (const s of shapes) {
		out.push(s.position.buffer);
		if (s.index) out.push(s.index.buffer);
	}
	return out;
}

/** The answer as a faceted geometry (a corner per triangle) with normals of its own: lit like the model. */
function facetedCopy(result: Simplified): BufferGeometry {
	const welded = new BufferGeometry();
	welded.setAttribute('position', new BufferAttribute(result.positions, 3));
	welded.setIndex(new BufferAttribute(result.indices, 1));
	const copy = welded.toNonIndexed();
	copy.computeVertexNormals();
	return copy;
}

/** The model's solid parts in its own frame, for its stand-in. */
function solidParts(model: Object3D): Part[] {
	model.updateMatrixWorld(true);
	const toModel = new Matrix4().copy(model.matrixWorld).invert();
	const parts: Part[] = [];
	model.traverse((node) => {
		const mesh = node as Mesh;
		const material = mesh.material as Material | undefined;
		// Beams and glass are no part of the solid shape; a hidden part is not drawn.
		if (!mesh.isMesh || !mesh.visible || !material || Array.isArray(material) || material.transparent) return;
		const position = mesh.geometry?.getAttribute('position');
		if (!position || position.itemSize !== 3) return;
		const index = mesh.geometry.index;
		parts.push({
			position: positionsOf(position),
			index: index ? Uint32Array.from(index.array as ArrayLike<number>).slice(0, index.count) : null,
			matrix: new Matrix4().multiplyMatrices(toModel, mesh.matrixWorld).toArray()
		});
	});
	return parts;
}

/** Jobs asked for and not answered yet; the benchmarks wait for none before timing moving frames. */
let pending = 0;

export function pendingLevelsOfDetail(): number {
	return pending;
}

/**
 * Gives a model's large meshes their simpler copies and, for a fixture model (`standIn`), the model its
 * stand-in, shared by every clone of the model. The page only copies the model's positions out here; the
 * promise settles once every copy is made (or found not worth making) and never rejects.
 */
export async function addLevelsOfDetail(model: Object3D, { standIn = true } = {}): Promise<void> {
	const jobs: Promise<void>[] = [];
	pending += 1;
	try {
		model.traverse((node) => {
			const mesh = node as Mesh;
			if (!mesh.isMesh || !mesh.geometry || started.has(mesh.geometry)) return;
			const geometry = mesh.geometry;
			started.add(geometry);
			const shape = shapeOf(mesh);
			if (!shape) return;
			const job: SimplifyJob = { id: nextId++, kind: 'mesh', shape };
			jobs.push(
				runJobSomewhere(job, transferOf([shape])).then((result) => {
					if (!result) return;
					const copy = facetedCopy(result);
					copy.boundingBox = geometry.boundingBox;
					copy.boundingSphere = geometry.boundingSphere;
					simpler.set(geometry, copy);
				})
			);
		});
		const first = standIn ? firstMesh(model)?.geometry : undefined;
		const key = first ? geometryKey(model) : '';
		const begun = first ? (standInsStarted.get(first) ?? new Set<string>()) : undefined;
		if (first && begun && !begun.has(key)) {
			begun.add(key);
			standInsStarted.set(first, begun);
			const parts = solidParts(model);
			if (parts.length > 0) {
				const job: SimplifyJob = { id: nextId++, kind: 'standIn', parts };
				jobs.push(
					runJobSomewhere(job, transferOf(parts)).then((result) => {
						if (!result) return;
						const geometry = facetedCopy(result);
						geometry.computeBoundingSphere();
						standIns.set(first, [...(standIns.get(first) ?? []), { key, geometry }]);
						standInsMade += 1;
					})
				);
			}
		}
	} catch (error) {
		console.warn('[levelOfDetail] no simpler copies:', error);
	}
	await Promise.all(
		jobs.map((j) => j.catch((error: unknown) => console.warn('[levelOfDetail] no simpler copy:', error)))
	);
	pending -= 1;
}

/**
 * Frees the simpler copies and stand-ins of a model whose template is released: a geometry the renderer
 * drew keeps its buffers (and the arrays behind them) until it is disposed.
 */
export function releaseLevelsOfDetail(model: Object3D): void {
	model.traverse((node) => {
		const geometry = (node as Mesh).geometry;
		if (!(node as Mesh).isMesh || !geometry) return;
		simpler.get(geometry)?.dispose();
		simpler.delete(geometry);
		// A geometry kept for later shows (a built-in primitive) gets its copy again when it is next loaded.
		started.delete(geometry);
		for (const entry of standIns.get(geometry) ?? []) entry.geometry.dispose();
		standIns.delete(geometry);
		standInsStarted.delete(geometry);
	});
}
