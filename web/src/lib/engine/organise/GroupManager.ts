// The plan's groups: `MVRGroupObject` nodes anywhere in the tree; an object is a member by being a
// child. Every walk and move goes through the transform tool's true parents and display children,
// so objects held by a multi-selection are seen under their own parents. Every regrouping tells the
// transform tool which objects moved, then marks the show changed, as a rename does.
import type { Object3D, Scene } from 'three';
import { MVRGroupObject } from '$lib/model/objects/organising';
import { collectGroups, findEnclosingGroup, findEnclosingLayer } from '$lib/model/tree';

export interface CreateGroupResult {
	group: MVRGroupObject;
	movedAcrossLayers: number;
}

export interface GroupManagerHooks {
	markDirty: () => void;
	/** The objects a regrouping moved (the transform tool forgets their temporary parents). */
	afterReparent?: (objects: readonly Object3D[]) => void;
}

export class GroupManager {
	constructor(
		readonly scene: Scene,
		readonly getTrueParent: (o: Object3D) => Object3D | null,
		readonly getDisplayChildren: (o: Object3D) => readonly Object3D[],
		readonly hooks: GroupManagerHooks = { markDirty: () => {} }
	) {}

	#moved(objects: readonly Object3D[]): void {
		this.hooks.afterReparent?.(objects);
		this.hooks.markDirty();
	}

	#parentOf = (o: Object3D): Object3D | null => (o === this.scene ? null : this.getTrueParent(o));

	#layerOf(o: Object3D) {
		return findEnclosingLayer(o, this.#parentOf);
	}

	#groupOf(o: Object3D): MVRGroupObject | undefined {
		const parent = this.#parentOf(o);
		return parent && parent !== this.scene ? findEnclosingGroup(parent, this.#parentOf) : undefined;
	}

	getGroups(): MVRGroupObject[] {
		return collectGroups(this.getDisplayChildren(this.scene), this.getDisplayChildren);
	}

	findGroup(uuid: string): MVRGroupObject | null {
		return this.getGroups().find((g) => g.uuid === uuid) ?? null;
	}

	getGroupForObject(uuid: string): MVRGroupObject | null {
		const object = this.scene.getObjectByProperty('uuid', uuid);
		return object ? (this.#groupOf(object) ?? null) : null;
	}

	dissolveIfEmpty(group: Object3D): void {
		if (this.getDisplayChildren(group).length === 0) group.parent?.remove(group);
	}

	#dissolveEmptied(groups: Iterable<MVRGroupObject>, keep: Object3D): void {
		for (const g of groups) if (g !== keep) this.dissolveIfEmpty(g);
	}

	/** The group goes to the members' common layer, else the active layer, else the scene root. */
	createGroup(name: string, objects: readonly Object3D[], activeLayer: Object3D | null): CreateGroupResult {
		const members = objects.filter((o) => o.type !== 'MVRLayer');
		const layers = new Set(members.map((m) => this.#layerOf(m)));
		const common = layers.size === 1 ? [...layers][0] : undefined;
		const host: Object3D = common ?? activeLayer ?? this.scene;
		const hostLayer = host === this.scene ? undefined : host.uuid;
		const movedAcrossLayers = members.filter((m) => this.#layerOf(m)?.uuid !== hostLayer).length;
		const former = new Set(members.map((m) => this.#groupOf(m)).filter((g): g is MVRGroupObject => !!g));
		const group = new MVRGroupObject(name);
		host.add(group);
		group.updateMatrixWorld(true);
		for (const member of members) group.attach(member);
		this.#dissolveEmptied(former, group);
		this.#moved(members);
		return { group, movedAcrossLayers };
	}

	renameGroup(uuid: string, name: string): void {
		const group = this.findGroup(uuid);
		if (group) group.name = name;
		this.hooks.markDirty();
	}

	/** The members keep their world pose under the group's parent; the group goes. */
	ungroup(uuid: string): Object3D[] {
		const group = this.findGroup(uuid);
		const members = group ? [...this.getDisplayChildren(group)] : [];
		if (group) {
			const parent = this.#parentOf(group) ?? this.scene;
			for (const member of members) parent.attach(member);
			group.parent?.remove(group);
		}
		this.#moved(members);
		return members;
	}

	/** The group itself and groups that hold it are refused: the plan must stay a tree. */
	addToGroup(uuid: string, objects: readonly Object3D[]): Object3D[] {
		const group = this.findGroup(uuid);
		if (!group) {
			this.#moved([]);
			return [];
		}
		const holdsGroup = (o: Object3D) => {
			for (let n: Object3D | null = group; n; n = this.#parentOf(n)) if (n === o) return true;
			return false;
		};
		const members = objects.filter((o) => o.type !== 'MVRLayer' && !holdsGroup(o));
		const former = new Set(members.map((m) => this.#groupOf(m)).filter((g): g is MVRGroupObject => !!g));
		for (const member of members) group.attach(member);
		this.#dissolveEmptied(former, group);
		this.#moved(members);
		return members;
	}

	/** Members go to their layer (not to an outer group), or to the scene root; an emptied group goes. */
	removeFromGroup(uuid: string, objects: readonly Object3D[]): Object3D[] {
		const group = this.findGroup(uuid);
		const taken = group ? objects.filter((o) => this.#groupOf(o) === group) : [];
		for (const member of taken) (this.#layerOf(member) ?? this.scene).attach(member);
		if (group && taken.length > 0) this.dissolveIfEmpty(group);
		this.#moved(taken);
		return taken;
	}
}
