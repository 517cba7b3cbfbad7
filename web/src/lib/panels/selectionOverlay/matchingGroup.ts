// Whether a selection is exactly the members of one group, as the user sees them.
import type { Object3D } from 'three';

export function findMatchingGroup<G extends Object3D>(
	uuids: readonly string[],
	groups: readonly G[],
	childrenOf: (group: G) => readonly Object3D[]
): G | undefined {
	if (uuids.length === 0) return undefined;
	const wanted = new Set(uuids);
	return groups.find((g) => {
		const children = childrenOf(g);
		return children.length === wanted.size && children.every((c) => wanted.has(c.uuid));
	});
}

export function groupMembers<G extends Object3D>(
	uuid: string,
	groups: readonly G[],
	childrenOf: (group: G) => readonly Object3D[]
): Object3D[] {
	const group = groups.find((g) => g.uuid === uuid);
	return group ? [...childrenOf(group)] : [];
}
