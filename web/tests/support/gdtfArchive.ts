// Small GDTF archives the tests make themselves: a ZIP (stored entries) holding a description.xml and
// model files, written to disk for the real native reader.
import { writeFileSync } from 'node:fs';
import { storedZip } from '../../e2e/archives.mjs';
import { tdsChunk, tdsPointsAndFaces } from '../../e2e/tdsFile.mjs';

export function zip(entries: Record<string, Uint8Array | string>): Buffer {
	return storedZip(
		Object.entries(entries).map(([name, content]) => ({
			name,
			data: typeof content === 'string' ? Buffer.from(content) : Buffer.from(content)
		}))
	);
}

/** A 3DS file of `boxes` unit boxes side by side along X (Z up, as 3DS is); 8 vertices per box. */
export function tdsBoxes(boxes: number): Buffer {
	const chunk = tdsChunk;
	const v: number[][] = [];
	const t: number[][] = [];
	for (let b = 0; b < boxes; b++) {
		const o = v.length;
		for (const [x, y, z] of [
			[0, 0, 0],
			[1, 0, 0],
			[1, 1, 0],
			[0, 1, 0],
			[0, 0, 1],
			[1, 0, 1],
			[1, 1, 1],
			[0, 1, 1]
		])
			// prettier-ignore
			v.push([x! + b * 2, y!, z!]);
		for (const f of [
			[0, 2, 1],
			[0, 3, 2],
			[4, 5, 6],
			[4, 6, 7],
			[0, 1, 5],
			[0, 5, 4],
			[3, 7, 6],
			[3, 6, 2],
			[0, 4, 7],
			[0, 7, 3],
			[1, 2, 6],
			[1, 6, 5]
		])
			// prettier-ignore
			t.push(f.map((i) => i + o));
	}
	const { vertices, faces } = tdsPointsAndFaces(v, t);
	const mesh = chunk(0x4100, chunk(0x4110, vertices), chunk(0x4120, faces));
	return chunk(0x4d4d, chunk(0x3d3d, chunk(0x4000, Buffer.from('box\0'), mesh)));
}

export function writeGdtf(path: string, description: string, files: Record<string, Uint8Array | string> = {}): string {
	writeFileSync(path, zip({ 'description.xml': description, ...files }));
	return path;
}
