// Paints plan objects in the colour their show's colour source gives them. Meshes that share their
// geometry and materials with other instances get material copies of their own before painting; a
// material marked `colorShared` (the placeholders of thousands of fixtures) is instead swapped for one
// copy per colour that every mesh of that colour shares.
import {
	type BufferGeometry,
	type Color,
	type Material,
	Mesh,
	MeshStandardMaterial,
	type MeshStandardMaterialParameters,
	type Object3D
} from 'three';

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
export function sharedLookMeshes(
	makeGeometry: () => BufferGeometry,
	color: number,
	parameters: MeshStandardMaterialParameters = {}
): () => Mesh {
	let look: { geometry: BufferGeometry; material: MeshStandardMaterial } | null = null;
	return () => {
		if (!look) {
			const material = new MeshStandardMaterial({ ...parameters, color });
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

/** What a walk carries down to a node: the paint of its nearest coloured object and what colours resolve from. */
interface Inherited {
	paint: string | null;
	layerColor: string | null;
	spec: string | undefined;
}

/**
 * Paints the tree as `colorObject` on every node, parents first, would: each mesh ends in the colour of its
 * nearest colourable object (itself or above) that resolves one. One visit per node, with what the
 * ancestors give carried down, so a plan nested thousands deep costs what a flat one does (painting each
 * object's whole subtree, and looking up its layer, cost depth times as much). The answer paints one node
 * per call and is false once every node is painted, so a caller may give the page frames in between.
 */
export function colorTreeWalk(sm: ColoringContext, root: Object3D): () => boolean {
	const source = sm.settings.getColorSource();
	const classColors = new Map<string, unknown>();
	if (source === 'class') for (const c of sm.classManager.getClasses()) classColors.set(c.uuid, c.userData.classColor);
	const sketchy = sm.getRenderMode() === 'sketchy';
	const start: Inherited = {
		paint: null,
		layerColor: layerColorOf(root),
		spec: root.parent ? fixtureTypeSpecOf(root.parent) : undefined
	};
	const stack: [Object3D, Inherited][] = [[root, start]];
	return () => {
		const top = stack.pop();
		if (!top) return false;
		const [node, above] = top;
		let paint = above.paint;
		const ownSpec = node.type === 'MVRFixture' ? (node as { gdtfSpec?: string }).gdtfSpec : undefined;
		const spec = ownSpec || above.spec;
		if (COLORABLE_TYPES.has(node.type)) {
			let color: string | null = (node as { materialColor?: string }).materialColor || null;
			if (!color && source === 'class') {
				const classing = (node as { classing?: string }).classing;
				const c = classing ? classColors.get(classing) : undefined;
				if (typeof c === 'string' && c !== '') color = c;
			} else if (!color && source === 'fixtureType') color = (spec && sm.settings.getFixtureTypeColor(spec)) || null;
			color ??= above.layerColor;
			if (color) paint = color;
		}
		const mesh = node as Mesh;
		if (mesh.isMesh && paint) {
			const shared = mesh.userData.sharedGeometry === true;
			const count = materialList(mesh).length;
			for (let i = 0; i < count; i++) tintMaterial(mesh, i, shared, paint);
			if (sketchy)
				for (const m of materialList(mesh)) if (m && m.userData._rmo !== undefined && m.emissive) m.emissive.set(paint);
		}
		const own = node.type === 'MVRLayer' ? node.userData.layerColor : undefined;
		const below: Inherited = {
			paint,
			layerColor: typeof own === 'string' && own !== '' ? own : above.layerColor,
			spec
		};
		// Pushed last child first, so the nodes are painted in the order a depth-first walk meets them.
		for (let i = node.children.length - 1; i >= 0; i--) stack.push([node.children[i]!, below]);
		return true;
	};
}

/** Parents before children, so a child without a colour of its own keeps its parent's. */
export function applyColorsToScene(root: Object3D, context: ColoringContext): void {
	const step = colorTreeWalk(context, root);
	while (step());
}
