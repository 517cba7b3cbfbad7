// MVR placement matrices: the file's text of four column groups (millimetres, Z up) read into scene
// matrices (metres, Y up) and written back, exactly inverse before rounding.
import { Euler, Matrix4, Quaternion, Vector3 } from 'three';

const IDENTITY_COLUMNS = [
	[1, 0, 0],
	[0, 1, 0],
	[0, 0, 1],
	[0, 0, 0]
] as const;

/**
 * u, v, w and the offset o of the text as the four columns; null with fewer than four groups. Each
 * "{…}" group gives its first three numbers, a missing one the identity's and an empty one 0. Read with
 * index scans rather than a pattern: an import reads one matrix a record, 50,000 at a time.
 */
export function parseMvrMatrix(text: string | null | undefined, target = new Matrix4()): Matrix4 | null {
	if (typeof text !== 'string') return null;
	const n: number[] = [];
	let at = 0;
	for (let c = 0; c < 4; c++) {
		const open = text.indexOf('{', at);
		const close = open < 0 ? -1 : text.indexOf('}', open + 1);
		if (close < 0) return null;
		let start = open + 1;
		for (let i = 0; i < 3; i++) {
			if (start > close) {
				n.push(IDENTITY_COLUMNS[c]![i]!);
				continue;
			}
			let end = text.indexOf(',', start);
			if (end < 0 || end > close) end = close;
			const piece = text.slice(start, end).trim();
			n.push(piece === '' ? 0 : Number(piece));
			start = end + 1;
		}
		at = close + 1;
	}
	// n holds u, v, w and o, three each: the columns of the matrix.
	return target.set(n[0]!, n[3]!, n[6]!, n[9]!, n[1]!, n[4]!, n[7]!, n[10]!, n[2]!, n[5]!, n[8]!, n[11]!, 0, 0, 0, 1);
}

const RX_MINUS = new Matrix4().makeRotationX(-Math.PI / 2);
const RX_PLUS = new Matrix4().makeRotationX(Math.PI / 2);
// makeRotationX leaves 6e-17 where the exact rotation has 0; exact axes keep round trips exact.
for (const m of [RX_MINUS, RX_PLUS]) for (let i = 0; i < 16; i++) m.elements[i] = Math.round(m.elements[i]!);

// Scratch for the reads an import makes once a record (50,000 at a time): nothing read here is handed out.
const _read = new Matrix4();
const _scene = new Matrix4();
const _position = new Vector3();
const _quaternion = new Quaternion();
const _scale = new Vector3();
const _euler = new Euler();

/** MVR (millimetres, Z up) to scene (metres, Y up): Rx(−90°) · M · Rx(+90°), offset × 0.001. */
export function mvrToSceneMatrix(text: string | null | undefined, target = new Matrix4()): Matrix4 | null {
	const m = parseMvrMatrix(text, _read);
	if (!m) return null;
	const s = target.multiplyMatrices(RX_MINUS, m).multiply(RX_PLUS);
	s.elements[12] *= 0.001;
	s.elements[13] *= 0.001;
	s.elements[14] *= 0.001;
	return s;
}

/** Scene to MVR: the exact inverse of `mvrToSceneMatrix`, before rounding. */
export function sceneToMvrMatrix(s: Matrix4): Matrix4 {
	const m = new Matrix4().multiplyMatrices(RX_PLUS, s).multiply(RX_MINUS);
	m.elements[12] *= 1000;
	m.elements[13] *= 1000;
	m.elements[14] *= 1000;
	return m;
}

export interface SceneTransform {
	position: [number, number, number];
	rotation: [number, number, number];
	scale: [number, number, number];
}

export function mvrToSceneTransform(text: string | null | undefined): SceneTransform {
	return sceneTransformOf(mvrToSceneMatrix(text, _scene));
}

/** The position, XYZ angles and scale of a scene matrix; the identity's for none. */
export function sceneTransformOf(s: Matrix4 | null): SceneTransform {
	if (!s) return { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] };
	s.decompose(_position, _quaternion, _scale);
	const euler = _euler.setFromQuaternion(_quaternion, 'XYZ');
	return { position: _position.toArray(), rotation: [euler.x, euler.y, euler.z], scale: _scale.toArray() };
}

/** The shortest text of each number, unrounded. */
export function mvrMatrixToText(m: Matrix4): string {
	const e = m.elements;
	const g = (a: number, b: number, c: number) => `{${String(e[a])},${String(e[b])},${String(e[c])}}`;
	return g(0, 1, 2) + g(4, 5, 6) + g(8, 9, 10) + g(12, 13, 14);
}

export function composeMvrMatrices(outerText: string, innerText: string): string {
	const outer = parseMvrMatrix(outerText);
	const inner = parseMvrMatrix(innerText);
	if (!outer || !inner) return innerText;
	return mvrMatrixToText(outer.multiply(inner));
}
