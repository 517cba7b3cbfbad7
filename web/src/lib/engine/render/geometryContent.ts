// What makes two geometries one for the draw batcher: the same attributes with the same content. A
// content hash finds the candidates and a full comparison confirms them; a shape, once read, holds while
// its attribute objects keep their versions, so a frame rarely reads a geometry's arrays again.
import type { BufferAttribute, BufferGeometry } from 'three';

/** What a geometry's id was computed from; it holds while the same attributes keep their versions. */
export interface GeometryShape {
	names: string[];
	attributes: unknown[];
	versions: number[];
	index: BufferAttribute | null;
	indexVersion: number;
	/** Every attribute is a plain buffer attribute (an interleaved one is never instanced). */
	plain: boolean;
}

export function hashArray(
	array: ArrayLike<number> & { buffer: ArrayBufferLike; byteOffset: number; byteLength: number }
) {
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

export function attributesOf(g: BufferGeometry): [string, BufferAttribute][] {
	return Object.keys(g.attributes)
		.sort()
		.map((k) => [k, g.attributes[k] as BufferAttribute]);
}

export function sameGeometryContent(a: BufferGeometry, b: BufferGeometry): boolean {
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
export function entryHolds(entry: GeometryShape, g: BufferGeometry): boolean {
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
export function geometryBatchable(entry: GeometryShape, g: BufferGeometry): boolean {
	// Groups only matter with a material list, which is never batched.
	if (!entry.plain || !g.attributes.position || g.drawRange.start !== 0 || g.drawRange.count !== Infinity) return false;
	for (const _ in g.morphAttributes) return false;
	return true;
}
