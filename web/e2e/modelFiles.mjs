// Small model files the tests write themselves, one per loader: a box of known size in each format,
// authored in the unit each case names, so the size the page measures checks the unit scaling too.
import { tdsChunk, tdsPointsAndFaces } from './tdsFile.mjs';

/** The 8 corners and 12 triangles of a box [0, x] × [0, y] × [0, z], wound outwards. */
function box(x, y, z) {
	const v = [
		[0, 0, 0], [x, 0, 0], [x, y, 0], [0, y, 0],
		[0, 0, z], [x, 0, z], [x, y, z], [0, y, z]
	]; // prettier-ignore
	const t = [
		[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4],
		[3, 7, 6], [3, 6, 2], [0, 4, 7], [0, 7, 3], [1, 2, 6], [1, 6, 5]
	]; // prettier-ignore
	return { v, t };
}

export function obj(x, y, z) {
	const { v, t } = box(x, y, z);
	return `# box\no box\n${v.map((p) => `v ${p.join(' ')}`).join('\n')}\n${t.map((f) => `f ${f.map((i) => i + 1).join(' ')}`).join('\n')}\n`;
}

function stl(x, y, z) {
	const { v, t } = box(x, y, z);
	const facets = t
		.map(
			(f) => `facet normal 0 0 0\nouter loop\n${f.map((i) => `vertex ${v[i].join(' ')}`).join('\n')}\nendloop\nendfacet`
		)
		.join('\n');
	return `solid box\n${facets}\nendsolid box\n`;
}

function ply(x, y, z) {
	const { v, t } = box(x, y, z);
	return [
		'ply',
		'format ascii 1.0',
		`element vertex ${v.length}`,
		'property float x',
		'property float y',
		'property float z',
		`element face ${t.length}`,
		'property list uchar int vertex_indices',
		'end_header',
		...v.map((p) => p.join(' ')),
		...t.map((f) => `3 ${f.join(' ')}`),
		''
	].join('\n');
}

function fbx(x, y, z) {
	const { v, t } = box(x, y, z);
	const indices = t.flatMap((f) => [f[0], f[1], -(f[2] + 1)]);
	return `; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 1000, "Geometry::box", "Mesh" {
		Vertices: *${v.length * 3} {
			a: ${v.flat().join(',')}
		}
		PolygonVertexIndex: *${indices.length} {
			a: ${indices.join(',')}
		}
		GeometryVersion: 124
	}
	Model: 2000, "Model::box", "Mesh" {
		Version: 232
		Properties70:  {
		}
	}
}
Connections:  {
	C: "OO",1000,2000
	C: "OO",2000,0
}
`;
}

function collada(x, y, z, meter) {
	const { v, t } = box(x, y, z);
	return `<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="unit" meter="${meter}"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="g" name="box"><mesh>
      <source id="p">
        <float_array id="pa" count="${v.length * 3}">${v.flat().join(' ')}</float_array>
        <technique_common><accessor source="#pa" count="${v.length}" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common>
      </source>
      <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
      <triangles count="${t.length}"><input semantic="VERTEX" source="#v" offset="0"/><p>${t.flat().join(' ')}</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n" name="box"><instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
`;
}

/** A 3DS file: main chunk, editor chunk, one object with one triangle mesh (Z up, as 3DS is). */
function tds(x, y, z) {
	return tdsMesh(box(x, y, z));
}

/**
 * A closed hall as a 3DS file in millimetres: the box [0, x] × [0, y] × [0, z] with walls, roof and floor
 * `wall` thick, its outer faces wound outwards and its inner faces inwards, so it is opaque from outside
 * and seen through from nowhere inside.
 */
export function hollowBox3ds(x, y, z, wall) {
	const outer = box(x, y, z);
	const inner = box(x - 2 * wall, y - 2 * wall, z - 2 * wall);
	const v = [...outer.v, ...inner.v.map(([a, b, c]) => [a + wall, b + wall, c + wall])];
	const t = [...outer.t, ...inner.t.map(([a, b, c]) => [a + 8, c + 8, b + 8])];
	return tdsMesh({ v, t });
}

