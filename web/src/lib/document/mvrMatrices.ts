// MVR placement matrices: the file's text of four column groups (millimetres, Z up) read into scene
// matrices (metres, Y up) and written back, exactly inverse before rounding.
import { Euler, Matrix4, Quaternion, Vector3 } from 'three';

/** u, v, w and the offset o of the text as the four columns; null with fewer than four groups. */
export function parseMvrMatrix(text: string | null | undefined): Matrix4 | null {
	if (typeof text !== 'string') return null;
	const groups = [...text.matchAll(/\{([^}]*)\}/g)].map((m) => m[1]!);
	if (groups.length < 4) return null;
	const identity = [
		[1, 0, 0],
		[0, 1, 0],
		[0, 0, 1],
		[0, 0, 0]
	];
	const columns = groups.slice(0, 4).map((group, c) => {
		const pieces = group.split(',');
		return [0, 1, 2].map((i) => {
			const piece = pieces[i];
			if (piece === undefined) return identity[c]![i]!;
			const t = piece.trim();
			return t === '' ? 0 : Number(t);
		});
	});
	const [u, v, w, o] = columns as [number[], number[], number[], number[]];
	return new Matrix4().set(
		u[0]!,
		v[0]!,
		w[0]!,
		o[0]!,
		u[1]!,
		v[1]!,
		w[1]!,
		o[1]!,
		u[2]!,
		v[2]!,
		w[2]!,
		o[2]!,
		0,
		0,
		0,
		1
	);
}

const RX_MINUS = new Matrix4().makeRotationX(-Math.PI / 2);
const RX_PLUS = new Matrix4().makeRotationX(Math.PI / 2);
// makeRotationX leaves 6e-17 where the exact rotation has 0; exact axes keep round trips exact.
for (const m of [RX_MINUS, RX_PLUS]) for (let i = 0; i < 16; i++) m.elements[i] = Math.round(m.elements[i]!);

/** MVR (millimetres, Z up) to scene (metres, Y up): Rx(−90°) · M · Rx(+90°), offset × 0.001. */
export function mvrToSceneMatrix(text: string | null | undefined): Matrix4 | null {
	const m = parseMvrMatrix(text);
	if (!m) return null;
	const s = new Matrix4().multiplyMatrices(RX_MINUS, m).multiply(RX_PLUS);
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
	return sceneTransformOf(mvrToSceneMatrix(text));
}

/** The position, XYZ angles and scale of a scene matrix; the identity's for none. */
export function sceneTransformOf(s: Matrix4 | null): SceneTransform {
	if (!s) return { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] };
	const position = new Vector3();
	const quaternion = new Quaternion();
	const scale = new Vector3();
	s.decompose(position, quaternion, scale);
	const euler = new Euler().setFromQuaternion(quaternion, 'XYZ');
	return { position: position.toArray(), rotation: [euler.x, euler.y, euler.z], scale: scale.toArray() };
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
