// What an imported MVR file holds that the plan does not model (an object's custom commands, alignments,
// mappings, sources and the like, its symbols; the scene's symbol and mapping definitions and user data):
// kept as element trees in the objects' `userData` and the show file's `mvrScene`, and handed back to the
// export as they came. A show file is outside input, so every tree is checked where it is read.
import type { KeptElement } from '$lib/bridge/commands/mvr';
import type { Scene } from 'three';

/** The scene-level part of an import: Symdef and MappingDefinition elements, UserData's Data elements. */
export interface MvrSceneExtras {
	auxElements: KeptElement[];
	userData: KeptElement[];
	/** The folder below "3d files" the import extracted the model files to, which its symbols' definitions name. */
	modelsFolder?: string;
}

/** The keys of an object's `userData` that hold its kept parts. */
export const KEPT_ELEMENTS_KEY = 'mvrKept';
export const KEPT_SYMBOLS_KEY = 'mvrSymbols';
export const UNPATCHED_BREAKS_KEY = 'mvrUnpatchedBreaks';

// Deeper trees than any MVR element has are not a kept element but a crafted file.
const MAX_DEPTH = 32;

function keptElement(value: unknown, depth: number): KeptElement | null {
	if (depth > MAX_DEPTH || value === null || typeof value !== 'object' || Array.isArray(value)) return null;
	const v = value as Record<string, unknown>;
	if (typeof v.name !== 'string' || v.name === '') return null;
	const attributes: KeptElement['attributes'] = [];
	for (const a of Array.isArray(v.attributes) ? v.attributes : []) {
		const attr = a as Record<string, unknown> | null;
		if (attr && typeof attr.name === 'string' && typeof attr.value === 'string')
			attributes.push({ name: attr.name, value: attr.value });
	}
	const out: KeptElement = { name: v.name, attributes, children: [] };
	if (typeof v.text === 'string') out.text = v.text;
	for (const c of Array.isArray(v.children) ? v.children : []) {
		const child = keptElement(c, depth + 1);
		if (child) out.children.push(child);
	}
	return out;
}

/** The well-formed element trees of a list; anything else is left out. */
export function keptElementList(value: unknown): KeptElement[] {
	if (!Array.isArray(value)) return [];
	const out: KeptElement[] = [];
	for (const v of value) {
		const e = keptElement(v, 0);
		if (e) out.push(e);
	}
	return out;
}

/** Break numbers: whole numbers from 0. */
export function breakList(value: unknown): number[] {
	if (!Array.isArray(value)) return [];
	return value.filter((b): b is number => typeof b === 'number' && Number.isInteger(b) && b >= 0 && b < 2 ** 32);
}

export function sceneExtrasFrom(value: unknown): MvrSceneExtras | undefined {
	if (value === null || typeof value !== 'object') return undefined;
	const v = value as Record<string, unknown>;
	const extras: MvrSceneExtras = { auxElements: keptElementList(v.auxElements), userData: keptElementList(v.userData) };
	// Only a name: the descriptors made from it resolve inside "3d files" alone (model/assetPaths.ts).
	if (typeof v.modelsFolder === 'string' && v.modelsFolder !== '' && !v.modelsFolder.includes('\0'))
		extras.modelsFolder = v.modelsFolder;
	return extras.auxElements.length > 0 || extras.userData.length > 0 ? extras : undefined;
}

/**
 * The model files the scene's symbol definitions name, each once, as written: the export packs them
 * under these names, the names the kept definitions carry.
 */
export function symdefModelFiles(extras: MvrSceneExtras | undefined): string[] {
	const files = new Set<string>();
	const stack = (extras?.auxElements ?? []).filter((e) => e.name === 'Symdef');
	while (stack.length > 0) {
		const e = stack.pop()!;
		if (e.name === 'Geometry3D') {
			const file = e.attributes.find((a) => a.name === 'fileName')?.value;
			if (file) files.add(file);
		}
		stack.push(...e.children);
	}
	return [...files].sort();
}

const sceneExtras = new WeakMap<Scene, MvrSceneExtras>();

export function mvrSceneExtras(scene: Scene): MvrSceneExtras | undefined {
	return sceneExtras.get(scene);
}

/** Replaces the plan's scene-level extras (a restore hands over what its file holds). */
export function setMvrSceneExtras(scene: Scene, value: unknown): void {
	const extras = sceneExtrasFrom(value);
	if (extras) sceneExtras.set(scene, extras);
	else sceneExtras.delete(scene);
}
