// Imported trusses: once the model has loaded, the truss is re-framed so its X axis runs along the
// model's longest side and its origin sits at the model's centre (nothing moves in the world), and the
// tubes that run along X for most of the length become its rig rails.
import { Box3, Group, Matrix4, type Mesh, type Object3D, Vector3 } from 'three';
import type { MVRTruss, TrussSettingsRecord } from '../objects/MVRTruss';
import { writableStore } from './store';
import { resolveAssetPath } from '../assetPaths';
import { attachGeometry, attachGeometryParts, type ScaleFlag } from './models';

export interface TrussFrame {
	longAxis: 'x' | 'y' | 'z';
	span: number;
	correction: Matrix4;
}

export interface RigRailResult {
	chords: { y: number; z: number }[];
	radius: number;
	span: [number, number];
	rigable: boolean;
}

export const RIG_RAIL_LIMITS = {
	minLengthToSection: 2,
	minSpanFraction: 0.6,
	minPoints: 4,
	cellsAcross: 5,
	minRadius: 0.01
};

export type FramingState = 'fresh' | 'restored' | 'rejected';

interface RigSummary {
	analysed: number;
	withoutRails: number;
	round: number;
}

export const trussRigSummary = writableStore<RigSummary>({ analysed: 0, withoutRails: 0, round: 0 });

const isPlaceholder = (o: Object3D) => o.userData.isPlaceholder === true;

export function geometryLocalBounds(root: Object3D): Box3 {
	root.updateWorldMatrix(true, true);
	const inverse = root.matrixWorld.clone().invert();
	const box = new Box3();
	const part = new Box3();
	const m = new Matrix4();
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh || isPlaceholder(mesh) || !mesh.geometry) return;
		if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
		if (!mesh.geometry.boundingBox || mesh.geometry.boundingBox.isEmpty()) return;
		part.copy(mesh.geometry.boundingBox).applyMatrix4(m.multiplyMatrices(inverse, mesh.matrixWorld));
		box.union(part);
	});
	return box;
}

export function computeTrussFrame(box: Box3): TrussFrame {
	const none: TrussFrame = { longAxis: 'x', span: 0, correction: new Matrix4() };
	if (box.isEmpty()) return none;
	const size = box.getSize(new Vector3());
	if (![size.x, size.y, size.z].every(Number.isFinite)) return none;
	let longAxis: 'x' | 'y' | 'z' = 'x';
	if (size.y > size.x) longAxis = 'y';
	if (size.z > size[longAxis]) longAxis = 'z';
	const span = size[longAxis];
	if (!(span > 0)) return none;
	const centre = box.getCenter(new Vector3());
	const t = new Matrix4().makeTranslation(-centre.x, -centre.y, -centre.z);
	const r =
		longAxis === 'y'
			? new Matrix4().makeRotationZ(-Math.PI / 2)
			: longAxis === 'z'
				? new Matrix4().makeRotationY(Math.PI / 2)
				: new Matrix4();
	return { longAxis, span, correction: r.multiply(t) };
}

export function createTrussGeometryRoot(storedCorrection?: number[]): Group {
	const root = new Group();
	root.name = 'truss geometry';
	root.userData.isTrussGeometryRoot = true;
	root.matrixAutoUpdate = false;
	if (storedCorrection) root.matrix.fromArray(storedCorrection);
	root.matrixWorldNeedsUpdate = true;
	return root;
}

export function validFrameCorrection(value: unknown): number[] | undefined {
	if (!Array.isArray(value) || value.length !== 16) return undefined;
	if (!value.every((n) => typeof n === 'number' && Number.isFinite(n))) return undefined;
	return new Matrix4().fromArray(value as number[]).determinant() !== 0 ? [...(value as number[])] : undefined;
}

function changeMatrix(object: Object3D, change: (m: Matrix4) => void): void {
	if (object.matrixAutoUpdate) object.updateMatrix();
	change(object.matrix);
	if (object.matrixAutoUpdate) object.matrix.decompose(object.position, object.quaternion, object.scale);
	object.matrixWorldNeedsUpdate = true;
}

function commitFrame(truss: MVRTruss, root: Object3D, frame: TrussFrame): void {
	root.matrix.copy(frame.correction);
	root.matrixWorldNeedsUpdate = true;
	truss.frameCorrection = frame.correction.toArray();
	truss.length = frame.span;
	truss.rebuildMesh();
}

export function applyTrussFrameCorrection(truss: MVRTruss, root: Object3D): void {
	const frame = computeTrussFrame(geometryLocalBounds(root));
	if (!(frame.span > 0)) return;
	const d = frame.correction.clone().multiply(root.matrix.clone().invert());
	const dInverse = d.clone().invert();
	changeMatrix(truss, (m) => m.multiply(dInverse));
	for (const child of truss.children) if (child !== root) changeMatrix(child, (m) => m.premultiply(d));
	commitFrame(truss, root, frame);
}

