// Draws repeated meshes as instanced draws. The plan stays one mesh per part in the scene graph
// (picking, colouring, copying and saving see ordinary meshes); for the length of one draw, the meshes
// that share a geometry content and a material look are hidden and drawn by one InstancedMesh per such
// bucket, with each mesh's world matrix and base colour as instance attributes. On software GL the cost
// is per draw call, so thousands of fixtures of a few kinds become a few draws.
import {
	BufferGeometry,
	Group,
	InstancedBufferAttribute,
	InstancedMesh,
	Material,
	Mesh,
	NormalBlending,
	Object3D,
	type Scene
} from 'three';
import {
	attributesOf,
	entryHolds,
	geometryBatchable,
	hashArray,
	sameGeometryContent,
	type GeometryShape
} from './geometryContent';
import { materialBatchable, readMaterialState, stateHolds, STATE_LENGTH, type AnyMaterial } from './materialLook';
import { updateWorldMatrices, worldVersionOf } from './worldMatrices';

const defaultBeforeRender = Object3D.prototype.onBeforeRender;
const defaultAfterRender = Object3D.prototype.onAfterRender;

/** A geometry's id, the shape it was computed from, and what was last found of it. */
interface GeometryEntry extends GeometryShape {
	id: number;
	owner: DrawBatcher;
	/** The frame in which the entry was last confirmed, and whether the geometry could be instanced then. */
	checked: number;
	batchable: boolean;
}

interface MaterialEntry {
	id: number;
	state: unknown[];
	owner: DrawBatcher;
	/** The frame in which the look was last confirmed, and what it allowed then. */
	checked: number;
	batchable: boolean;
	/** Fully transparent and writing no depth: such a surface changes no pixel. */
	invisible: boolean;
	/** The bucket the material's meshes went to last, with that bucket's geometry id. */
	geometryId: number;
	bucket: Bucket | null;
}

// Entries live on the geometries and materials themselves: a property read is several times cheaper than
// a WeakMap look-up, and this runs for every mesh of every frame. Clones and copies never carry them.
const ENTRY = Symbol('drawBatchEntry');
type WithEntry<T> = { [ENTRY]?: T };

interface Bucket {
	/** Null once the bucket was released. */
	material: Material | null;
	mesh: InstancedMesh | null;
	geometry: BufferGeometry | null;
	members: Mesh[];
	/** Which member each instance slot was last written from, at which world version. */
	slotMembers: (Mesh | null)[];
	slotVersions: number[];
	idleFrames: number;
}

/** Buckets left unused this many frames are released. */
const IDLE_FRAMES_BEFORE_RELEASE = 120;

export interface BatchStats {
	/** Instanced draws made in the last frame. */
	batches: number;
	/** Meshes those draws stood in for. */
	batchedMeshes: number;
	/** Invisible meshes (rails of opacity 0) left out of the last frame. */
	skippedMeshes: number;
}

export class DrawBatcher {
	/** A bucket with fewer meshes than this is drawn as it is. */
	minInstances = 2;
	enabled = true;
	readonly stats: BatchStats = { batches: 0, batchedMeshes: 0, skippedMeshes: 0 };

	#root = new Group();
	/** Keyed by geometry id times 2^26 plus material id (both stay far below 2^26). */
	#buckets = new Map<number, Bucket>();
	#hidden: Mesh[] = [];
	#geometryIds = new Map<string, { id: number; sample: WeakRef<BufferGeometry> }[]>();
	#materialIds = new Map<string, number>();
	#nextId = 1;
	#frame = 0;
	#scratch: unknown[] = new Array(STATE_LENGTH);
	#scene: Scene | null = null;
	#autoUpdate = true;
	#skipped = 0;

	constructor() {
		this.#root.name = 'DrawBatchHelper';
		this.#root.matrixAutoUpdate = false;
		this.#root.matrixWorldAutoUpdate = false;
	}

