// Scene objects and imported trusses take their shape from geometry descriptors in `userData`: a
// primitive solid built at once, or a model file of the data folder's "3d files" folder, its shared
// template (modelTemplates.ts) shown as a clone, or flattened into its meshes for a part of many.
import { Group, type InstancedMesh, type Matrix4, Mesh, type Object3D } from 'three';
import {
	countBackgroundAttachment,
	loadTemplateInBackground,
	templateSize,
	markSharedGeometry
} from './modelTemplates';
import { buildPrimitiveMesh, createFailedModelPlaceholder } from './primitives';
import { checkImportScale, effectiveImportScale } from './units';

export interface GeometryDescriptor {
	kind?: string;
	primitive?: string;
	params?: Record<string, unknown>;
	color?: string | number;
	relativePath?: string;
	format?: string;
	sourceUnit?: string;
	scaleOverride?: unknown;
	position?: unknown;
	rotation?: unknown;
	scale?: unknown;
	matrix?: unknown;
	instanceKey?: string;
	sourceSymbolUuid?: string;
	sourceSymdefUuid?: string;
	[key: string]: unknown;
}

export interface ScaleFlag {
	objectId: string;
	relativePath: string;
	name: string;
	object: Object3D;
	detectedMaxDim: number;
	renderedMaxDim: number;
	suggestedUnit?: string;
	suggestedOverride?: number;
}

export type ResolvePath = (relativePath: string) => string;

/** Where each mesh of a flattened part sits before the import scale, for a later change of scale. */
const unscaledPlacements = new WeakMap<Object3D, Matrix4>();

/**
 * A model part as its meshes alone, placed as the template places them and scaled by `scale`: one node
 * per mesh where a copy of the template's tree would take three or more, since an MVR's symbols can put
 * the same model at ten thousand places. Null when the template holds anything but plain meshes (lines,
 * points, skinned meshes), which keeps its tree.
 */
