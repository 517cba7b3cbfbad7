// Crafted files of the kind a designer receives from others, each small on disk and each once costly
// to the page: show files with absurd numbers or nesting, and MVR archives whose scenes expand on
// reading (nested symbols, one model of 64 MiB, tens of thousands of fixtures, groups nested 10,000
// deep). The end-to-end test and the benchmark write them from here.
import { deflatedZip, storedZip } from './archives.mjs';
import { obj } from './modelFiles.mjs';

const HEAD =
	'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<GeneralSceneDescription verMajor="1" verMinor="6">';
const uuid = (prefix, n) => `00000000-0000-4000-${prefix}-${String(n).padStart(12, '0')}`;
const moved = (x, y, z) => `<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}</Matrix>`;

// ---- show files ----

const T0 = { rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1], userData: {} };
const LAYER = { id: 'L', parentId: null, name: 'Layer', type: 'MVRLayer', position: [0, 0, 0], ...T0 };

/** `count` fixture records under one layer, flat on a grid or each inside the one before. */
export function fixtureRecords(count, nested) {
	return Array.from({ length: count }, (_, i) => ({
		id: `f${i}`,
		parentId: nested && i > 0 ? `f${i - 1}` : 'L',
		name: `Fixture ${i}`,
		type: 'MVRFixture',
		position: [nested ? 0.01 : (i % 100) * 0.5, 0, nested ? 0 : Math.floor(i / 100) * 0.5],
		...T0
	}));
}

export function showText(extra = {}) {
	return JSON.stringify({ version: '1.0', name: 'Crafted', objects: [LAYER], ...extra });
}

/** A show whose grid size is `size`, written as given (1e999 reads as Infinity). */
export function gridSizeShow(size) {
	return showText({ settings: { gridSize: 1 } }).replace('"gridSize":1', `"gridSize":${size}`);
}

export function fixturesShow(count, nested) {
	return showText({ objects: [LAYER, ...fixtureRecords(count, nested)] });
}

// ---- MVR archives ----

/**
 * Symbols nested `levels` deep, each definition placing `fan` copies of the one below, the lowest a
 * small box: a few KB that expand to the reader's bounds of parts on `objects` scene objects.
 */
export function nestedSymbolsMvr({ levels = 5, fan = 10, objects = 5 } = {}) {
	let defs = `<Symdef uuid="${uuid('a000', 0)}" name="Leaf"><ChildList><Geometry3D fileName="leaf.obj"/></ChildList></Symdef>`;
	for (let l = 1; l <= levels; l++) {
		let parts = '';
		for (let i = 0; i < fan; i++)
			parts += `<Symbol uuid="${uuid('a' + String(l).padStart(3, '0'), i)}" symdef="${uuid('a000', l - 1)}">${moved(i * 10 ** l, 0, 0)}</Symbol>`;
		defs += `<Symdef uuid="${uuid('a000', l)}" name="Level ${l}"><ChildList>${parts}</ChildList></Symdef>`;
	}
	let children = '';
	for (let o = 0; o < objects; o++)
		children +=
			`<SceneObject uuid="${uuid('8000', o)}" name="Set ${o + 1}">${moved(0, o * 2000, 0)}` +
			`<Geometries><Symbol uuid="${uuid('b000', o)}" symdef="${uuid('a000', levels)}"/></Geometries></SceneObject>`;
	const scene =
		`${HEAD}<UserData/><Scene><AUXData>${defs}</AUXData><Layers>` +
		`<Layer uuid="${uuid('9000', 0)}" name="Set"><ChildList>${children}</ChildList></Layer>` +
		'</Layers></Scene></GeneralSceneDescription>\n';
	return deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'leaf.obj', data: Buffer.from(obj(0.1, 0.1, 0.1)) }
	]);
}

/**
 * An OBJ text of `bytes` bytes at most: four corners and a run of triangles between them, repeated
 * every 64 bytes, so it packs about 340 to one (below the archive reader's bound of 1000 to one).
 */
export function largeObj(bytes) {
	const head = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n';
	const faces = 'f 1 2 3\nf 1 3 4\nf 2 3 4\nf 1 2 4\nf 4 3 2\nf 3 2 1\nf 4 2 1\nf 4 3 1\n';
	return Buffer.from(head + faces.repeat(Math.floor((bytes - head.length) / faces.length)));
}

