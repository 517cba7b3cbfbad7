// The drawing of a measuring ruler: a yellow axis line, minor and major ticks across it, and a metre
// label at every major tick. It is built from the ruler record every time and never saved.
//
// The number of ticks is capped: a drawing never holds more than MAX_MAJOR_TICKS labels nor more than
// MAX_MINOR_TICKS minor ticks. A spacing that would give more is widened, for the drawing only, to the
// smallest multiple of it in the 1-2-5 series that fits, so labels stay on whole multiples of the
// stored spacing (a 1 km ruler with 1 mm ticks is labelled every 5 m, with minor ticks every 0.2 m); minor ticks that cannot stay
// finer than the widened major spacing are left out.
import {
	BufferGeometry,
	CanvasTexture,
	Float32BufferAttribute,
	Group,
	Line,
	LineBasicMaterial,
	LineSegments,
	Sprite,
	SpriteMaterial,
	Vector3,
	type Object3D
} from 'three';

export const RULER_COLOR = 0xffd700;
export const RULER_AXIS_NAME = 'RulerAxis';
export const RULER_TICKS_NAME = 'RulerTicks';
export const RULER_LABEL_NAME = 'RulerTickLabel';
export const MAX_MAJOR_TICKS = 500;
export const MAX_MINOR_TICKS = 10000;

export type RulerPlane = 'xz' | 'xy' | 'yz';

const EPS = 1e-6;
const MINOR_HALF = 0.07;
const MAJOR_HALF = 0.18;
const LABEL_GAP = 0.05;

/** The remainder of a by m, in [0, m) (a remainder within rounding of m counts as 0). */
function positiveRemainder(a: number, m: number): number {
	let r = a % m;
	if (r < 0) r += m;
	return m - r < 1e-9 || r === 0 ? 0 : r;
}

/** (distance from the start, label value) of every major tick. */
export function majorTickPositions(length: number, spacing: number, offset: number): [number, number][] {
	const out: [number, number][] = [];
	if (!(length > 0) || !(spacing > 0)) return out;
	const first = positiveRemainder(-offset, spacing);
	// Steps are counted, not summed, so a long ruler does not drift off the multiples.
	for (let i = 0, s = first; s <= length + EPS; s = first + ++i * spacing) {
		const d = Math.min(s, length);
		out.push([d, d + offset]);
	}
	return out;
}

/** Distances of the minor ticks, without those on or beside a major tick. */
export function minorTickPositions(length: number, minor: number, major: number, offset: number): number[] {
	const out: number[] = [];
	if (!(length > 0) || !(minor > 0) || !(major > 0)) return out;
	const first = positiveRemainder(-offset, minor);
	for (let i = 0, s = first; s <= length + EPS; s = first + ++i * minor) {
		const d = Math.min(s, length);
		const r = positiveRemainder(d + offset, major);
		if (r < minor / 2 || major - r < minor / 2) continue;
		out.push(d);
	}
	return out;
}

/** "2m", "0.5m", "-2.5m", "0.25m": decimals by the major spacing. */
export function formatTickLabel(value: number, spacing: number): string {
	const v = Math.abs(value) < 1e-9 ? 0 : value;
	const decimals = spacing < 0.1 ? 2 : spacing < 1 ? 1 : 0;
	return `${v.toFixed(decimals)}m`;
}

/**
 * The spacing the drawing uses: the stored one, or its smallest 1-2-5 multiple that keeps the count of
 * ticks over the length within the cap.
 */
export function cappedSpacing(length: number, spacing: number, cap: number): number {
	if (!(length > 0) || !(spacing > 0) || length / spacing + 1 <= cap) return spacing;
	for (let decade = 1; ; decade *= 10) {
		for (const step of [1, 2, 5]) {
			const wider = spacing * step * decade;
			if (length / wider + 1 <= cap) return wider;
		}
	}
}

