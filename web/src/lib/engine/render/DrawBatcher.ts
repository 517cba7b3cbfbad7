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
	type BufferAttribute,
	type Color,
	type Scene
} from 'three';
import { updateWorldMatrices, worldVersionOf } from './worldMatrices';

type AnyMaterial = Material & Record<string, unknown> & { color?: Color; emissive?: Color; specular?: Color };

const BATCHABLE_MATERIALS = new Set([
	'MeshStandardMaterial',
	'MeshBasicMaterial',
	'MeshLambertMaterial',
	'MeshPhongMaterial'
]);

// A batched material draws every instance alike: any texture would need per-instance care, so none is taken.
// Properties are read by name, not through a key list: this runs for every mesh of every frame, and a
// keyed read of many shapes of material is several times slower.
function hasTexture(m: AnyMaterial): boolean {
	return !!(
		m.map ||
		m.alphaMap ||
		m.aoMap ||
		m.lightMap ||
		m.emissiveMap ||
		m.bumpMap ||
		m.normalMap ||
		m.displacementMap ||
		m.roughnessMap ||
		m.metalnessMap ||
		m.specularMap ||
		m.envMap ||
		m.gradientMap
	);
}

/** Entries of a material's look that the batch material copies: all but the base colour. */
const STATE_LENGTH = 37;

const defaultBeforeRender = Object3D.prototype.onBeforeRender;
const defaultAfterRender = Object3D.prototype.onAfterRender;
const defaultBeforeCompile = Material.prototype.onBeforeCompile;

