// Synthetic MVR files for the end-to-end tests and benchmarks: a rig of fixtures spread over ten
// layers, a festival stage whose trusses and roof carry dense models, and a rig hung inside a closed hall,
// packed as stored ZIP archives.
import { denseSceneryGlb, denseTrussGlb, hollowBox3ds } from './modelFiles.mjs';
import { storedZip } from './archives.mjs';

// The ZIP writer is shared with the other scripts that write archives.
export { storedZip } from './archives.mjs';

// A rig as a venue file holds it: ten layers, fixtures on a grid of trusses'
// worth of positions, each with a mode, an ID and a DMX address. The fixtures take the fixture
// files of `specs` in turn.
export function sceneXml(count, specs = ['Bench@Spot.gdtf']) {
	const perLayer = Math.ceil(count / 10);
	let layers = '';
	let n = 0;
	for (let l = 0; l < 10 && n < count; l++) {
		let children = '';
		for (let i = 0; i < perLayer && n < count; i++, n++) {
			const x = (n % 100) * 500;
			const y = Math.floor(n / 100) * 750;
			const universe = Math.floor(n / 32) + 1;
			const address = (n % 32) * 16 + 1;
			children +=
				`<Fixture uuid="00000000-0000-4000-8000-${String(n).padStart(12, '0')}" name="Spot ${n + 1}">` +
				`<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},6000}</Matrix>` +
				`<GDTFSpec>${specs[n % specs.length]}</GDTFSpec><GDTFMode>Standard</GDTFMode>` +
				`<FixtureID>${n + 1}</FixtureID><FixtureIDNumeric>${n + 1}</FixtureIDNumeric><UnitNumber>0</UnitNumber>` +
				`<Addresses><Address break="0">${(universe - 1) * 512 + address}</Address></Addresses>` +
				`</Fixture>`;
		}
		layers += `<Layer uuid="00000000-0000-4000-9000-${String(l).padStart(12, '0')}" name="Layer ${l + 1}"><ChildList>${children}</ChildList></Layer>`;
	}
	return (
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
		'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		layers +
		'</Layers></Scene></GeneralSceneDescription>\n'
	);
}

/**
 * A festival stage as a venue's export holds it: five trusses and a roof whose models are dense (about
 * 225,000 triangles together, every tube round), a stage deck, and `fixtures` fixtures of the fixture
 * files `specs` hung along the trusses, each truss's fixtures on a layer of their own. Answers the
 * scene's XML and its model files ({ name, data }); the fixture files are the caller's to pack.
 */