export function reframeTrussGeometry(truss: MVRTruss, root: Object3D): void {
	const frame = computeTrussFrame(geometryLocalBounds(root));
	if (frame.span > 0) commitFrame(truss, root, frame);
}

export function detectRigRails(root: Object3D, truss: Object3D): RigRailResult {
	truss.updateWorldMatrix(true, false);
	root.updateWorldMatrix(true, true);
	const toTruss = truss.matrixWorld.clone().invert();
	const coords: number[] = [];
	const m = new Matrix4();
	const v = new Vector3();
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh || isPlaceholder(mesh) || mesh.userData.trussPart) return;
		const position = mesh.geometry?.attributes.position;
		if (!position) return;
		m.multiplyMatrices(toTruss, mesh.matrixWorld);
		for (let i = 0; i < position.count; i++) {
			v.fromBufferAttribute(position, i).applyMatrix4(m);
			if (Number.isFinite(v.x) && Number.isFinite(v.y) && Number.isFinite(v.z)) coords.push(v.x, v.y, v.z);
		}
	});
	const empty = (span: [number, number] = [0, 0]): RigRailResult => ({ chords: [], radius: 0, span, rigable: false });
	const n = coords.length / 3;
	if (n < RIG_RAIL_LIMITS.minPoints) return empty();
	let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity, minZ = Infinity, maxZ = -Infinity; // prettier-ignore
	for (let i = 0; i < coords.length; i += 3) {
		const x = coords[i]!, y = coords[i + 1]!, z = coords[i + 2]!; // prettier-ignore
		if (x < minX) minX = x;
		if (x > maxX) maxX = x;
		if (y < minY) minY = y;
		if (y > maxY) maxY = y;
		if (z < minZ) minZ = z;
		if (z > maxZ) maxZ = z;
	}
	const length = maxX - minX;
	const section = Math.max(maxY - minY, maxZ - minZ);
	if (!(length > 0) || !(section > 0) || length / section < RIG_RAIL_LIMITS.minLengthToSection)
		return empty([minX, maxX]);
	const a = section / RIG_RAIL_LIMITS.cellsAcross;
	const cellIndex = (value: number) => Math.floor(value / a + 0.5);
	interface Cell {
		iy: number;
		iz: number;
		count: number;
		sumY: number;
		sumZ: number;
		minX: number;
		maxX: number;
	}
	const cells = new Map<string, Cell>();
	const cellList: Cell[] = [];
	for (let p = 0; p < n; p++) {
		const x = coords[p * 3]!, y = coords[p * 3 + 1]!, z = coords[p * 3 + 2]!; // prettier-ignore
		const iy = cellIndex(y);
		const iz = cellIndex(z);
		const key = `${iy},${iz}`;
		let cell = cells.get(key);
		if (!cell) {
			cell = { iy, iz, count: 0, sumY: 0, sumZ: 0, minX: x, maxX: x };
			cells.set(key, cell);
			cellList.push(cell);
		}
		cell.count += 1;
		cell.sumY += y;
		cell.sumZ += z;
		if (x < cell.minX) cell.minX = x;
		if (x > cell.maxX) cell.maxX = x;
	}
	const candidates = cellList.filter(
		(c) => c.count >= RIG_RAIL_LIMITS.minPoints && c.maxX - c.minX >= RIG_RAIL_LIMITS.minSpanFraction * length
	);
	if (candidates.length === 0) return empty([minX, maxX]);
	const byKey = new Map(candidates.map((c) => [`${c.iy},${c.iz}`, c]));
	const clusterOf = new Map<Cell, number>();
	const clusters: Cell[][] = [];
	for (const start of candidates) {
		if (clusterOf.has(start)) continue;
		const members: Cell[] = [];
		const stack = [start];
		clusterOf.set(start, clusters.length);
		while (stack.length) {
			const c = stack.pop()!;
			members.push(c);
			for (let dy = -1; dy <= 1; dy++)
				for (let dz = -1; dz <= 1; dz++) {
					const next = byKey.get(`${c.iy + dy},${c.iz + dz}`);
					if (next && !clusterOf.has(next)) {
						clusterOf.set(next, clusters.length);
						stack.push(next);
					}
				}
		}
		clusters.push(members);
	}
	const centres = clusters.map((members) => {
		const count = members.reduce((s, c) => s + c.count, 0);
		return {
			y: members.reduce((s, c) => s + c.sumY, 0) / count,
			z: members.reduce((s, c) => s + c.sumZ, 0) / count,
			minX: Math.min(...members.map((c) => c.minX)),
			maxX: Math.max(...members.map((c) => c.maxX))
		};
	});
	let radius = 0;
	for (let p = 0; p < n; p++) {
		const y = coords[p * 3 + 1]!, z = coords[p * 3 + 2]!; // prettier-ignore
		const cell = cells.get(`${cellIndex(y)},${cellIndex(z)}`)!;
		const k = clusterOf.get(cell);
		if (k === undefined) continue;
		const c = centres[k]!;
		radius = Math.max(radius, Math.hypot(y - c.y, z - c.z));
	}
	return {
		chords: centres.map((c) => ({ y: c.y, z: c.z })),
		radius: Math.max(RIG_RAIL_LIMITS.minRadius, radius),
		span: [Math.min(...centres.map((c) => c.minX)), Math.max(...centres.map((c) => c.maxX))],
		rigable: true
	};
}

