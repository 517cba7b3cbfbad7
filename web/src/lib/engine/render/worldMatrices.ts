// World matrices recomputed only where something changed. three.js's own update recomposes every node's
// matrix from its position, quaternion and scale and multiplies every world matrix in every frame; while
// the camera orbits a plan of thousands of fixtures nothing moves, and that walk was a third of a frame's
// main-thread work. This walk gives the same matrices: a node recomposes its matrix only when its position,
// quaternion or scale differ from what it was last composed from (a node that does not compose its own
// matrix is compared by that matrix), and its world matrix is recomputed only when that matrix, its parent
// or its parent's world matrix changed (or when asked through `matrixWorldNeedsUpdate`). Each node's own
// matrix is read only when it is not composed here: the walk is bound by memory traffic, not arithmetic,
// which is also why it hands each visible mesh to the caller on the way instead of leaving a second walk.
// Each recompute stamps the node with a new world version, so that later work (the draw batcher) can tell
// a moved node by one number.
import { Object3D, type Mesh } from 'three';

/** Called for each mesh whose every ancestor below the root is visible, in the order three.js draws them. */
export type VisibleMeshVisitor = (mesh: Mesh) => void;

/** What a node's matrices were last computed from. */
interface WorldState {
	px: number;
	py: number;
	pz: number;
	qx: number;
	qy: number;
	qz: number;
	qw: number;
	sx: number;
	sy: number;
	sz: number;
	/** The local matrix the world matrix was computed from, kept only for a node that does not compose its own. */
	local: Float64Array | null;
	parent: Object3D | null;
	parentVersion: number;
	version: number;
}

// Kept on the nodes themselves: a property read is cheaper than a map look-up, and this runs for every node
// of every frame. Clones and copies never carry it.
const STATE = Symbol('worldState');
type WithState = Object3D & { [STATE]?: WorldState };

const defaultUpdateMatrixWorld = Object3D.prototype.updateMatrixWorld;

/** Versions are unique over all nodes, so a child compares its parent's version without knowing its history. */
let stamp = 0;

function stateOf(node: WithState): WorldState {
	let s = node[STATE];
	if (s === undefined) {
		s = {
			px: NaN,
			py: NaN,
			pz: NaN,
			qx: NaN,
			qy: NaN,
			qz: NaN,
			qw: NaN,
			sx: NaN,
			sy: NaN,
			sz: NaN,
			local: null,
			parent: null,
			parentVersion: -1,
			version: ++stamp
		};
		node[STATE] = s;
	}
	return s;
}

/** Copies `e` into `cache` and answers whether anything differed. */
function syncMatrix(e: number[], cache: Float64Array): boolean {
	for (let i = 0; i < 16; i++) {
		if (e[i] !== cache[i]) {
			for (let j = i; j < 16; j++) cache[j] = e[j]!;
			return true;
		}
	}
	return false;
}

/**
 * A subtree under a node with its own `updateMatrixWorld` (cameras, gizmos, some helpers) is left to that
 * method in full, as three.js does; its nodes count as changed in every frame, and their caches are cleared
 * so that a node taken out of it is computed afresh.
 */
function markUntracked(node: WithState, visible: boolean, onMesh: VisibleMeshVisitor | null): void {
	const s = stateOf(node);
	s.px = NaN;
	s.parent = null;
	s.version = ++stamp;
	const shown = visible && node.visible;
	if (shown && onMesh !== null && (node as Mesh).isMesh) onMesh(node as Mesh);
	const children = node.children;
	for (let i = 0; i < children.length; i++) markUntracked(children[i]! as WithState, shown, onMesh);
}

function visit(
	node: WithState,
	parentState: WorldState | null,
	visible: boolean,
	onMesh: VisibleMeshVisitor | null
): void {
	if (node.updateMatrixWorld !== defaultUpdateMatrixWorld) {
		node.updateMatrixWorld(true);
		markUntracked(node, visible, onMesh);
		return;
	}
	const s = stateOf(node);
	const parent = node.parent;
	let changed =
		node.matrixWorldNeedsUpdate ||
		s.parent !== parent ||
		(parentState !== null ? s.parentVersion !== parentState.version : parent !== null);
	if (node.matrixAutoUpdate) {
		const p = node.position;
		const q = node.quaternion;
		const sc = node.scale;
		if (
			p.x !== s.px ||
			p.y !== s.py ||
			p.z !== s.pz ||
			q.x !== s.qx ||
			q.y !== s.qy ||
			q.z !== s.qz ||
			q.w !== s.qw ||
			sc.x !== s.sx ||
			sc.y !== s.sy ||
			sc.z !== s.sz
		) {
			node.updateMatrix();
			s.px = p.x;
			s.py = p.y;
			s.pz = p.z;
			s.qx = q.x;
			s.qy = q.y;
			s.qz = q.z;
			s.qw = q.w;
			s.sx = sc.x;
			s.sy = sc.y;
			s.sz = sc.z;
			changed = true;
		}
	} else {
		// Most nodes compose their own matrix: a plan of 100,000 nodes makes no copy of theirs.
		if (s.local === null) s.local = new Float64Array(16).fill(NaN);
		if (syncMatrix(node.matrix.elements, s.local)) changed = true;
	}
	if (changed) {
		if (parent === null) node.matrixWorld.copy(node.matrix);
		else node.matrixWorld.multiplyMatrices(parent.matrixWorld, node.matrix);
		node.matrixWorldNeedsUpdate = false;
		s.parent = parent;
		s.parentVersion = parentState !== null ? parentState.version : -1;
		s.version = ++stamp;
	}
	const shown = visible && node.visible;
	if (shown && onMesh !== null && (node as Mesh).isMesh) onMesh(node as Mesh);
	const children = node.children;
	for (let i = 0; i < children.length; i++) visit(children[i]! as WithState, s, shown, onMesh);
}

/**
 * Brings every world matrix under `root` up to date, as `root.updateMatrixWorld()` would, doing the work only
 * where something changed; a root with a parent takes the parent's world matrix as it is. `onMesh` sees the
 * meshes that are visible with all their ancestors up to the root.
 */
export function updateWorldMatrices(root: Object3D, onMesh: VisibleMeshVisitor | null = null): void {
	visit(root as WithState, null, true, onMesh);
}

/**
 * A number that changes whenever `updateWorldMatrices` recomputes the node's world matrix; 0 for a node it
 * never reached.
 */
export function worldVersionOf(node: Object3D): number {
	const s = (node as WithState)[STATE];
	return s === undefined ? 0 : s.version;
}
