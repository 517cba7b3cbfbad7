// Where on a truss things can hang: truss lengths by rule, the order of objects along a truss, their
// extent along it, the chord nearest a click, and the highlight of the chord under the pointer.
import { Box3, Color, Vector3, type Material, type Mesh, type Object3D } from 'three';
import { DEFAULT_RIG_LENGTH, toTrussFrame } from './RiggingManager';

export interface ChordOffset {
	y: number;
	z: number;
}

export interface ChordPick {
	truss: Object3D;
	chord: Mesh;
	chordOffset: ChordOffset;
}

export interface RayHit {
	object: Object3D;
	point: Vector3;
}

type TrussData = { quarvine?: { length?: unknown; trussSource?: unknown; rigable?: unknown }; trussLength?: unknown };

const positive = (v: unknown): number | undefined => (typeof v === 'number' && v > 0 ? v : undefined);

/** The length a full-length distribution spreads over: the settings record, the older key, else 3 m. */
export function distributionLength(truss: Object3D): number {
	const data = truss.userData as TrussData;
	return positive(data.quarvine?.length) ?? positive(data.trussLength) ?? DEFAULT_RIG_LENGTH;
}

/** The nearest truss among the object and its ancestors. */
export function enclosingTruss(object: Object3D | null | undefined): Object3D | null {
	for (let o = object; o; o = o.parent) if ((o as { type?: string }).type === 'MVRTruss') return o;
	return null;
}

/** An imported truss drawn from its model files rather than built from shape and length. */
export function isImportedGeometryTruss(truss: Object3D | null | undefined): boolean {
	return (truss?.userData as TrussData | undefined)?.quarvine?.trussSource === 'mvr-geometry';
}

/** Whether a truss can take a distribution: it has a length, and an imported one has rig rails. */
export function isRigableTruss(truss: Object3D | null | undefined): boolean {
	if (!truss) return false;
	const data = truss.userData as TrussData;
	if (data.quarvine?.trussSource === 'mvr-geometry' && data.quarvine.rigable === false) return false;
	const length =
		positive(data.quarvine?.length) ?? positive(data.trussLength) ?? positive((truss as { length?: unknown }).length);
	return (length ?? 0) > 0;
}

/** The x of each object's origin in the truss's frame, ascending; ties keep the given order. */
export function sortAlongTruss(truss: Object3D, objects: readonly Object3D[]): Object3D[] {
	return objects
		.map((object, order) => {
			object.updateWorldMatrix(true, false);
			return { object, order, x: toTrussFrame(truss, object.getWorldPosition(new Vector3())).x };
		})
		.sort((a, b) => a.x - b.x || a.order - b.order)
		.map((e) => e.object);
}

/** How far an object's whole subtree reaches along the truss's x axis (0 for an empty box). */
export function extentAlongTruss(truss: Object3D, object: Object3D): number {
	object.updateWorldMatrix(true, true);
	const box = new Box3().setFromObject(object);
	if (box.isEmpty()) return 0;
	let lo = Infinity;
	let hi = -Infinity;
	for (let i = 0; i < 8; i++) {
		const corner = new Vector3(
			i & 1 ? box.max.x : box.min.x,
			i & 2 ? box.max.y : box.min.y,
			i & 4 ? box.max.z : box.min.z
		);
		const x = toTrussFrame(truss, corner).x;
		lo = Math.min(lo, x);
		hi = Math.max(hi, x);
	}
	return hi - lo;
}

/** The chord of the truss whose line lies nearest the point (in the cross-section), or none. */
export function nearestChord(truss: Object3D, worldPoint: Vector3): ChordPick | undefined {
	const chords: Mesh[] = [];
	truss.traverse((node) => {
		if (node.userData.trussPart === 'chord' && (node as Mesh).isMesh) chords.push(node as Mesh);
	});
	if (chords.length === 0) return undefined;
	const p = toTrussFrame(truss, worldPoint);
	let best: ChordPick | undefined;
	let bestDistance = Infinity;
	for (const chord of chords) {
		const centre = new Vector3();
		if (chord.geometry) {
			if (!chord.geometry.boundingBox) chord.geometry.computeBoundingBox();
			chord.geometry.boundingBox!.getCenter(centre);
			chord.updateWorldMatrix(true, false);
			centre.applyMatrix4(chord.matrixWorld);
			centre.copy(toTrussFrame(truss, centre));
		}
		const d = (centre.y - p.y) ** 2 + (centre.z - p.z) ** 2;
		if (d < bestDistance) {
			bestDistance = d;
			best = { truss, chord, chordOffset: { y: centre.y, z: centre.z } };
		}
	}
	return best;
}

export function pickChord(hit: RayHit): ChordPick | undefined {
	const part = hit.object.userData.trussPart;
	if (part !== 'chord' && part !== 'panel') return undefined;
	const truss = enclosingTruss(hit.object);
	if (!truss || !isRigableTruss(truss)) return undefined;
	return nearestChord(truss, hit.point);
}

/** The first hit on a chord or panel of a distributable truss: that truss and its nearest chord. */
export function resolveDistributePick(
	hits: readonly RayHit[]
): { kind: 'distribute'; truss: Object3D; chordOffset: ChordOffset } | { kind: 'cancel' } {
	for (const hit of hits) {
		const pick = pickChord(hit);
		if (pick) return { kind: 'distribute', truss: pick.truss, chordOffset: pick.chordOffset };
	}
	return { kind: 'cancel' };
}

/** The chord the first qualifying hit chooses, for the hover highlight. */
export function chordUnderPointer(hits: readonly RayHit[]): Mesh | null {
	for (const hit of hits) {
		const pick = pickChord(hit);
		if (pick) return pick.chord;
	}
	return null;
}

export interface ChordPoint extends ChordPick {
	/** The hit point's x in the truss's frame. */
	xStart: number;
}

/** The first point of a between-two-points distribution: the chord as above, and where along it. */
export function pickDistributeStart(hits: readonly RayHit[]): ChordPoint | null {
	for (const hit of hits) {
		const pick = pickChord(hit);
		if (pick) return { ...pick, xStart: toTrussFrame(pick.truss, hit.point).x };
	}
	return null;
}

/** The truss-local x of the first hit on any part of that truss (the second point may miss the chord). */
export function pickPointOnTruss(hits: readonly RayHit[], truss: Object3D): number | null {
	for (const hit of hits) if (enclosingTruss(hit.object) === truss) return toTrussFrame(truss, hit.point).x;
	return null;
}

type Glowing = Material & { emissive?: Color; opacity: number; transparent: boolean };

/** Lights up one chord at a time; an invisible rig rail shows while it is hovered. */
export class ChordHighlighter {
	#mesh: Mesh | undefined;
	#emissive: Color | undefined;
	#opacity = 1;

	constructor(readonly color: number = 0x4488ff) {}

	hover(mesh: Mesh | undefined | null): void {
		if (mesh === this.#mesh) return;
		this.clear();
		if (!mesh) return;
		const material = mesh.material as Glowing;
		this.#mesh = mesh;
		this.#emissive = material.emissive?.clone();
		this.#opacity = material.opacity;
		material.emissive?.setHex(this.color);
		if (material.transparent && material.opacity < 0.05) material.opacity = 0.6;
	}

	clear(): void {
		if (!this.#mesh) return;
		const material = this.#mesh.material as Glowing;
		if (this.#emissive) material.emissive?.copy(this.#emissive);
		material.opacity = this.#opacity;
		this.#mesh = undefined;
	}
}