/** A geometry's id and what it was computed from; it holds while the same attributes keep their versions. */
interface GeometryEntry {
	id: number;
	names: string[];
	attributes: unknown[];
	versions: number[];
	index: BufferAttribute | null;
	indexVersion: number;
	/** Every attribute is a plain buffer attribute (an interleaved one is never instanced). */
	plain: boolean;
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

function hashArray(array: ArrayLike<number> & { buffer: ArrayBufferLike; byteOffset: number; byteLength: number }) {
	const words = new Uint32Array(array.buffer, array.byteOffset, array.byteLength >> 2);
	let h1 = 0x811c9dc5;
	let h2 = 0x01000193;
	for (let i = 0; i < words.length; i++) {
		const w = words[i]!;
		h1 = Math.imul(h1 ^ w, 0x01000193);
		h2 = Math.imul(h2 ^ (w >>> 7) ^ i, 0x5bd1e995);
	}
	for (let i = words.length << 2; i < array.byteLength; i++) {
		h1 = Math.imul(h1 ^ new Uint8Array(array.buffer, array.byteOffset + i, 1)[0]!, 0x01000193);
	}
	return `${(h1 >>> 0).toString(36)}.${(h2 >>> 0).toString(36)}.${array.byteLength}`;
}

function sameArray(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
	if (a.length !== b.length || a.constructor !== b.constructor) return false;
	for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
	return true;
}

function attributesOf(g: BufferGeometry): [string, BufferAttribute][] {
	return Object.keys(g.attributes)
		.sort()
		.map((k) => [k, g.attributes[k] as BufferAttribute]);
}

function sameGeometryContent(a: BufferGeometry, b: BufferGeometry): boolean {
	const aa = attributesOf(a);
	const ba = attributesOf(b);
	if (aa.length !== ba.length) return false;
	for (let i = 0; i < aa.length; i++) {
		const [ka, va] = aa[i]!;
		const [kb, vb] = ba[i]!;
		if (ka !== kb || va.itemSize !== vb.itemSize || va.normalized !== vb.normalized) return false;
		if (!sameArray(va.array, vb.array)) return false;
	}
	if (!a.index !== !b.index) return false;
	return !a.index || sameArray(a.index.array, b.index!.array);
}

/** Whether the entry still describes the geometry: the same attribute objects at the same versions. */
function entryHolds(entry: GeometryEntry, g: BufferGeometry): boolean {
	const index = g.index;
	if (index !== entry.index || (index !== null && index.version !== entry.indexVersion)) return false;
	const names = entry.names;
	let count = 0;
	for (const _ in g.attributes) count++;
	if (count !== names.length) return false;
	for (let i = 0; i < names.length; i++) {
		const a = g.attributes[names[i]!] as BufferAttribute | undefined;
		if (a === undefined || a !== entry.attributes[i] || a.version !== entry.versions[i]) return false;
	}
	return true;
}

/** Whether a geometry, described by its confirmed entry, can be drawn as instances. */
function geometryBatchable(entry: GeometryEntry, g: BufferGeometry): boolean {
	// Groups only matter with a material list, which is never batched.
	if (!entry.plain || !g.attributes.position || g.drawRange.start !== 0 || g.drawRange.count !== Infinity) return false;
	for (const _ in g.morphAttributes) return false;
	return true;
}

function readMaterialState(m: AnyMaterial, out: unknown[]): void {
	out[0] = m.type;
	out[1] = m.version;
	out[2] = m.side;
	out[3] = m.forceSinglePass;
	out[4] = m.transparent;
	out[5] = m.opacity;
	out[6] = m.depthWrite;
	out[7] = m.depthTest;
	out[8] = m.depthFunc;
	out[9] = m.alphaTest;
	out[10] = m.alphaHash;
	out[11] = m.blending;
	out[12] = m.colorWrite;
	out[13] = m.wireframe;
	out[14] = m.flatShading;
	out[15] = m.vertexColors;
	out[16] = m.fog;
	out[17] = m.toneMapped;
	out[18] = m.polygonOffset;
	out[19] = m.polygonOffsetFactor;
	out[20] = m.polygonOffsetUnits;
	out[21] = m.premultipliedAlpha;
	out[22] = m.dithering;
	out[23] = m.alphaToCoverage;
	out[24] = m.stencilWrite;
	out[25] = m.emissiveIntensity;
	out[26] = m.roughness;
	out[27] = m.metalness;
	out[28] = m.shininess;
	out[29] = m.reflectivity;
	out[30] = m.combine;
	const e = m.emissive;
	out[31] = e?.r;
	out[32] = e?.g;
	out[33] = e?.b;
	const sp = m.specular;
	out[34] = sp?.r;
	out[35] = sp?.g;
	out[36] = sp?.b;
}

/**
 * Whether a material still has the look read into `s`; stops at the first difference. It checks the entries
 * `readMaterialState` writes, in its order: a property added there must be added here.
 */
function stateHolds(m: AnyMaterial, s: unknown[]): boolean {
	const e = m.emissive;
	const sp = m.specular;
	return (
		s[1] === m.version &&
		s[0] === m.type &&
		s[2] === m.side &&
		s[3] === m.forceSinglePass &&
		s[4] === m.transparent &&
		s[5] === m.opacity &&
		s[6] === m.depthWrite &&
		s[7] === m.depthTest &&
		s[8] === m.depthFunc &&
		s[9] === m.alphaTest &&
		s[10] === m.alphaHash &&
		s[11] === m.blending &&
		s[12] === m.colorWrite &&
		s[13] === m.wireframe &&
		s[14] === m.flatShading &&
		s[15] === m.vertexColors &&
		s[16] === m.fog &&
		s[17] === m.toneMapped &&
		s[18] === m.polygonOffset &&
		s[19] === m.polygonOffsetFactor &&
		s[20] === m.polygonOffsetUnits &&
		s[21] === m.premultipliedAlpha &&
		s[22] === m.dithering &&
		s[23] === m.alphaToCoverage &&
		s[24] === m.stencilWrite &&
		s[25] === m.emissiveIntensity &&
		s[26] === m.roughness &&
		s[27] === m.metalness &&
		s[28] === m.shininess &&
		s[29] === m.reflectivity &&
		s[30] === m.combine &&
		s[31] === e?.r &&
		s[32] === e?.g &&
		s[33] === e?.b &&
		s[34] === sp?.r &&
		s[35] === sp?.g &&
		s[36] === sp?.b
	);
}

/** What a material allows, apart from its look: only untextured materials of the plain kinds are instanced. */
function materialBatchable(m: AnyMaterial): boolean {
	return (
		BATCHABLE_MATERIALS.has(m.type) &&
		m.visible &&
		m.onBeforeCompile === defaultBeforeCompile &&
		!m.clippingPlanes &&
		!hasTexture(m)
	);
}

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