export function recordRigAnalysis(rigable: boolean): void {
	trussRigSummary.update((s) => ({ ...s, analysed: s.analysed + 1, withoutRails: s.withoutRails + (rigable ? 0 : 1) }));
}

export function startRigSummaryRound(): void {
	trussRigSummary.update((s) => ({ analysed: 0, withoutRails: 0, round: s.round + 1 }));
}

export function rigSummaryText(summary: RigSummary = trussRigSummary.get()): string | null {
	if (summary.withoutRails === 0) return null;
	const noun = summary.analysed === 1 ? 'imported truss' : 'imported trusses';
	return `${summary.analysed} ${noun}, ${summary.withoutRails} without rig rails`;
}

export function analyseRigRails(truss: MVRTruss, root: Object3D): void {
	const first = truss.chordSpan === undefined;
	const result = detectRigRails(root, truss);
	truss.applyRigRails(result);
	if (first) recordRigAnalysis(result.rigable);
}

export function applyStoredRigRails(truss: MVRTruss, saved: Partial<TrussSettingsRecord> | undefined): boolean {
	if (!saved || saved.rigable === undefined) return false;
	const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
	const chords = (Array.isArray(saved.chords) ? saved.chords : []).filter(
		(c): c is { y: number; z: number } => !!c && finite((c as { y: unknown }).y) && finite((c as { z: unknown }).z)
	);
	const s = saved.chordSpan as unknown;
	const span =
		Array.isArray(s) && s.length === 2 && finite(s[0]) && finite(s[1]) && s[0] < s[1]
			? ([s[0], s[1]] as [number, number])
			: undefined;
	truss.applyRigRails({
		chords: span ? chords : [],
		radius: Math.max(RIG_RAIL_LIMITS.minRadius, finite(saved.chordRadius) ? saved.chordRadius : 0),
		span: span ?? [0, 0],
		rigable: saved.rigable !== false && span !== undefined && chords.length > 0
	});
	return true;
}

/**
 * Attaches an imported truss's model under its geometry root and frames it as each part arrives; a model
 * of implausible size goes to `onScaleFlag` (the scale review, whose rescale calls `refreshImportedTruss`).
 */
export function attachTrussGeometry(
	truss: MVRTruss,
	geometry: unknown,
	generation: number,
	state: FramingState,
	storedRails: boolean,
	onScaleFlag?: (flag: ScaleFlag) => void
): Group {
	const root = createTrussGeometryRoot(state === 'restored' ? truss.frameCorrection : undefined);
	truss.add(root);
	const onLoaded = () => {
		if (state === 'fresh') {
			applyTrussFrameCorrection(truss, root);
			analyseRigRails(truss, root);
		} else if (state === 'rejected') {
			reframeTrussGeometry(truss, root);
			if (!storedRails) analyseRigRails(truss, root);
		} else if (!storedRails) analyseRigRails(truss, root);
	};
	const options = { resolvePath: resolveAssetPath, generation, onLoaded, onScaleFlag };
	if (Array.isArray(geometry) && geometry.length > 0) {
		attachGeometryParts(root, geometry, options);
	} else {
		root.userData.geometry = geometry;
		attachGeometry(root, geometry, options);
	}
	return root;
}

/** After a rescale: re-frames and re-analyses the imported truss that owns the object; false if none. */
export function refreshImportedTruss(object: Object3D): boolean {
	let node: Object3D | null = object;
	while (node && node.userData.isTrussGeometryRoot !== true) node = node.parent;
	if (!node || !node.parent) return false;
	const truss = node.parent as MVRTruss;
	applyTrussFrameCorrection(truss, node);
	truss.applyRigRails(detectRigRails(node, truss));
	return true;
}