/** One scene object whose model file is `modelBytes` long (64 MiB by default) in a small archive. */
export function largeModelMvr(modelBytes = 64 * 1024 * 1024) {
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Venue"><ChildList>` +
		`<SceneObject uuid="${uuid('8000', 0)}" name="Venue model">${moved(0, 0, 0)}` +
		'<Geometries><Geometry3D fileName="venue.obj"/></Geometries></SceneObject>' +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	return deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'venue.obj', data: largeObj(modelBytes) }
	]);
}

/**
 * `count` fixtures of one type in one layer, each with an ID and an address: 49,999 and the layer are
 * the reader's bound of 50,000 objects, and the scene text stays under its 16 MiB. The GDTF file is a
 * stand-in.
 */
export function manyFixturesMvr(count = 49999) {
	let children = '';
	for (let n = 0; n < count; n++)
		children +=
			`<Fixture uuid="${uuid('8000', n)}" name="Spot ${n + 1}">${moved((n % 100) * 500, Math.floor(n / 100) * 750, 6000)}` +
			`<GDTFSpec>Bench@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode><FixtureID>${n + 1}</FixtureID>` +
			`<Addresses><Address break="0">${n * 16 + 1}</Address></Addresses></Fixture>`;
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Rig"><ChildList>${children}` +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	return deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
	]);
}

/** Groups nested `depth` deep, each holding only the next; the innermost holds one fixture. */
export function nestedGroupsMvr(depth = 10000) {
	let open = '';
	let close = '';
	for (let i = 0; i < depth; i++) {
		open += `<GroupObject uuid="${uuid('7000', i)}" name="Group ${i + 1}">${moved(1, 0, 0)}<ChildList>`;
		close += '</ChildList></GroupObject>';
	}
	const fixture =
		`<Fixture uuid="${uuid('8000', 0)}" name="Deep spot">${moved(0, 0, 6000)}` +
		'<GDTFSpec>Bench@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode><FixtureID>1</FixtureID></Fixture>';
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Deep"><ChildList>` +
		`${open}${fixture}${close}</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n`;
	return deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
	]);
}

/**
 * `objects` scene objects in one layer, each drawing the same model file, `damaged.obj`, whose archive
 * entry is damaged (its checksum does not match), as a transfer cut short leaves it: the import passes it
 * over and every object names a file that is not there.
 */
export function sharedModelMvr(objects = 2000, { damaged = true } = {}) {
	let children = '';
	for (let o = 0; o < objects; o++)
		children +=
			`<SceneObject uuid="${uuid('8000', o)}" name="Piece ${o + 1}">${moved((o % 50) * 1000, Math.floor(o / 50) * 1000, 0)}` +
			'<Geometries><Geometry3D fileName="damaged.obj"/></Geometries></SceneObject>';
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Set"><ChildList>${children}` +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	const zip = deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'damaged.obj', data: Buffer.from(obj(1, 1, 1)) }
	]);
	return damaged ? withBadChecksum(zip, 'damaged.obj') : zip;
}

/** The archive with the checksum of entry `name` wrong in its local and central headers. */
export function withBadChecksum(zip, name) {
	const nameBytes = Buffer.from(name, 'utf8');
	for (let at = zip.indexOf(nameBytes); at >= 0; at = zip.indexOf(nameBytes, at + 1)) {
		if (zip.readUInt32LE(at - 46) === 0x02014b50)
			zip.writeUInt32LE(zip.readUInt32LE(at - 46 + 16) ^ 0xff, at - 46 + 16);
		else if (zip.readUInt32LE(at - 30) === 0x04034b50)
			zip.writeUInt32LE(zip.readUInt32LE(at - 30 + 14) ^ 0xff, at - 30 + 14);
	}
	return zip;
}

