// Crafted files of the kind a designer receives from others, each small on disk and each once costly
// to the page: show files with absurd numbers or nesting, and MVR archives whose scenes expand on
// reading (nested symbols, one model of 64 MiB, tens of thousands of fixtures, groups nested 10,000
// deep). The end-to-end test and the benchmark write them from here.
import { deflatedZip } from './archives.mjs';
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
