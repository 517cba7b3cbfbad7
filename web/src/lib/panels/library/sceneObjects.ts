// What the Library drawer creates and how it reaches the plan: one placement step for every new object,
// the scene objects built from geometry descriptors, supports, and the scene-object templates.
import { CylinderGeometry, Mesh, MeshStandardMaterial, TorusGeometry, type Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { colorObject, tintObject, type ColoringContext } from '$lib/model/coloring';
import { resolveAssetPath } from '$lib/model/assetPaths';
import { currentLoadGeneration } from '$lib/model/imported/loadState';
import { attachGeometry, attachGeometryParts, type GeometryDescriptor } from '$lib/model/imported/models';
import { PRIMITIVE_DEFAULTS } from '$lib/model/imported/primitives';
import { MVRFocusPoint, MVRSceneObject, MVRSupport } from '$lib/model/objects';
import type { SceneObjectTemplate } from '$lib/model/sceneLibrary';

/** What placing needs of the scene manager. */
export interface PlacementHost extends Object3D {
	files: { markDirty(): void };
	applyRenderModeTo?(object: Object3D): void;
}

export type PlaceFunction = (object: Object3D) => void;

/**
 * The placement step: into the active layer, else the scene root, tinted with that parent's layer
 * colour, the show marked changed. Not an undo step.
 */
export function placeInScene(
	object: Object3D,
	sceneManager: PlacementHost | null,
	activeLayer: Object3D | null,
	onObjectCreated?: (object: Object3D) => void
): boolean {
	const parent = activeLayer ?? sceneManager;
	if (!parent) return false;
	parent.add(object);
	const color = parent.userData?.layerColor;
	if (typeof color === 'string' && color !== '') tintObject(object, color);
	sceneManager?.files.markDirty();
	onObjectCreated?.(object);
	return true;
}

export interface TemplateValues {
	name?: string;
	materialColor?: string;
}

function newSceneObject(values?: TemplateValues): MVRSceneObject {
	const object = new MVRSceneObject(values?.name || `SceneObject_${Date.now()}`);
	if (values?.materialColor) object.materialColor = values.materialColor;
	object.position.set(0, 0.5, 0);
	return object;
}

function callbacks(sceneManager: PlacementHost | null) {
	return {
		onError: (name: string) => toastStore.info(`Geometry not found for "${name}" — showing placeholder`),
		onLoaded: (object: Object3D) => {
			if (!sceneManager) return;
			const root = sceneManager as unknown as Partial<ColoringContext>;
			if (root.settings && root.classManager) colorObject(root as ColoringContext, object);
			sceneManager.applyRenderModeTo?.(object);
		}
	};
}

export function createSceneObjectFromGeometry(
	descriptor: GeometryDescriptor,
	sceneManager: PlacementHost | null,
	place: PlaceFunction,
	values?: TemplateValues
): MVRSceneObject {
	const object = newSceneObject(values);
	object.userData.geometry = descriptor;
	const { onError, onLoaded } = callbacks(sceneManager);
	attachGeometry(object, descriptor, {
		resolvePath: resolveAssetPath,
		generation: currentLoadGeneration(),
		onGeometryError: onError,
		onLoaded
	});
	place(object);
	return object;
}

export function createSceneObjectFromParts(
	descriptors: GeometryDescriptor[],
	sceneManager: PlacementHost | null,
	place: PlaceFunction,
	values?: TemplateValues
): MVRSceneObject {
	const object = newSceneObject(values);
	object.userData.geometries = descriptors;
	const { onError, onLoaded } = callbacks(sceneManager);
	attachGeometryParts(object, descriptors, {
		resolvePath: resolveAssetPath,
		generation: currentLoadGeneration(),
		onGeometryError: onError,
		onLoaded
	});
	place(object);
	return object;
}

export const PRIMITIVE_BUTTONS = [
	['Box', 'box'],
	['Sphere', 'sphere'],
	['Cone', 'cone'],
	['Cylinder', 'cylinder'],
	['Plane', 'plane']
] as const;

export function primitiveDescriptor(primitive: string): GeometryDescriptor {
	return { kind: 'primitive', primitive, params: { ...(PRIMITIVE_DEFAULTS[primitive] ?? {}) } } as GeometryDescriptor;
}

/** A support: a 2 m chain hoist drawn as a rod with a flat ring at its middle. */
export function createSupport(): MVRSupport {
	const support = MVRSupport.build({ chainLength: 2 });
	support.name = `Support_${Date.now()}`;
	support.position.set(0, 5, 0);
	const material = new MeshStandardMaterial({ color: 0x666666 });
	support.add(new Mesh(new CylinderGeometry(0.05, 0.05, 2, 8), material));
	const ring = new Mesh(new TorusGeometry(0.2, 0.05, 8, 16), material);
	ring.position.y = 1;
	ring.rotation.x = Math.PI / 2;
	support.add(ring);
	return support;
}

export function createFocusPoint(): MVRFocusPoint {
	const point = new MVRFocusPoint(`FocusPoint_${Date.now()}`);
	point.position.set(0, 2, 0);
	return point;
}

const isSceneObject = (o: Object3D): o is MVRSceneObject => o.type === 'MVRSceneObject';
const isRuler = (o: Object3D) => (o.userData?.quarvine as { isRuler?: unknown } | undefined)?.isRuler === true;
const hasGeometry = (o: Object3D) =>
	(Array.isArray(o.userData?.geometries) && o.userData.geometries.length > 0) || !!o.userData?.geometry;

export function templateExportBlocker(selection: readonly Object3D[]): string | null {
	const only = selection.length === 1 ? selection[0]! : null;
	if (!only || !isSceneObject(only)) return 'Select a single scene object to export';
	if (isRuler(only)) return "Rulers can't be exported as a scene object template";
	if (!hasGeometry(only)) return 'This scene object has no geometry to export';
	return null;
}

const deepCopy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

export function templateFromSceneObject(object: Object3D): SceneObjectTemplate {
	const template: SceneObjectTemplate = { name: object.name };
	const color = (object as { materialColor?: string }).materialColor;
	if (color) template.materialColor = color;
	const parts = object.userData?.geometries;
	if (Array.isArray(parts) && parts.length > 0) template.geometries = deepCopy(parts);
	else if (object.userData?.geometry) template.geometry = deepCopy(object.userData.geometry);
	return template;
}

/** Places a template's object; a template without geometry places nothing. */
export function placeTemplate(
	template: SceneObjectTemplate,
	sceneManager: PlacementHost | null,
	place: PlaceFunction
): MVRSceneObject | null {
	const values = { name: template.name, materialColor: template.materialColor };
	if (Array.isArray(template.geometries) && template.geometries.length > 0)
		return createSceneObjectFromParts(
			deepCopy(template.geometries) as GeometryDescriptor[],
			sceneManager,
			place,
			values
		);
	if (template.geometry)
		return createSceneObjectFromGeometry(
			deepCopy(template.geometry) as GeometryDescriptor,
			sceneManager,
			place,
			values
		);
	return null;
}
