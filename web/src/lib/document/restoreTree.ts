// Show restore's tree: parent links that close a loop are broken, and objects nested deeper than the
// scene's walks can recurse are held at that depth, each where it was.
import type { Matrix4, Object3D } from 'three';

/**
 * The objects whose parent link closes a loop: in each loop the one attached last, as attaching them in
 * order would find. Each link is followed once, so a chain nested thousands deep costs what a flat list does.
 */
export function parentLoopBreakers(
	created: readonly [Object3D, string | null][],
	idMap: ReadonlyMap<string, Object3D>
): Set<Object3D> {
	const order = new Map<Object3D, number>();
	const parentOf = new Map<Object3D, Object3D>();
	for (const [i, [object, parentId]] of created.entries()) {
		order.set(object, i);
		const parent = parentId !== null ? idMap.get(parentId) : undefined;
		if (parent) parentOf.set(object, parent);
	}
	// The walk each object was met on: a walk meeting its own number again has closed a loop. One map
	// for all walks, since a plan of 50,000 objects would otherwise make a set for each.
	const walkOf = new Map<Object3D, number>();
	const breakers = new Set<Object3D>();
	const path: Object3D[] = [];
	for (const [walk, [start]] of created.entries()) {
		path.length = 0;
		let at: Object3D | undefined = start;
		while (at && !walkOf.has(at)) {
			path.push(at);
			walkOf.set(at, walk);
			at = parentOf.get(at);
		}
		if (at && walkOf.get(at) === walk) {
			const loop = path.slice(path.indexOf(at));
			let last = at;
			for (const o of loop) if ((order.get(o) ?? 0) > (order.get(last) ?? 0)) last = o;
			breakers.add(last);
		}
	}
	return breakers;
}

/**
 * How deep plan objects nest. Real plans nest a handful of levels; the scene's walks (drawing, picking,
 * bounds) recurse once per level, so a file nesting thousands deep would exhaust the page's stack.
 */
export const MAX_NESTING_DEPTH = 256;

/**
 * Objects that would sit deeper than `MAX_NESTING_DEPTH` are given to their ancestor one level above that
 * depth, their local transform replaced by the one relative to it, so each stays where it was. Changes
 * `parents` in place and answers how many objects moved; one pass from the top, parents first.
 */
export async function holdNestingDepth(
	sm: Object3D,
	created: readonly [Object3D, string | null][],
	parents: Map<Object3D, Object3D>,
	slice: () => Promise<void>
): Promise<number> {
	const children = new Map<Object3D, Object3D[]>();
	for (const [object] of created) {
		const parent = parents.get(object)!;
		const list = children.get(parent);
		if (list) list.push(object);
		else children.set(parent, [object]);
	}
	// Under the held ancestor: the object's transform relative to it.
	const relative = new Map<Object3D, Matrix4>();
	let level: Object3D[] = children.get(sm) ?? [];
	let depth = 1;
	const moved: Object3D[] = [];
	while (level.length > 0) {
		const next: Object3D[] = [];
		for (const object of level) {
			await slice();
			const own = children.get(object);
			if (own) for (const child of own) next.push(child);
			if (depth < MAX_NESTING_DEPTH) continue;
			object.updateMatrix();
			if (depth === MAX_NESTING_DEPTH) {
				// The deepest that stays: what nests below it goes to its parent, beside it.
				relative.set(object, object.matrix.clone());
				continue;
			}
			const parent = parents.get(object)!;
			relative.set(object, relative.get(parent)!.clone().multiply(object.matrix));
			parents.set(object, parents.get(parent)!);
			moved.push(object);
		}
		level = next;
		depth += 1;
	}
	for (const object of moved) relative.get(object)!.decompose(object.position, object.quaternion, object.scale);
	return moved.length;
}
