// The plan's classes: a flat tagging of objects through `classing`. A class has a colour and can hide
// all its objects at once. Creating, renaming and deleting a class mark the show changed; visibility is
// set silently, since views put stored states back with it (the scene manager's setter marks).
import type { Object3D, Scene } from 'three';
import { MVRClass } from '$lib/model/objects/organising';
import { paletteColor } from '$lib/model/palette';

export interface ClassManagerHooks {
	markDirty: () => void;
	/** Runs the colour pass when the plan is coloured by class (a deleted class leaves its members). */
	recolorByClass?: () => void;
}

/** The plan's classes: the scene's class children. */
export const classesOf = (scene: Object3D): MVRClass[] =>
	scene.children.filter((c) => c.type === 'MVRClass') as MVRClass[];

export class ClassManager {
	constructor(
		readonly sceneManager: Scene,
		readonly hooks: ClassManagerHooks
	) {}

	getClasses(): MVRClass[] {
		return classesOf(this.sceneManager);
	}

	#find(uuid: string): MVRClass | undefined {
		return this.getClasses().find((c) => c.uuid === uuid);
	}

	#members(uuid: string): Object3D[] {
		const out: Object3D[] = [];
		this.sceneManager.traverse((node) => {
			if ((node as { classing?: string }).classing === uuid) out.push(node);
		});
		return out;
	}

	/** The colour is the given one, else the palette's for the number of classes that exist now. */
	createClass(name: string, color?: string): MVRClass {
		const cls = new MVRClass(name);
		cls.userData.classColor = color ? color : paletteColor(this.getClasses().length);
		cls.userData.classVisible = true;
		this.sceneManager.add(cls);
		this.hooks.markDirty();
		return cls;
	}

	renameClass(uuid: string, name: string): void {
		const cls = this.#find(uuid);
		if (cls) cls.name = name;
		this.hooks.markDirty();
	}

	/**
	 * Members lose the reference. Members of a hidden class are shown again: with the class gone nothing
	 * else could bring them back.
	 */
	deleteClass(uuid: string): void {
		const cls = this.#find(uuid);
		const wasHidden = cls?.userData.classVisible === false;
		for (const member of this.#members(uuid)) {
			(member as { classing?: string }).classing = undefined;
			if (wasHidden) member.visible = true;
		}
		if (cls) this.sceneManager.remove(cls);
		this.hooks.recolorByClass?.();
		this.hooks.markDirty();
	}

	setVisibility(uuid: string, visible: boolean): void {
		const cls = this.#find(uuid);
		if (!cls) return;
		cls.userData.classVisible = visible;
		for (const member of this.#members(uuid)) member.visible = visible;
	}

	isVisible(uuid: string): boolean {
		return this.#find(uuid)?.userData.classVisible !== false;
	}
}