/** A sprite with the text drawn in yellow on a dark plate; it shows through objects. */
export function createTickLabel(text: string): Sprite {
	const material = new SpriteMaterial({ depthTest: false });
	const doc = (globalThis as { document?: Document }).document;
	// Without a page (the suites in Node) the sprite has no picture; its text stays in `userData`.
	const canvas = typeof doc?.createElement === 'function' ? doc.createElement('canvas') : undefined;
	const ctx = canvas?.getContext('2d');
	if (canvas && ctx) {
		canvas.width = 96;
		canvas.height = 32;
		ctx.fillStyle = 'rgba(0,0,0,0.5)';
		ctx.fillRect(0, 0, 96, 32);
		ctx.fillStyle = '#ffd700';
		ctx.font = 'bold 18px monospace';
		ctx.textAlign = 'center';
		ctx.textBaseline = 'middle';
		ctx.fillText(text, 48, 16);
		material.map = new CanvasTexture(canvas);
	}
	const sprite = new Sprite(material);
	sprite.name = RULER_LABEL_NAME;
	sprite.scale.set(0.5, 0.17, 1);
	sprite.userData.text = text;
	return sprite;
}

function planeNormal(plane: string): Vector3 {
	if (plane === 'xy') return new Vector3(0, 0, 1);
	if (plane === 'yz') return new Vector3(1, 0, 0);
	return new Vector3(0, 1, 0);
}

/** The drawing group: "RulerAxis", one "RulerTickLabel" per major tick, then "RulerTicks". */
export function buildRulerGeometry(
	start: Vector3,
	end: Vector3,
	plane: RulerPlane | string = 'xz',
	tickSpacing = 1,
	minorTickSpacing = 0,
	labelOffset = 0
): Group {
	const group = new Group();
	const length = start.distanceTo(end);
	if (length < 0.0001) return group;

	const dir = end.clone().sub(start).normalize();
	const tick = dir.clone().cross(planeNormal(plane));
	if (tick.lengthSq() < EPS) tick.crossVectors(new Vector3(1, 0, 0), dir);
	if (tick.lengthSq() < EPS) tick.set(0, 0, 1);
	tick.normalize();

	const material = new LineBasicMaterial({ color: RULER_COLOR });
	const axis = new Line(new BufferGeometry().setFromPoints([start.clone(), end.clone()]), material);
	axis.name = RULER_AXIS_NAME;
	group.add(axis);

	const major = cappedSpacing(length, Math.max(0.01, tickSpacing), MAX_MAJOR_TICKS);
	const minor = cappedSpacing(length, Math.max(0.01, minorTickSpacing), MAX_MINOR_TICKS);
	const segments: number[] = [];
	const p = new Vector3();
	const pushTick = (distance: number, half: number) => {
		p.copy(start).addScaledVector(dir, distance);
		segments.push(p.x - tick.x * half, p.y - tick.y * half, p.z - tick.z * half);
		segments.push(p.x + tick.x * half, p.y + tick.y * half, p.z + tick.z * half);
	};

	if (minorTickSpacing > 0 && minor < major) {
		for (const d of minorTickPositions(length, minor, major, labelOffset)) pushTick(d, MINOR_HALF);
	}
	for (const [d, value] of majorTickPositions(length, major, labelOffset)) {
		pushTick(d, MAJOR_HALF);
		const label = createTickLabel(formatTickLabel(value, major));
		label.position
			.copy(start)
			.addScaledVector(dir, d)
			.addScaledVector(tick, MAJOR_HALF + LABEL_GAP);
		group.add(label);
	}

	const ticks = new LineSegments(new BufferGeometry(), material);
	ticks.geometry.setAttribute('position', new Float32BufferAttribute(segments, 3));
	ticks.name = RULER_TICKS_NAME;
	group.add(ticks);
	return group;
}

/** Whether a child of a ruler is its drawing. */
export function isRulerGeometry(object: Object3D): boolean {
	return object.type === 'Group' && object.children.some((c) => c.name === RULER_AXIS_NAME);
}