function tdsMesh({ v, t }) {
	const chunk = tdsChunk;
	const { vertices, faces } = tdsPointsAndFaces(v, t);
	const mesh = chunk(0x4100, chunk(0x4110, vertices), chunk(0x4120, faces));
	const object = chunk(0x4000, Buffer.from('box\0'), mesh);
	return chunk(0x4d4d, chunk(0x3d3d, object));
}

/** The glTF document of a box, its buffer named `bufferUri` (or embedded in a GLB when none). */
export function gltfParts(x, y, z, bufferUri) {
	const { v, t } = box(x, y, z);
	const positions = Buffer.alloc(v.length * 12);
	v.forEach((p, i) => p.forEach((c, k) => positions.writeFloatLE(c, i * 12 + k * 4)));
	const indices = Buffer.alloc(t.length * 6);
	t.flat().forEach((c, i) => indices.writeUInt16LE(c, i * 2));
	const bin = Buffer.concat([positions, indices]);
	const json = {
		asset: { version: '2.0' },
		scene: 0,
		scenes: [{ nodes: [0] }],
		nodes: [{ mesh: 0, name: 'box' }],
		meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }],
		buffers: [bufferUri ? { uri: bufferUri, byteLength: bin.length } : { byteLength: bin.length }],
		bufferViews: [
			{ buffer: 0, byteOffset: 0, byteLength: positions.length },
			{ buffer: 0, byteOffset: positions.length, byteLength: indices.length }
		],
		accessors: [
			{ bufferView: 0, componentType: 5126, count: v.length, type: 'VEC3', min: [0, 0, 0], max: [x, y, z] },
			{ bufferView: 1, componentType: 5123, count: t.length * 3, type: 'SCALAR' }
		]
	};
	return { json, bin };
}

/** A GLB file of a glTF document and its binary buffer. */
function glbOf({ json, bin }) {
	const pad = (b, fill) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4, fill)]);
	const jsonChunk = pad(Buffer.from(JSON.stringify(json)), 0x20);
	const binChunk = pad(bin, 0);
	const header = Buffer.alloc(12);
	header.write('glTF', 0);
	header.writeUInt32LE(2, 4);
	header.writeUInt32LE(12 + 8 + jsonChunk.length + 8 + binChunk.length, 8);
	const chunkHead = (len, type) => {
		const b = Buffer.alloc(8);
		b.writeUInt32LE(len, 0);
		b.write(type, 4);
		return b;
	};
	return Buffer.concat([
		header,
		chunkHead(jsonChunk.length, 'JSON'),
		jsonChunk,
		chunkHead(binChunk.length, 'BIN\0'),
		binChunk
	]);
}

function glb(x, y, z) {
	return glbOf(gltfParts(x, y, z));
}

/**
 * One smooth tube of `sides` sides and `rings` rings from `a` to `b` (metres, Y up), closed at both ends,
 * appended to `mesh` ({ positions, normals, indices } as plain arrays).
 */
