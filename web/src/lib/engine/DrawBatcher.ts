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

type AnyMaterial = Material & Record<string, unknown> & { color?: Color; emissive?: Color; specular?: Color };

const BATCHABLE_MATERIALS = new Set([
	'MeshStandardMaterial',
	'MeshBasicMaterial',
	'MeshLambertMaterial',
	'MeshPhongMaterial'
]);

// A batched material draws every instance alike: any texture would need per-instance care, so none is taken.
const TEXTURE_KEYS = [
	'map',
	'alphaMap',
	'aoMap',
	'lightMap',
	'emissiveMap',
	'bumpMap',
	'normalMap',
	'displacementMap',
	'roughnessMap',
	'metalnessMap',
	'specularMap',
	'envMap',
	'gradientMap'
];

const SCALAR_KEYS = [
	'type',
	'version',
	'side',
	'forceSinglePass',
	'transparent',
	'opacity',
	'depthWrite',
	'depthTest',
	'depthFunc',
	'alphaTest',
	'alphaHash',
	'blending',
	'colorWrite',
	'wireframe',
	'flatShading',
	'vertexColors',
	'fog',
	'toneMapped',
	'polygonOffset',
	'polygonOffsetFactor',
	'polygonOffsetUnits',
	'premultipliedAlpha',
	'dithering',
	'alphaToCoverage',
	'stencilWrite',
	'emissiveIntensity',
	'roughness',
	'metalness',
	'shininess',
	'reflectivity',
	'combine'
];
const COLOR_KEYS = ['emissive', 'specular'];
const STATE_LENGTH = SCALAR_KEYS.length + COLOR_KEYS.length * 3;

const defaultBeforeRender = Object3D.prototype.onBeforeRender;
const defaultAfterRender = Object3D.prototype.onAfterRender;
const defaultBeforeCompile = Material.prototype.onBeforeCompile;

interface GeometryEntry {
	id: number;
	versions: number[];
}

interface MaterialEntry {
	id: number;
	state: unknown[];
}

interface Bucket {
	material: Material;
	mesh: InstancedMesh | null;
	geometry: BufferGeometry | null;
	members: Mesh[];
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

function geometryVersions(g: BufferGeometry): number[] {
	const v = attributesOf(g).map(([, a]) => a.version);
	v.push(g.index ? g.index.version : -1, Object.keys(g.attributes).length);
	return v;
}

function readMaterialState(m: AnyMaterial, out: unknown[]): void {
	let i = 0;
	for (const k of SCALAR_KEYS) out[i++] = m[k];
	for (const k of COLOR_KEYS) {
		const c = m[k] as Color | undefined;
		out[i++] = c?.r;
		out[i++] = c?.g;
		out[i++] = c?.b;
	}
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
	#buckets = new Map<string, Bucket>();
	#hidden: Mesh[] = [];
	#geometries = new WeakMap<BufferGeometry, GeometryEntry>();
	#geometryIds = new Map<string, { id: number; sample: WeakRef<BufferGeometry> }[]>();
	#materials = new WeakMap<Material, MaterialEntry>();
	#materialIds = new Map<string, number>();
	#nextId = 1;
	#scratch: unknown[] = new Array(STATE_LENGTH);
	#scene: Scene | null = null;
	#autoUpdate = true;

	constructor() {
		this.#root.name = 'DrawBatchHelper';
		this.#root.matrixAutoUpdate = false;
		this.#root.matrixWorldAutoUpdate = false;
	}

	#geometryId(g: BufferGeometry): number {
		const entry = this.#geometries.get(g);
		const versions = geometryVersions(g);
		if (entry && sameArray(entry.versions, versions)) return entry.id;
		let hash = '';
		for (const [k, a] of attributesOf(g)) hash += `${k}:${a.itemSize}:${hashArray(a.array as Float32Array)};`;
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
		this.#geometries.set(g, { id, versions });
		return id;
	}