/** A fixture type of one geometry drawn by the model file `file`, with the DMX modes named `modes`. */
export const gdtfDescription = (name, file, modes = ['Standard']) =>
	'<?xml version="1.0" encoding="UTF-8"?>\n' +
	`<GDTF DataVersion="1.2"><FixtureType Name="${name}" ShortName="${name}" LongName="${name}" Manufacturer="Crafted" ` +
	'Description="" FixtureTypeID="6B2F5A6E-0000-4000-8000-000000000042" RefFT="" Thumbnail="">' +
	`<AttributeDefinitions/><Models><Model Name="Body" Length="0.3" Width="0.3" Height="0.4" PrimitiveType="Undefined" File="${file}"/></Models>` +
	'<Geometries><Geometry Name="Body" Model="Body" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/></Geometries>' +
	`<DMXModes>${modes.map((m) => `<DMXMode Name="${m}" Geometry="Body"><DMXChannels/></DMXMode>`).join('')}</DMXModes></FixtureType></GDTF>`;

/**
 * A 3DS file of `bytes` bytes: one small box, then a chunk of no known kind (which readers pass over)
 * filling the rest with OBJ-like text, so it packs about 340 to one.
 */
export function large3ds(bytes) {
	const chunk = (id, body) => {
		const head = Buffer.alloc(6);
		head.writeUInt16LE(id, 0);
		head.writeUInt32LE(body.length + 6, 2);
		return Buffer.concat([head, body]);
	};
	const v = [0, 0, 0, 1, 0, 0, 0, 1, 0];
	const vertices = Buffer.alloc(2 + 36);
	vertices.writeUInt16LE(3, 0);
	v.forEach((c, i) => vertices.writeFloatLE(c, 2 + i * 4));
	const faces = Buffer.alloc(2 + 8);
	faces.writeUInt16LE(1, 0);
	[0, 1, 2, 0].forEach((c, i) => faces.writeUInt16LE(c, 2 + i * 2));
	const mesh = chunk(
		0x4000,
		Buffer.concat([Buffer.from('box\0'), chunk(0x4100, Buffer.concat([chunk(0x4110, vertices), chunk(0x4120, faces)]))])
	);
	const small = Buffer.concat([chunk(0x3d3d, mesh)]);
	const padding = chunk(0x7777, largeObj(bytes - small.length - 12));
	return chunk(0x4d4d, Buffer.concat([small, padding]));
}

/** A GDTF file whose one model entry is `modelBytes` long (63 MiB by default). */
export function largeModelGdtf(modelBytes = 63 * 1024 * 1024) {
	return deflatedZip([
		{ name: 'description.xml', data: Buffer.from(gdtfDescription('Huge', 'Body')) },
		{ name: 'models/3ds/Body.3ds', data: large3ds(modelBytes) }
	]);
}

/** One fixture whose fixture file (packed in the archive) holds a model entry of `modelBytes`. */
export function largeFixtureModelMvr(modelBytes = 63 * 1024 * 1024, gdtf = largeModelGdtf(modelBytes)) {
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Rig"><ChildList>` +
		`<Fixture uuid="${uuid('8000', 0)}" name="Huge spot">${moved(0, 0, 6000)}` +
		'<GDTFSpec>Crafted@Huge.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode><FixtureID>1</FixtureID></Fixture>' +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	return storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'Crafted@Huge.gdtf', data: gdtf }
	]);
}

// ---- technical files ----

const textBlock = (paragraphs, id = 'b1') => ({
	id,
	type: 'text-field',
	rect: { x: 10, y: 10, w: 190, h: 270 },
	config: { paragraphs }
});

/** A show whose technical file is `pages`, as the show file writes it. */
export function technicalFileShow(pages) {
	return showText({ technicalFile: { pages } });
}

/** One text block whose one paragraph holds `runs` runs of two characters; `bold` marks every other one. */
export function longParagraphShow(runs = 60000, { bold = false } = {}) {
	const list = Array.from({ length: runs }, (_, i) => (bold && i % 2 ? { text: 'w ', bold: true } : { text: 'w ' }));
	return technicalFileShow([{ id: 'p1', blocks: [textBlock([{ runs: list, fontSize: 'normal', align: 'left' }])] }]);
}

/** `pages` empty pages. */
export function manyPagesShow(pages = 8000) {
	return technicalFileShow(Array.from({ length: pages }, (_, i) => ({ id: `p${i}`, blocks: [] })));
}