function flattenedMeshes(template: Object3D, scale: number): Mesh[] | null {
	template.updateMatrixWorld(true);
	const out: Mesh[] = [];
	let plain = true;
	template.traverse((node) => {
		const mesh = node as Mesh;
		const plainMesh =
			mesh.isMesh && !(mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh && !(mesh as InstancedMesh).isInstancedMesh;
		if (plainMesh) {
			if (!mesh.visible) return;
			const copy = new Mesh(mesh.geometry, mesh.material);
			copy.name = mesh.name;
			copy.castShadow = mesh.castShadow;
			copy.receiveShadow = mesh.receiveShadow;
			copy.userData.sharedGeometry = true;
			copy.matrixAutoUpdate = false;
			const placement = mesh.matrixWorld.clone();
			unscaledPlacements.set(copy, placement);
			copy.matrix.makeScale(scale, scale, scale).multiply(placement);
			out.push(copy);
		} else if (node !== template && node.type !== 'Group' && node.type !== 'Object3D') {
			plain = false;
		}
	});
	return plain ? out : null;
}

/** Sets the import scale of a shown model: its wrapper's scale, or a flattened part's meshes. */
export function setImportScale(object: Object3D, scale: number): void {
	const wrapper = object.children.find((c) => c.userData.isImportWrapper === true);
	if (wrapper) {
		wrapper.scale.setScalar(scale);
		return;
	}
	for (const child of object.children) {
		const placement = unscaledPlacements.get(child);
		if (!placement) continue;
		child.matrix.makeScale(scale, scale, scale).multiply(placement);
		child.matrixWorldNeedsUpdate = true;
	}
}

/** How a model is attached: where its file is, which restore it belongs to, and who hears how it went. */
export interface AttachOptions {
	resolvePath: ResolvePath;
	/** The load generation it was asked in; a load that finishes after a newer restore is dropped. */
	generation: number;
	/** A placeholder box took the model's place (with the object's name). */
	onGeometryError?: (name: string) => void;
	/** The shape is attached (a primitive at once, a model file when it arrived). */
	onLoaded?: (object: Object3D) => void;
	/** The model's size is implausible for its unit (the scale review). */
	onScaleFlag?: (flag: ScaleFlag) => void;
}

function attachImportedGeometry(
	target: Object3D,
	descriptor: GeometryDescriptor,
	options: AttachOptions,
	owner: Object3D = target,
	flatten = false
): void {
	const { resolvePath, generation, onGeometryError, onLoaded, onScaleFlag } = options;
	const relativePath = String(descriptor.relativePath ?? '');
	const label = owner.name || relativePath;
	const failed = () => {
		target.add(createFailedModelPlaceholder());
		countBackgroundAttachment();
		onGeometryError?.(label);
	};
	loadTemplateInBackground(
		descriptor,
		resolvePath,
		generation,
		(template) => {
			const size = templateSize(template);
			const scale = effectiveImportScale(descriptor);
			const meshes = flatten ? flattenedMeshes(template, scale) : null;
			if (meshes) {
				if (meshes.length > 0) target.add(...meshes);
				// Shown without a wrapper: the mark says the model arrived.
				target.userData.flattenedModel = true;
			} else {
				const wrapper = new Group();
				wrapper.name = 'import wrapper';
				wrapper.userData.isImportWrapper = true;
				wrapper.scale.setScalar(scale);
				wrapper.add(markSharedGeometry(template.clone()));
				target.add(wrapper);
			}
			countBackgroundAttachment();
			const check = checkImportScale(size, descriptor);
			if (check.flagged && onScaleFlag) {
				const flag: ScaleFlag = {
					objectId: target.uuid,
					relativePath,
					name: target.name || relativePath,
					object: target,
					detectedMaxDim: size,
					renderedMaxDim: check.renderedMaxDim
				};
				if (check.suggestedUnit !== undefined) flag.suggestedUnit = check.suggestedUnit;
				if (check.suggestedOverride !== undefined) flag.suggestedOverride = check.suggestedOverride;
				onScaleFlag(flag);
			}
			onLoaded?.(owner);
		},
		failed
	);
}

export function attachGeometry(target: Object3D, descriptor: unknown, options: AttachOptions): void {
	const d = (descriptor && typeof descriptor === 'object' ? descriptor : {}) as GeometryDescriptor;
	if (d.kind === 'primitive') {
		target.add(buildPrimitiveMesh(d));
		options.onLoaded?.(target);
		return;
	}
	attachImportedGeometry(target, d, options);
}

const finiteOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const triple = (v: unknown, fallback: number): [number, number, number] => {
	const list = Array.isArray(v) ? v : [];
	return [finiteOr(list[0], fallback), finiteOr(list[1], fallback), finiteOr(list[2], fallback)];
};

export function applyPartTransform(group: Group, d: GeometryDescriptor): void {
	const m = d.matrix;
	if (Array.isArray(m) && m.length === 16 && m.every((n) => typeof n === 'number' && Number.isFinite(n))) {
		group.matrix.fromArray(m as number[]);
		if (group.matrix.determinant() !== 0) {
			group.matrixAutoUpdate = false;
			group.matrixWorldNeedsUpdate = true;
			return;
		}
		group.matrix.identity();
	}
	group.position.set(...triple(d.position, 0));
	group.rotation.set(...triple(d.rotation, 0), 'XYZ');
	group.scale.set(...triple(d.scale, 1));
}

/**
 * A part's primitive solid; equal parts of one object share one geometry and material (an object of
 * thousands of equal boxes makes one of each), released with the object.
 */
function partPrimitive(key: string, d: GeometryDescriptor, made: Map<string, Mesh>): Mesh {
	const first = made.get(key);
	if (first) return new Mesh(first.geometry, first.material);
	const mesh = buildPrimitiveMesh(d);
	made.set(key, mesh);
	return mesh;
}

/** Builds an object's parts one at a time, then reports them (`finish`). */
function partAttacher(target: Object3D, options: AttachOptions) {
	const primitives = new Map<string, Mesh>();
	// Equal solids at one place: a file repeating a box 25,000 times where it stands would draw each
	// pixel of it 25,000 times, and the window would stop for minutes. One of them draws for all.
	const placed = new Set<string>();
	let drawnAtOnce = false;
	let failure: unknown = null;
	return {
		add(descriptor: unknown, i: number): void {
			const d = (descriptor && typeof descriptor === 'object' ? descriptor : {}) as GeometryDescriptor;
			const part = new Group();
			part.name = `${target.name || 'SceneObject'} · part ${i + 1}`;
			applyPartTransform(part, d);
			part.userData.isGeometryPart = true;
			part.userData.geometry = descriptor;
			target.add(part);
			try {
				if (d.kind === 'primitive') {
					const key = JSON.stringify([d.primitive, d.params, d.color]);
					if (part.matrixAutoUpdate) part.updateMatrix();
					const at = `${key}@${part.matrix.elements.join()}`;
					if (!placed.has(at)) {
						placed.add(at);
						part.add(partPrimitive(key, d, primitives));
					}
					drawnAtOnce = true;
				} else attachImportedGeometry(part, d, options, target, true);
			} catch (error) {
				failure ??= error;
			}
		},
		finish(): void {
			// Once for all the solids, not once a part: a truss frames and measures its rails on each call.
			if (drawnAtOnce) options.onLoaded?.(target);
			if (failure !== null) throw failure;
		}
	};
}

/**
 * One node per part, each drawing its descriptor's shape. A part that cannot be attached (a path outside
 * "3d files") stays empty, keeping its descriptor, while the others are drawn; the first such failure is
 * thrown once all are attached, for the caller's report. A solid equal to an earlier one at the same
 * place keeps its node and descriptor but draws nothing of its own.
 */
export function attachGeometryParts(target: Object3D, descriptors: readonly unknown[], options: AttachOptions): void {
	const parts = partAttacher(target, options);
	descriptors.forEach((descriptor, i) => parts.add(descriptor, i));
	parts.finish();
}

/** `attachGeometryParts` awaiting `slice` between parts, so an object of tens of thousands never holds the page. */
export async function attachGeometryPartsInSlices(
	target: Object3D,
	descriptors: readonly unknown[],
	options: AttachOptions,
	slice: () => Promise<void>
): Promise<void> {
	const parts = partAttacher(target, options);
	for (const [i, descriptor] of descriptors.entries()) {
		await slice();
		parts.add(descriptor, i);
	}
	parts.finish();
}