function addTube(mesh, a, b, radius, sides, rings) {
	const axis = b.map((v, i) => v - a[i]);
	const length = Math.hypot(...axis);
	const d = axis.map((v) => v / length);
	// Two directions across the axis.
	const helper = Math.abs(d[1]) < 0.9 ? [0, 1, 0] : [1, 0, 0];
	const cross = (p, q) => [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]];
	const unit = (p) => p.map((v) => v / Math.hypot(...p));
	const u = unit(cross(d, helper));
	const w = cross(d, u);
	const first = mesh.positions.length / 3;
	for (let r = 0; r <= rings; r++) {
		const t = r / rings;
		for (let s = 0; s < sides; s++) {
			const angle = (2 * Math.PI * s) / sides;
			const n = u.map((v, i) => Math.cos(angle) * v + Math.sin(angle) * w[i]);
			mesh.positions.push(...a.map((v, i) => v + axis[i] * t + n[i] * radius));
			mesh.normals.push(...n);
		}
	}
	for (let r = 0; r < rings; r++) {
		for (let s = 0; s < sides; s++) {
			const p = first + r * sides + s;
			const q = first + r * sides + ((s + 1) % sides);
			mesh.indices.push(p, q, p + sides, q, q + sides, p + sides);
		}
	}
	// The end caps, each a fan around a corner of its own facing along the axis.
	for (const [end, facing, ring] of [
		[a, d.map((v) => -v), 0],
		[b, d, rings]
	]) {
		const centre = mesh.positions.length / 3;
		mesh.positions.push(...end);
		mesh.normals.push(...facing);
		const rim = centre + 1;
		for (let s = 0; s < sides; s++) {
			mesh.positions.push(...mesh.positions.slice((first + ring * sides + s) * 3, (first + ring * sides + s + 1) * 3));
			mesh.normals.push(...facing);
		}
		for (let s = 0; s < sides; s++) {
			const p = rim + s;
			const q = rim + ((s + 1) % sides);
			if (ring === 0) mesh.indices.push(centre, q, p);
			else mesh.indices.push(centre, p, q);
		}
	}
}

/** The glTF document of one mesh ({ positions, normals, indices }), named `name`, in a grey of its own. */
function meshGltf(mesh, name) {
	const positions = Buffer.from(new Float32Array(mesh.positions).buffer);
	const normals = Buffer.from(new Float32Array(mesh.normals).buffer);
	const indices = Buffer.from(new Uint32Array(mesh.indices).buffer);
	const min = [0, 1, 2].map((k) => Math.min(...mesh.positions.filter((_, i) => i % 3 === k)));
	const max = [0, 1, 2].map((k) => Math.max(...mesh.positions.filter((_, i) => i % 3 === k)));
	const count = mesh.positions.length / 3;
	return {
		json: {
			asset: { version: '2.0' },
			scene: 0,
			scenes: [{ nodes: [0] }],
			nodes: [{ mesh: 0, name }],
			materials: [
				{ name: 'aluminium', pbrMetallicRoughness: { baseColorFactor: [0.7, 0.72, 0.75, 1], metallicFactor: 0.6 } }
			],
			meshes: [{ primitives: [{ attributes: { POSITION: 0, NORMAL: 1 }, indices: 2, material: 0 }] }],
			buffers: [{ byteLength: positions.length + normals.length + indices.length }],
			bufferViews: [
				{ buffer: 0, byteOffset: 0, byteLength: positions.length },
				{ buffer: 0, byteOffset: positions.length, byteLength: normals.length },
				{ buffer: 0, byteOffset: positions.length + normals.length, byteLength: indices.length }
			],
			accessors: [
				{ bufferView: 0, componentType: 5126, count, type: 'VEC3', min, max },
				{ bufferView: 1, componentType: 5126, count, type: 'VEC3' },
				{ bufferView: 2, componentType: 5125, count: mesh.indices.length, type: 'SCALAR' }
			]
		},
		bin: Buffer.concat([positions, normals, indices])
	};
}

const triangleCount = (mesh) => mesh.indices.length / 3;

/**
 * A square box truss of `length` metres along X, as a venue's export draws one: four chords, the lacing
 * of every side and the cross members, every tube round with `sides` sides; a GLB in metres. Answers
 * the file and its triangle count (about 43,000 for 12 m).
 */
