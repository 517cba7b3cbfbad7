// Archives the end-to-end scripts write themselves: a ZIP of stored or deflated entries (what an MVR
// or a GDTF file is), CRC-32 included. The unit tests' GDTF fixtures write theirs through it too.
import { crc32, deflateRawSync } from 'node:zlib';

/**
 * `entries` in archive order.
 * @param {{ name: string, data: Buffer }[]} entries
 * @returns {Buffer}
 */
export function storedZip(entries) {
	return zip(entries, false);
}

/**
 * The same archive with every entry deflated: a file that is small on disk and large once read.
 * @param {{ name: string, data: Buffer }[]} entries
 * @returns {Buffer}
 */
export function deflatedZip(entries) {
	return zip(entries, true);
}

/**
 * @param {{ name: string, data: Buffer }[]} entries
 * @param {boolean} deflate
 * @returns {Buffer}
 */
function zip(entries, deflate) {
	const locals = [];
	const centrals = [];
	let offset = 0;
	for (const { name, data: plain } of entries) {
		const nameBytes = Buffer.from(name, 'utf8');
		const crc = crc32(plain);
		const data = deflate ? deflateRawSync(plain, { level: 9 }) : plain;
		const method = deflate ? 8 : 0;
		const local = Buffer.alloc(30);
		local.writeUInt32LE(0x04034b50, 0);
		local.writeUInt16LE(20, 4);
		local.writeUInt16LE(0x0800, 6); // UTF-8 names
		local.writeUInt16LE(method, 8);
		local.writeUInt32LE(crc, 14);
		local.writeUInt32LE(data.length, 18);
		local.writeUInt32LE(plain.length, 22);
		local.writeUInt16LE(nameBytes.length, 26);
		locals.push(local, nameBytes, data);
		const central = Buffer.alloc(46);
		central.writeUInt32LE(0x02014b50, 0);
		central.writeUInt16LE(20, 4);
		central.writeUInt16LE(20, 6);
		central.writeUInt16LE(0x0800, 8);
		central.writeUInt16LE(method, 10);
		central.writeUInt32LE(crc, 16);
		central.writeUInt32LE(data.length, 20);
		central.writeUInt32LE(plain.length, 24);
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
