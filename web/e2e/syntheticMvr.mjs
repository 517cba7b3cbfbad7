// Synthetic MVR files for the end-to-end tests and benchmarks: a rig of fixtures spread over ten
// layers, packed as a stored ZIP archive.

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
