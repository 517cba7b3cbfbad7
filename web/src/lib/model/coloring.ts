// Paints plan objects in the colour their show's colour source gives them. Meshes that share their
// geometry and materials with other instances get material copies of their own before painting; a
// material marked `colorShared` (the placeholders of thousands of fixtures) is instead swapped for one
// copy per colour that every mesh of that colour shares.
import { type BufferGeometry, type Color, type Material, Mesh, MeshStandardMaterial, type Object3D } from 'three';

export type ColorSource = 'layer' | 'class' | 'fixtureType';

export const COLORABLE_TYPES: ReadonlySet<string> = new Set([
	'MVRFixture',
	'MVRTruss',
	'MVRSupport',
	'MVRVideoScreen',
	'MVRProjector',
	'MVRGroupObject',
	'MVRFocusPoint',
	'MVRSceneObject'
]);

/** What the colouring reads of the scene manager. */
export interface ColoringContext {
	settings: { getColorSource(): string; getFixtureTypeColor(type: string): string | undefined };
	classManager: { getClasses(): readonly Object3D[] };
	getRenderMode(): string;
}

type ColoredMaterial = Material & { color?: Color; emissive?: Color };

function materialList(mesh: Mesh): (ColoredMaterial | undefined)[] {
	return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

/**
 * A maker of meshes that all share one geometry and one `colorShared` material, both made on first use
 * (a plan of thousands of placeholders uploads and checks one shape, not one per fixture). Releasing a
 * mesh keeps them; colouring swaps in a copy per colour.
 */
export function sharedLookMeshes(makeGeometry: () => BufferGeometry, color: number): () => Mesh {
	let look: { geometry: BufferGeometry; material: MeshStandardMaterial } | null = null;
	return () => {
		if (!look) {
			const material = new MeshStandardMaterial({ color });
			material.userData.colorShared = true;
			look = { geometry: makeGeometry(), material };
		}
		const mesh = new Mesh(look.geometry, look.material);
		mesh.userData.sharedGeometry = true;
		return mesh;
	};
}

/** The shared copies per colour of each `colorShared` material, and the material each copy was made from. */
const colorCopies = new WeakMap<Material, Map<string, ColoredMaterial>>();
const copyBase = new WeakMap<Material, ColoredMaterial>();

/**
 * The copy of a `colorShared` material in the colour, made once and shared by every mesh of that
 * colour. Copies are never painted again and never released with a mesh: others may be drawing them.
 */
function sharedColorCopy(material: ColoredMaterial, color: string): ColoredMaterial {
	const base = copyBase.get(material) ?? material;
	let copies = colorCopies.get(base);
	if (!copies) colorCopies.set(base, (copies = new Map()));
	const key = base.color!.clone().set(color).getHexString();
	let copy = copies.get(key);
	if (!copy) {
		copy = base.clone() as ColoredMaterial;
		copy.color!.set(color);
		copyBase.set(copy, base);
		copies.set(key, copy);
	}
	return copy;
}

function tintMaterial(mesh: Mesh, index: number, shared: boolean, color: string): void {
	const list = materialList(mesh);
	let material = list[index];
	if (!material?.color) return;
	if (material.userData.colorShared === true) {
		const copy = sharedColorCopy(material, color);
		if (Array.isArray(mesh.material)) mesh.material[index] = copy;
		else mesh.material = copy;
		return;
	}
	if (shared && material.userData.instanceTint !== true) {
		material = material.clone() as ColoredMaterial;
		material.userData.instanceTint = true;
		if (Array.isArray(mesh.material)) mesh.material[index] = material;
		else mesh.material = material;
	}
	material.color!.set(color);
}

/** Paints every mesh of the subtree, the object included; lines and sprites keep their colours. */
export function tintObject(object: Object3D, color: string | null | undefined): void {
	if (!color) return;
	object.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		const shared = mesh.userData.sharedGeometry === true;
		const count = materialList(mesh).length;
		for (let i = 0; i < count; i++) tintMaterial(mesh, i, shared, color);
	});
}

/** The colour of the nearest enclosing layer that has one, starting above the object itself. */
export function layerColorOf(object: Object3D): string | null {
	for (let node = object.parent; node; node = node.parent) {
		const color = node.type === 'MVRLayer' ? node.userData.layerColor : undefined;
		if (typeof color === 'string' && color !== '') return color;
	}
	return null;
}

/** The `gdtfSpec` of the nearest fixture (the object or an ancestor) that has one. */
export function fixtureTypeSpecOf(object: Object3D): string | undefined {
	for (let node: Object3D | null = object; node; node = node.parent) {
		const spec = (node as { gdtfSpec?: string }).gdtfSpec;
		if (node.type === 'MVRFixture' && spec) return spec;
	}
	return undefined;
}

export function resolveObjectColor(object: Object3D, sm: ColoringContext): string | null {
	const own = (object as { materialColor?: string }).materialColor;
	if (own) return own;
	const source = sm.settings.getColorSource();
	if (source === 'class') {
		const classing = (object as { classing?: string }).classing;
		if (classing) {
			const cls = sm.classManager.getClasses().find((c) => c.uuid === classing);
			const color = cls?.userData.classColor;
			if (typeof color === 'string' && color !== '') return color;
		}
	} else if (source === 'fixtureType') {
		const spec = fixtureTypeSpecOf(object);
		const color = spec ? sm.settings.getFixtureTypeColor(spec) : undefined;
		if (color) return color;
	}
	return layerColorOf(object);
}

/** In the sketchy mode the emissive colour of the materials the render modes took over follows the colour. */
function applySketchyEmissive(object: Object3D, color: string): void {
	object.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		for (const m of materialList(mesh)) {
			if (m && m.userData._rmo !== undefined && m.emissive) m.emissive.set(color);
		}
	});
}

export function colorObject(sm: ColoringContext, object: Object3D): void {
	if (!COLORABLE_TYPES.has(object.type)) return;
	const color = resolveObjectColor(object, sm);
	if (!color) return;
	tintObject(object, color);
	if (sm.getRenderMode() === 'sketchy') applySketchyEmissive(object, color);
}

/** Parents before children, so a child without a colour of its own keeps its parent's. */
export function applyColorsToScene(sm: ColoringContext & Object3D): void {
	sm.traverse((node) => colorObject(sm, node));
}