	#materialId(m: AnyMaterial): number {
		const scratch = this.#scratch;
		readMaterialState(m, scratch);
		const entry = this.#materials.get(m);
		if (entry && sameArray(entry.state as number[], scratch as number[])) return entry.id;
		const key = scratch.join('|');
		let id = this.#materialIds.get(key);
		if (id === undefined) {
			id = this.#nextId++;
			this.#materialIds.set(key, id);
		}
		this.#materials.set(m, { id, state: scratch.slice() });
		return id;
	}

	#batchable(mesh: Mesh): boolean {
		if ((mesh as InstancedMesh).isInstancedMesh || (mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh) return false;
		if ((mesh as { isBatchedMesh?: boolean }).isBatchedMesh) return false;
		if (mesh.onBeforeRender !== defaultBeforeRender || mesh.onAfterRender !== defaultAfterRender) return false;
		if (mesh.layers.mask !== 1 || mesh.renderOrder !== 0) return false;
		const m = mesh.material as AnyMaterial;
		if (Array.isArray(m) || !m || !BATCHABLE_MATERIALS.has(m.type) || !m.visible) return false;
		if (m.onBeforeCompile !== defaultBeforeCompile || m.clippingPlanes) return false;
		for (const k of TEXTURE_KEYS) if (m[k]) return false;
		const g = mesh.geometry;
		// Groups only matter with a material list, which is never batched.
		if (!g?.attributes.position || g.drawRange.start !== 0) return false;
		if (g.drawRange.count !== Infinity || Object.keys(g.morphAttributes).length > 0) return false;
		for (const a of Object.values(g.attributes))
			if ((a as { isInterleavedBufferAttribute?: boolean }).isInterleavedBufferAttribute) return false;
		// Mirrored instances would need the opposite face winding.
		return mesh.matrixWorld.determinant() > 0;
	}

	/** Before the draw: hides the batched meshes and puts their instanced stand-ins into the scene. */
	begin(scene: Scene): void {
		if (!this.enabled) return;
		this.#scene = scene;
		scene.updateMatrixWorld();
		this.#autoUpdate = scene.matrixWorldAutoUpdate;
		scene.matrixWorldAutoUpdate = false;

		for (const bucket of this.#buckets.values()) bucket.members.length = 0;
		let skipped = 0;
		const stack: Object3D[] = [...scene.children];
		while (stack.length) {
			const node = stack.pop()!;
			if (!node.visible) continue;
			const mesh = node as Mesh;
			if (mesh.isMesh && this.#batchable(mesh)) {
				const m = mesh.material as AnyMaterial;
				// Fully transparent surfaces that write no depth change no pixel.
				if (m.transparent && m.opacity === 0 && !m.depthWrite && m.blending === NormalBlending) {
					mesh.visible = false;
					this.#hidden.push(mesh);
					skipped++;
				} else {
					const key = `${this.#geometryId(mesh.geometry)}/${this.#materialId(m)}`;
					let bucket = this.#buckets.get(key);
					if (!bucket) {
						const material = m.clone();
						(material as AnyMaterial).color?.setRGB(1, 1, 1);
						bucket = { material, mesh: null, geometry: null, members: [], idleFrames: 0 };
						this.#buckets.set(key, bucket);
					}
					bucket.members.push(mesh);
				}
			}
			const children = node.children;
			for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
		}

		let batches = 0;
		let batched = 0;
		this.#root.clear();
		for (const [key, bucket] of this.#buckets) {
			const n = bucket.members.length;
			if (n < this.minInstances) {
				if (++bucket.idleFrames > IDLE_FRAMES_BEFORE_RELEASE) {
					bucket.mesh?.dispose();
					bucket.material.dispose();
					this.#buckets.delete(key);
				}
				continue;
			}
			bucket.idleFrames = 0;
			this.#fill(bucket);
			this.#root.add(bucket.mesh!);
			for (const mesh of bucket.members) {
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

	#fill(bucket: Bucket): void {
		const members = bucket.members;
		const n = members.length;
		let mesh = bucket.mesh;
		if (!mesh || mesh.instanceMatrix.count < n) {
			mesh?.dispose();
			const capacity = Math.max(n, (mesh?.instanceMatrix.count ?? 0) * 2);
			mesh = new InstancedMesh(members[0]!.geometry, bucket.material, capacity);
			mesh.instanceColor = new InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
			mesh.frustumCulled = false;
			mesh.matrixAutoUpdate = false;
			bucket.mesh = mesh;
		}
		// Keep drawing with the same live geometry while any member still has it, so no other copy is uploaded.
		if (!members.some((m) => m.geometry === bucket.geometry)) bucket.geometry = members[0]!.geometry;
		mesh.geometry = bucket.geometry!;
		const matrices = mesh.instanceMatrix.array as Float32Array;
		const colors = mesh.instanceColor!.array as Float32Array;
		let matricesChanged = mesh.count !== n;
		let colorsChanged = matricesChanged;
		for (let i = 0; i < n; i++) {
			const member = members[i]!;
			const e = member.matrixWorld.elements;
			const o = i * 16;
			for (let j = 0; j < 16; j++) {
				if (matrices[o + j] !== e[j]) {
					matrices[o + j] = e[j]!;
					matricesChanged = true;
				}
			}
			const c = (member.material as AnyMaterial).color;
			const r = c ? c.r : 1;
			const g = c ? c.g : 1;
			const b = c ? c.b : 1;
			const k = i * 3;
			if (colors[k] !== r || colors[k + 1] !== g || colors[k + 2] !== b) {
				colors[k] = r;
				colors[k + 1] = g;
				colors[k + 2] = b;
				colorsChanged = true;
			}
		}
		mesh.count = n;
		if (matricesChanged) mesh.instanceMatrix.needsUpdate = true;
		if (colorsChanged) mesh.instanceColor!.needsUpdate = true;
	}

	/** After the draw: the scene is as it was. */
	end(): void {
		const scene = this.#scene;
		if (!scene) return;
		for (const mesh of this.#hidden) mesh.visible = true;
		this.#hidden.length = 0;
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
			bucket.material.dispose();
		}
		this.#buckets.clear();
		this.#root.clear();
		this.#geometryIds.clear();
		this.#materialIds.clear();
	}
}