/** One text block of `paragraphs` one-word paragraphs. */
export function manyParagraphsShow(paragraphs = 15000) {
	const list = Array.from({ length: paragraphs }, (_, i) => ({
		runs: [{ text: `line ${i + 1}` }],
		fontSize: 'normal',
		align: 'left'
	}));
	return technicalFileShow([{ id: 'p1', blocks: [textBlock(list)] }]);
}

/** One scene object with `parts` model parts, each a small box: each part is a node of its own. */
export function manyPartsShow(parts = 25000) {
	const box = { kind: 'primitive', primitive: 'box' };
	const object = {
		id: 'S',
		parentId: 'L',
		name: 'Parts',
		type: 'MVRSceneObject',
		position: [0, 0, 0],
		...T0,
		userData: { geometries: Array.from({ length: parts }, () => box) }
	};
	return showText({ objects: [LAYER, object] });
}

/**
 * A GDTF file whose geometries reference each other `fan` times per level, `levels` deep: the mode's tree
 * expands to the type's bound of parts (each a cube the file names by its primitive type).
 */
export function manyPartsGdtf(levels = 5, fan = 10) {
	let geometries = '<Geometry Name="L0" Model="Cell"/>';
	for (let l = 1; l <= levels; l++) {
		let refs = '';
		for (let i = 0; i < fan; i++)
			refs += `<GeometryReference Name="R${l}.${i}" Geometry="L${l - 1}" Position="{1,0,0,${i * 0.02}}{0,1,0,0}{0,0,1,0}{0,0,0,1}"/>`;
		geometries += `<Geometry Name="L${l}">${refs}</Geometry>`;
	}
	const description =
		'<?xml version="1.0" encoding="UTF-8"?>\n' +
		'<GDTF DataVersion="1.2"><FixtureType Name="Parts" ShortName="Parts" LongName="Parts" Manufacturer="Crafted" ' +
		'Description="" FixtureTypeID="6B2F5A6E-0000-4000-8000-000000000043" RefFT="" Thumbnail="">' +
		'<AttributeDefinitions/><Models><Model Name="Cell" Length="0.01" Width="0.01" Height="0.01" PrimitiveType="Cube" File=""/></Models>' +
		`<Geometries>${geometries}</Geometries>` +
		`<DMXModes><DMXMode Name="Standard" Geometry="L${levels}"><DMXChannels/></DMXMode></DMXModes></FixtureType></GDTF>`;
	return deflatedZip([{ name: 'description.xml', data: Buffer.from(description) }]);
}

/** `fixtures` fixtures of the type `manyPartsGdtf` makes, in one layer. */
export function manyPartsTypeMvr(fixtures = 2000) {
	let children = '';
	for (let n = 0; n < fixtures; n++)
		children +=
			`<Fixture uuid="${uuid('8000', n)}" name="Bar ${n + 1}">${moved((n % 50) * 500, Math.floor(n / 50) * 500, 6000)}` +
			`<GDTFSpec>Crafted@Parts.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode><FixtureID>${n + 1}</FixtureID></Fixture>`;
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Rig"><ChildList>${children}` +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	return deflatedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: 'Crafted@Parts.gdtf', data: manyPartsGdtf() }
	]);
}

/** A fixture type drawn as a cube, with the DMX modes named `modes`. */
export function modesGdtf(modes) {
	return deflatedZip([
		{
			name: 'description.xml',
			data: Buffer.from(
				gdtfDescription('Modes', '', modes).replace('PrimitiveType="Undefined"', 'PrimitiveType="Cube"')
			)
		}
	]);
}

/** `count` fixtures of the type `gdtf` (packed as `spec`) in mode `mode`. */
export function fixturesOfTypeMvr(spec, gdtf, mode, count = 2) {
	let children = '';
	for (let n = 0; n < count; n++)
		children +=
			`<Fixture uuid="${uuid('8000', n)}" name="Wash ${n + 1}">${moved(n * 1000, 0, 6000)}` +
			`<GDTFSpec>${spec}</GDTFSpec><GDTFMode>${mode}</GDTFMode><FixtureID>${n + 1}</FixtureID></Fixture>`;
	const scene =
		`${HEAD}<UserData/><Scene><Layers><Layer uuid="${uuid('9000', 0)}" name="Rig"><ChildList>${children}` +
		'</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n';
	return storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene) },
		{ name: spec, data: gdtf }
	]);
}