	/** The geometry's entry, confirmed at most once a frame (geometries shared by many meshes are common). */
	#geometryEntry(g: BufferGeometry): GeometryEntry {
		const entry = (g as WithEntry<GeometryEntry>)[ENTRY];
		if (entry !== undefined && entry.owner === this) {
			if (entry.checked === this.#frame) return entry;
			if (entryHolds(entry, g)) {
				entry.checked = this.#frame;
				entry.batchable = geometryBatchable(entry, g);
				return entry;
			}
		}
		const attributes = attributesOf(g);
		let hash = '';
		for (const [k, a] of attributes) hash += `${k}:${a.itemSize}:${hashArray(a.array as Float32Array)};`;
		if (g.index) hash += `i:${hashArray(g.index.array as Uint32Array)}`;
		// Equal hashes are confirmed by comparing the content, so a collision never merges two shapes.
		const candidates = this.#geometryIds.get(hash) ?? [];
		let id: number | undefined;
		for (const c of candidates) {
			const sample = c.sample.deref();
			// A sample that was collected leaves its id to the next geometry of the same hash.
			if (!sample) c.sample = new WeakRef(g);
			if (!sample || sample === g || sameGeometryContent(sample, g)) {
				id = c.id;
				break;
			}
		}
		if (id === undefined) {
			id = this.#nextId++;
			candidates.push({ id, sample: new WeakRef(g) });
			this.#geometryIds.set(hash, candidates);
		}
		const fresh: GeometryEntry = {
			id,
			names: attributes.map(([k]) => k),
			attributes: attributes.map(([, a]) => a),
			versions: attributes.map(([, a]) => a.version),
			index: g.index,
			indexVersion: g.index ? g.index.version : -1,
			plain: attributes.every(
				([, a]) => !(a as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute
			),
			owner: this,
			checked: this.#frame,
			batchable: false
		};
		fresh.batchable = geometryBatchable(fresh, g);
		(g as WithEntry<GeometryEntry>)[ENTRY] = fresh;
		return fresh;
	}

	/** The material's entry, its look confirmed at most once a frame. */
	#materialEntry(m: AnyMaterial): MaterialEntry {
		const entry = (m as WithEntry<MaterialEntry>)[ENTRY];
		if (entry !== undefined && entry.owner === this) {
			if (entry.checked === this.#frame) return entry;
			if (stateHolds(m, entry.state)) {
				entry.checked = this.#frame;
				entry.batchable = materialBatchable(m);
				return entry;
			}
		}
		const scratch = this.#scratch;
		readMaterialState(m, scratch);
		const key = scratch.join('|');
		let id = this.#materialIds.get(key);
		if (id === undefined) {
			id = this.#nextId++;
			this.#materialIds.set(key, id);
		}
		const fresh: MaterialEntry = {
			id,
			state: scratch.slice(),
			owner: this,
			checked: this.#frame,
			batchable: materialBatchable(m),
			invisible: m.transparent && m.opacity === 0 && !m.depthWrite && m.blending === NormalBlending,
			geometryId: 0,
			bucket: null
		};
		(m as WithEntry<MaterialEntry>)[ENTRY] = fresh;
		return fresh;
	}

	/** Before the draw: hides the batched meshes and puts their instanced stand-ins into the scene. */
	begin(scene: Scene): void {
		if (!this.enabled) return;
		this.#scene = scene;
		this.#frame++;
		this.#autoUpdate = scene.matrixWorldAutoUpdate;
		scene.matrixWorldAutoUpdate = false;

		for (const bucket of this.#buckets.values()) bucket.members.length = 0;
		this.#skipped = 0;
		// One walk brings the world matrices up to date and hands over the visible meshes.
		updateWorldMatrices(scene, this.#gather);
		const skipped = this.#skipped;

		let batches = 0;
		let batched = 0;
		this.#root.clear();
		for (const [key, bucket] of this.#buckets) {
			if (bucket.members.length < this.minInstances) {
				if (++bucket.idleFrames > IDLE_FRAMES_BEFORE_RELEASE) {
					bucket.mesh?.dispose();
					bucket.material!.dispose();
					// Entries that still point here look the bucket up afresh.
					bucket.material = null;
					this.#buckets.delete(key);
				}
				continue;
			}
			bucket.idleFrames = 0;
			const n = this.#fill(bucket);
			if (n < this.minInstances) continue;
			this.#root.add(bucket.mesh!);
			const members = bucket.members;
			for (let i = 0; i < n; i++) {
				const mesh = members[i]!;
				mesh.visible = false;
				this.#hidden.push(mesh);
			}
			batches++;
			batched += n;
		}
		this.stats.batches = batches;
		this.stats.batchedMeshes = batched;
		this.stats.skippedMeshes = skipped;
		if (batches > 0) {
			scene.children.push(this.#root);
			(this.#root as { parent: Object3D | null }).parent = scene;
		}
	}

	/** Puts a visible mesh into its bucket, or hides it when it changes no pixel. */
	readonly #gather = (mesh: Mesh): void => {
		if (!this.#canInstance(mesh)) return;
		const m = mesh.material as AnyMaterial;
		const material = this.#materialEntry(m);
		if (!material.batchable) return;
		const geometry = this.#geometryEntry(mesh.geometry);
		if (!geometry.batchable) return;
		if (material.invisible) {
			mesh.visible = false;
			this.#hidden.push(mesh);
			this.#skipped++;
			return;
		}
		let bucket = material.bucket;
		if (bucket === null || material.geometryId !== geometry.id || bucket.material === null) {
			bucket = this.#bucket(geometry.id, material.id, m);
			material.bucket = bucket;
			material.geometryId = geometry.id;
		}
		bucket.members.push(mesh);
	};

	/** What the mesh itself allows (its material and geometry are judged by their entries). */
	#canInstance(mesh: Mesh): boolean {
		return !(
			(mesh as InstancedMesh).isInstancedMesh ||
			(mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh ||
			(mesh as { isBatchedMesh?: boolean }).isBatchedMesh ||
			mesh.onBeforeRender !== defaultBeforeRender ||
			mesh.onAfterRender !== defaultAfterRender ||
			mesh.layers.mask !== 1 ||
			mesh.renderOrder !== 0 ||
			Array.isArray(mesh.material) ||
			!mesh.material ||
			!mesh.geometry
		);
	}

	#bucket(geometryId: number, materialId: number, m: AnyMaterial): Bucket {
		const key = geometryId * 67108864 + materialId;
		let bucket = this.#buckets.get(key);
		if (!bucket) {
			const material = m.clone();
			(material as AnyMaterial).color?.setRGB(1, 1, 1);
			bucket = { material, mesh: null, geometry: null, members: [], slotMembers: [], slotVersions: [], idleFrames: 0 };
			this.#buckets.set(key, bucket);
		}
		return bucket;
	}

	/**
	 * Writes the members' world matrices and colours into the bucket's instances; returns how many it took.
	 * The members it took are moved to the front of `members`. A mirrored member is left to draw on its own
	 * (an instance would need the opposite face winding); only a changed matrix is tested for that, since an
	 * instance slot only ever holds matrices that passed. A slot last written from the same member at the same
	 * world version is left as it is without reading the matrix.
	 */
	#fill(bucket: Bucket): number {
		const members = bucket.members;
		const n = members.length;
		let mesh = bucket.mesh;
		if (!mesh || mesh.instanceMatrix.count < n) {
			mesh?.dispose();
			const capacity = Math.max(n, (mesh?.instanceMatrix.count ?? 0) * 2);
			mesh = new InstancedMesh(members[0]!.geometry, bucket.material!, capacity);
			mesh.instanceColor = new InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
			// A fresh slot holds no matrix that passed the mirror test.
			(mesh.instanceMatrix.array as Float32Array).fill(NaN);
			bucket.slotMembers.length = 0;
			bucket.slotVersions.length = 0;
			mesh.frustumCulled = false;
			mesh.matrixAutoUpdate = false;
			bucket.mesh = mesh;
		}
		// Keep drawing with the same live geometry while any member still has it, so no other copy is uploaded.
		if (!members.some((m) => m.geometry === bucket.geometry)) bucket.geometry = members[0]!.geometry;
		mesh.geometry = bucket.geometry!;
		const matrices = mesh.instanceMatrix.array as Float32Array;
		const colors = mesh.instanceColor!.array as Float32Array;
		let matricesChanged = false;
		let colorsChanged = false;
		const slotMembers = bucket.slotMembers;
		const slotVersions = bucket.slotVersions;
		let w = 0;
		for (let i = 0; i < n; i++) {
			const member = members[i]!;
			const version = worldVersionOf(member);
			if (slotMembers[w] !== member || slotVersions[w] !== version || version === 0) {
				const e = member.matrixWorld.elements;
				const o = w * 16;
				let same = true;
				for (let j = 0; j < 16; j++) {
					if (matrices[o + j] !== e[j]) {
						same = false;
						break;
					}
				}
				if (!same) {
					if (!(member.matrixWorld.determinant() > 0)) continue;
					for (let j = 0; j < 16; j++) matrices[o + j] = e[j]!;
					matricesChanged = true;
				}
				slotMembers[w] = member;
				slotVersions[w] = version;
			}
			const c = (member.material as AnyMaterial).color;
			const r = c ? c.r : 1;
			const g = c ? c.g : 1;
			const b = c ? c.b : 1;
			const k = w * 3;
			if (colors[k] !== r || colors[k + 1] !== g || colors[k + 2] !== b) {
				colors[k] = r;
				colors[k + 1] = g;
				colors[k + 2] = b;
				colorsChanged = true;
			}
			members[w++] = member;
		}
		// Slots past the count let go of the meshes they were written from.
		if (slotMembers.length > w) {
			slotMembers.length = w;
			slotVersions.length = w;
		}
		if (mesh.count !== w) matricesChanged = colorsChanged = true;
		mesh.count = w;
		members.length = w;
		if (matricesChanged) mesh.instanceMatrix.needsUpdate = true;
		if (colorsChanged) mesh.instanceColor!.needsUpdate = true;
		return w;
	}

	/** After the draw: the scene is as it was. */
	end(): void {
		const scene = this.#scene;
		if (!scene) return;
		const hidden = this.#hidden;
		for (let i = 0; i < hidden.length; i++) hidden[i]!.visible = true;
		hidden.length = 0;
		const i = scene.children.lastIndexOf(this.#root);
		if (i >= 0) scene.children.splice(i, 1);
		(this.#root as { parent: Object3D | null }).parent = null;
		scene.matrixWorldAutoUpdate = this.#autoUpdate;
		this.#scene = null;
	}

	/** Releases the instance buffers and batch materials; the geometries belong to the plan. */
	dispose(): void {
		this.end();
		for (const bucket of this.#buckets.values()) {
			bucket.mesh?.dispose();
			bucket.material?.dispose();
			bucket.material = null;
		}
		this.#buckets.clear();
		this.#root.clear();
		this.#geometryIds.clear();
		this.#materialIds.clear();
	}
}
