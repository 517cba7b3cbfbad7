// Synthetic MVR files for the end-to-end tests and benchmarks: a stored ZIP archive and a rig of
// fixtures spread over ten layers.

// ZIP archive of stored entries (what an MVR is), CRC-32 included.
const crcTable = new Uint32Array(256).map((_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});
function crc32(bytes) {
	let c = 0xffffffff;
	for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}
export function storedZip(entries) {
	const locals = [];
	const centrals = [];
	let offset = 0;
	for (const { name, data } of entries) {
		const nameBytes = Buffer.from(name, 'utf8');
		const crc = crc32(data);
		const local = Buffer.alloc(30);
		local.writeUInt32LE(0x04034b50, 0);
		local.writeUInt16LE(20, 4);
		local.writeUInt16LE(0x0800, 6); // UTF-8 names
		local.writeUInt32LE(crc, 14);
		local.writeUInt32LE(data.length, 18);
		local.writeUInt32LE(data.length, 22);
		local.writeUInt16LE(nameBytes.length, 26);
		locals.push(local, nameBytes, data);
		const central = Buffer.alloc(46);
		central.writeUInt32LE(0x02014b50, 0);
		central.writeUInt16LE(20, 4);
		central.writeUInt16LE(20, 6);
		central.writeUInt16LE(0x0800, 8);
		central.writeUInt32LE(crc, 16);
		central.writeUInt32LE(data.length, 20);
		central.writeUInt32LE(data.length, 24);
		central.writeUInt16LE(nameBytes.length, 28);
		central.writeUInt32LE(offset, 42);
		centrals.push(central, nameBytes);
		offset += 30 + nameBytes.length + data.length;
	}
	const centralSize = centrals.reduce((s, b) => s + b.length, 0);
	const end = Buffer.alloc(22);
	end.writeUInt32LE(0x06054b50, 0);
	end.writeUInt16LE(entries.length, 8);
	end.writeUInt16LE(entries.length, 10);
	end.writeUInt32LE(centralSize, 12);
	end.writeUInt32LE(offset, 16);
	return Buffer.concat([...locals, ...centrals, end]);
}

// A rig as a venue file holds it: ten layers, fixtures on a grid of trusses'
// worth of positions, each with a mode, an ID and a DMX address.
export function sceneXml(count) {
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
				`<GDTFSpec>Bench@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>` +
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
