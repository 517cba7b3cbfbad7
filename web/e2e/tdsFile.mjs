// The pieces of a 3DS model file the tests write themselves.

/**
 * One 3DS chunk: its id, its length and the parts of its body.
 * @param {number} id
 * @param {...Buffer} parts
 */
export function tdsChunk(id, ...parts) {
	const body = Buffer.concat(parts);
	const head = Buffer.alloc(6);
	head.writeUInt16LE(id, 0);
	head.writeUInt32LE(body.length + 6, 2);
	return Buffer.concat([head, body]);
}

/**
 * The bodies of a 3DS mesh's point list (chunk 0x4110) and face list (0x4120): each face its three corners
 * and flags of 0.
 * @param {number[][]} v
 * @param {number[][]} t
 */
export function tdsPointsAndFaces(v, t) {
	const vertices = Buffer.alloc(2 + v.length * 12);
	vertices.writeUInt16LE(v.length, 0);
	v.forEach((p, i) => p.forEach((c, k) => vertices.writeFloatLE(c, 2 + i * 12 + k * 4)));
	const faces = Buffer.alloc(2 + t.length * 8);
	faces.writeUInt16LE(t.length, 0);
	t.forEach((f, i) => f.forEach((c, k) => faces.writeUInt16LE(c, 2 + i * 8 + k * 2)));
	return { vertices, faces };
}