export function festivalShow(specs, fixtures = 146) {
	const long = denseTrussGlb(14);
	const short = denseTrussGlb(10);
	const roof = denseSceneryGlb(30);
	const deck = denseTrussGlb(16, { width: 1.2, sides: 8, bay: 2 });
	const id = (kind, n) => `00000000-0000-4000-${kind}-${String(n).padStart(12, '0')}`;
	// MVR places in millimetres, Z up; a truss model runs along its X axis from its origin.
	const along = (x, y) => `{1,0,0}{0,1,0}{0,0,1}{${x},${y}`;
	const across = (x, y) => `{0,1,0}{-1,0,0}{0,0,1}{${x},${y}`;
	// A truss `length` mm long from `from` (x, y) along `dir`, on the model of its length.
	const truss = (name, length, from, dir) => ({
		name,
		file: `truss-${length / 1000}m.glb`,
		at: (dir[0] ? along : across)(...from),
		length,
		dir,
		from
	});
	const trusses = [
		truss('Front truss', 14000, [-7000, -4000], [1, 0]),
		truss('Mid truss', 14000, [-7000, 0], [1, 0]),
		truss('Back truss', 14000, [-7000, 4000], [1, 0]),
		truss('Left truss', 10000, [-8000, -5000], [0, 1]),
		truss('Right truss', 10000, [8000, -5000], [0, 1])
	];
	const height = 7000;
	const perTruss = Math.ceil(fixtures / trusses.length);
	let n = 0;
	let layers = '';
	trusses.forEach((t, i) => {
		let children =
			`<Truss uuid="${id('8000', 900 + i)}" name="${t.name}"><Matrix>${t.at},${height}}</Matrix>` +
			`<Geometries><Geometry3D fileName="${t.file}"/></Geometries></Truss>`;
		for (let k = 0; k < perTruss && n < fixtures; k++, n++) {
			const share = (k + 0.5) / perTruss;
			const x = t.from[0] + t.dir[0] * t.length * share;
			const y = t.from[1] + t.dir[1] * t.length * share;
			const universe = Math.floor(n / 16) + 1;
			children +=
				`<Fixture uuid="${id('8000', n)}" name="Fixture ${n + 1}">` +
				`<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x.toFixed(0)},${y.toFixed(0)},${height - 300}}</Matrix>` +
				`<GDTFSpec>${specs[n % specs.length]}</GDTFSpec><GDTFMode>Standard</GDTFMode>` +
				`<FixtureID>${n + 1}</FixtureID><FixtureIDNumeric>${n + 1}</FixtureIDNumeric><UnitNumber>0</UnitNumber>` +
				`<Addresses><Address break="0">${(universe - 1) * 512 + (n % 16) * 32 + 1}</Address></Addresses></Fixture>`;
		}
		layers += `<Layer uuid="${id('9000', i)}" name="${t.name}"><ChildList>${children}</ChildList></Layer>`;
	});
	layers +=
		`<Layer uuid="${id('9000', 10)}" name="Scenery"><ChildList>` +
		`<SceneObject uuid="${id('8000', 950)}" name="Roof"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>` +
		`<Geometries><Geometry3D fileName="roof.glb"/></Geometries></SceneObject>` +
		`<SceneObject uuid="${id('8000', 951)}" name="Stage deck"><Matrix>${along(-8000, -3000)},600}</Matrix>` +
		`<Geometries><Geometry3D fileName="deck.glb"/></Geometries></SceneObject>` +
		`</ChildList></Layer>`;
	const xml =
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
		'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		layers +
		'</Layers></Scene></GeneralSceneDescription>\n';
	return {
		xml,
		files: [
			{ name: 'truss-14m.glb', data: long.file },
			{ name: 'truss-10m.glb', data: short.file },
			{ name: 'roof.glb', data: roof.file },
			{ name: 'deck.glb', data: deck.file }
		],
		triangles: 3 * long.triangles + 2 * short.triangles + roof.triangles + deck.triangles
	};
}

/**
 * A rig of 24 fixtures (a 6 × 4 grid, 2 m apart, 7 m up) hung inside a closed hall 30 m wide, 40 m deep
 * and 12 m high with walls and a roof: from outside nothing of the rig shows. The fixture file is a
 * stand-in, so the fixtures draw as placeholders.
 */
export function hallRigMvr() {
	const id = (group, n) => `00000000-0000-4000-${group}-${String(n).padStart(12, '0')}`;
	let fixtures = '';
	for (let n = 0; n < 24; n++) {
		const x = -5000 + 2000 * (n % 6);
		const y = 8000 + 2000 * Math.floor(n / 6);
		fixtures +=
			`<Fixture uuid="${id('8000', n)}" name="Spot ${n + 1}">` +
			`<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},7000}</Matrix>` +
			`<GDTFSpec>Bench@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>` +
			`<FixtureID>${n + 1}</FixtureID><FixtureIDNumeric>${n + 1}</FixtureIDNumeric><UnitNumber>0</UnitNumber>` +
			`<Addresses><Address break="0">${n * 16 + 1}</Address></Addresses></Fixture>`;
	}
	const scene =
		'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n' +
		'<GeneralSceneDescription verMajor="1" verMinor="6"><UserData/><Scene><Layers>' +
		`<Layer uuid="${id('9000', 0)}" name="Hall"><ChildList>` +
		`<SceneObject uuid="${id('7000', 0)}" name="Hall"><Matrix>{1,0,0}{0,1,0}{0,0,1}{-15000,-20000,0}</Matrix>` +
		'<Geometries><Geometry3D fileName="hall.3ds"/></Geometries></SceneObject></ChildList></Layer>' +
		`<Layer uuid="${id('9000', 1)}" name="Rig"><ChildList>${fixtures}</ChildList></Layer>` +
		'</Layers></Scene></GeneralSceneDescription>\n';
	return storedZip([
		{ name: 'GeneralSceneDescription.xml', data: Buffer.from(scene, 'utf8') },
		{ name: 'hall.3ds', data: hollowBox3ds(30000, 40000, 12000, 200) },
		{ name: 'Bench@Spot.gdtf', data: Buffer.from('a fixture file stand-in') }
	]);
}
