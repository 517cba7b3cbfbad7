// Walks of the plan tree across layers and groups. The parent and children accessors come from the
// caller: plain scene links, or the transform tool's true parents, which see through the temporary
// group that carries a multi-selection.
import type { Material, Object3D, Texture } from 'three';
import { MVRGroupObject } from './objects/organising';
import type { MVRLayer } from './objects/MVRLayer';

export type ParentOf = (node: Object3D) => Object3D | null | undefined;
export type ChildrenOf = (node: Object3D) => readonly Object3D[];

export const plainParent: ParentOf = (node) => node.parent;
export const plainChildren: ChildrenOf = (node) => node.children;

/** True when the node's `type` is a text that begins with "MVR", layers included. */
export function isPlanObject(node: unknown): boolean {
	const type = (node as { type?: unknown } | null | undefined)?.type;
	return typeof type === 'string' && type.startsWith('MVR');
}

export function isLayerOrGroup(node: Object3D | null | undefined): boolean {
	return node?.type === 'MVRLayer' || node?.type === 'MVRGroupObject';
}

/** Visits the node and its ancestors until `test` gives a result or the walk ends (no parent, or its own parent). */
function walkUp<T>(node: Object3D, parentOf: ParentOf, test: (n: Object3D) => T | 'stop' | undefined): T | undefined {
	let current: Object3D | null | undefined = node;
	while (current) {
		const found = test(current);
		if (found === 'stop') return undefined;
		if (found !== undefined) return found;
		const up = parentOf(current);
		if (!up || up === current) return undefined;
		current = up;
	}
	return undefined;
}

/** The nearest group among the node and its ancestors; none once a layer is passed. */
export function findEnclosingGroup(node: Object3D, parentOf: ParentOf = plainParent): MVRGroupObject | undefined {
	return walkUp(node, parentOf, (n) =>
		n.type === 'MVRGroupObject' ? (n as MVRGroupObject) : n.type === 'MVRLayer' ? 'stop' : undefined
	);
}

export function findEnclosingLayer(node: Object3D, parentOf: ParentOf = plainParent): MVRLayer | undefined {
	return walkUp(node, parentOf, (n) => (n.type === 'MVRLayer' ? (n as MVRLayer) : undefined));
}

export function layerUuidOf(node: Object3D, parentOf: ParentOf = plainParent): string | undefined {
	return findEnclosingLayer(node, parentOf)?.uuid;
}

export function nearestPlanObject(node: Object3D, parentOf: ParentOf = plainParent): Object3D | undefined {
	return walkUp(node, parentOf, (n) => (isPlanObject(n) ? n : undefined));
}

/** Every group reachable from the roots through plan objects only, in depth-first pre-order. */
export function collectGroups(roots: readonly Object3D[], childrenOf: ChildrenOf = plainChildren): MVRGroupObject[] {
	const out: MVRGroupObject[] = [];
	const visit = (node: Object3D) => {
		if (!isPlanObject(node)) return;
		if (node.type === 'MVRGroupObject') out.push(node as MVRGroupObject);
		for (const child of childrenOf(node)) visit(child);
	};
	for (const root of roots) visit(root);
	return out;
}

export function groupDisplayName(group: { name?: string | null }): string {
	const trimmed = (group.name ?? '').trim();
	return trimmed === '' ? 'Unnamed Group' : trimmed;
}

export interface LegacyGroupRecord {
	uuid?: string;
	name?: string;
	memberUuids?: string[];
}

export interface LegacyGroupsResult {
	created: MVRGroupObject[];
	droppedRecords: number;
	overlappingObjects: number;
}

/** Turns the group records of older show files into groups in the tree; an object stays with the first record naming it. */
export function rebuildLegacyGroups(
	records: readonly LegacyGroupRecord[],
	objectsByUuid: ReadonlyMap<string, Object3D>,
	fallbackParent: Object3D
): LegacyGroupsResult {
	const claimed = new Set<string>();
	const overlapping = new Set<string>();
	const created: MVRGroupObject[] = [];
	let droppedRecords = 0;
	for (const record of records) {
		const members: Object3D[] = [];
		for (const uuid of record.memberUuids ?? []) {
			const object = objectsByUuid.get(uuid);
			if (!object) continue;
			if (claimed.has(uuid)) {
				overlapping.add(uuid);
				continue;
			}
			claimed.add(uuid);
			members.push(object);
		}
		if (members.length === 0) {
			droppedRecords += 1;
			continue;
		}
		const group = new MVRGroupObject(record.name ?? '', record.uuid);
		const layers = new Set(members.map((m) => findEnclosingLayer(m)));
		const common = layers.size === 1 ? [...layers][0] : undefined;
		(common ?? fallbackParent).add(group);
		for (const member of members) group.attach(member);
		created.push(group);
	}
	return { created, droppedRecords, overlappingObjects: overlapping.size };
}

function materialsOf(node: Object3D): Material[] {
	const m = (node as { material?: Material | Material[] }).material;
	if (!m) return [];
	return Array.isArray(m) ? m : [m];
}

function releaseTextures(material: Material): void {
	for (const value of Object.values(material)) {
		if ((value as Texture | null)?.isTexture) (value as Texture).dispose();
	}
}

/**
 * Releases the GPU resources of a subtree. Meshes cloned from a cached model template keep the
 * template's geometry and materials; only their per-instance tinted copies are released.
 */
export function disposeObjectTree(root: Object3D): void {
	root.traverse((node) => {
		const materials = materialsOf(node);
		if (node.userData.sharedGeometry === true) {
			for (const m of materials) if (m.userData.instanceTint === true) m.dispose();
			return;
		}
		(node as { geometry?: { dispose(): void } }).geometry?.dispose();
		for (const m of materials) {
			releaseTextures(m);
			m.dispose();
		}
	});
}