export function denseTrussGlb(length, { width = 0.3, sides = 32, bay = 0.5 } = {}) {
	const mesh = { positions: [], normals: [], indices: [] };
	const h = width / 2;
	const corners = [
		[h, h],
		[-h, h],
		[-h, -h],
		[h, -h]
	];
	for (const [y, z] of corners) addTube(mesh, [0, y, z], [length, y, z], 0.024, sides, 24);
	const bays = Math.round(length / bay);
	for (let i = 0; i < bays; i++) {
		const x0 = i * bay;
		const x1 = x0 + bay;
		for (let c = 0; c < 4; c++) {
			const [y0, z0] = corners[c];
			const [y1, z1] = corners[(c + 1) % 4];
			// The diagonal of this side in this bay, and the cross member at its start.
			addTube(mesh, i % 2 ? [x0, y0, z0] : [x1, y0, z0], i % 2 ? [x1, y1, z1] : [x0, y1, z1], 0.01, sides, 2);
			addTube(mesh, [x0, y0, z0], [x0, y1, z1], 0.01, sides, 1);
		}
	}
	return { file: glbOf(meshGltf(mesh, 'truss')), triangles: triangleCount(mesh) };
}

/**
 * Scenery as a venue's export draws it: a roof of `across` by `along` round beams over a `span`-metre
 * stage; a GLB in metres and its triangle count.
 */
export function denseSceneryGlb(span, { across = 24, along = 16, sides = 16 } = {}) {
	const mesh = { positions: [], normals: [], indices: [] };
	const height = 12;
	for (let i = 0; i <= across; i++) {
		const x = (i / across) * span - span / 2;
		addTube(mesh, [x, height, -span / 3], [x, height, span / 3], 0.08, sides, 12);
		addTube(mesh, [x, 0, -span / 3], [x, height, -span / 3], 0.15, sides, 12);
	}
	for (let j = 0; j <= along; j++) {
		const z = (j / along) * ((2 * span) / 3) - span / 3;
		addTube(mesh, [-span / 2, height, z], [span / 2, height, z], 0.06, sides, 24);
	}
	return { file: glbOf(meshGltf(mesh, 'roof')), triangles: triangleCount(mesh) };
}

/**
 * One case per loader: the files to write (name → content), the file to load, its format, extra
 * descriptor fields, and the size in metres the page must measure (in any axis order).
 */
export function modelFiles() {
	const gltf = gltfParts(2, 1, 0.5, 'box%20data.bin');
	return [
		{
			name: 'glTF with its buffer beside it',
			files: { 'box.gltf': JSON.stringify(gltf.json), 'box data.bin': gltf.bin },
			main: 'box.gltf',
			format: 'gltf',
			expectSize: [2, 1, 0.5]
		},
		{ name: 'GLB', files: { 'box.glb': glb(2, 1, 0.5) }, main: 'box.glb', format: 'glb', expectSize: [2, 1, 0.5] },
		{
			name: 'OBJ in centimetres',
			files: { 'box.obj': obj(200, 100, 50) },
			main: 'box.obj',
			format: 'obj',
			extra: { sourceUnit: 'cm' },
			expectSize: [2, 1, 0.5]
		},
		{ name: 'FBX', files: { 'box.fbx': fbx(2, 1, 0.5) }, main: 'box.fbx', format: 'fbx', expectSize: [2, 1, 0.5] },
		{ name: 'STL', files: { 'box.stl': stl(2, 1, 0.5) }, main: 'box.stl', format: 'stl', expectSize: [2, 1, 0.5] },
		{ name: 'PLY', files: { 'box.ply': ply(2, 1, 0.5) }, main: 'box.ply', format: 'ply', expectSize: [2, 1, 0.5] },
		// 3DS files are taken as millimetres.
		{
			name: '3DS',
			files: { 'box.3ds': tds(2000, 500, 1000) },
			main: 'box.3ds',
			format: '3ds',
			expectSize: [2, 1, 0.5]
		},
		// Collada carries its own unit, which its loader applies.
		{
			name: 'Collada in centimetres',
			files: { 'box.dae': collada(200, 100, 50, 0.01) },
			main: 'box.dae',
			format: 'dae',
			expectSize: [2, 1, 0.5]
		}
	];
}
