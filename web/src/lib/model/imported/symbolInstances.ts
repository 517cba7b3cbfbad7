// Symbol instances of an MVR: each definition's placements of a model file, drawn as one instanced mesh
// per mesh of the file's template, the instance buffers made once and shared by every instance.
import {
	type Box3,
	type BufferGeometry,
	Group,
	InstancedBufferAttribute,
	InstancedMesh,
	type Material,
	Matrix4,
	type Mesh,
	type Object3D,
	type Sphere
} from 'three';
import type { SymbolFilePlacements } from '../restoreServices';
import type { AttachOptions, GeometryDescriptor } from './models';
import { countBackgroundAttachment, loadTemplateInBackground } from './modelTemplates';
import { createFailedModelPlaceholder } from './primitives';
import { effectiveImportScale } from './units';

interface SymbolDrawPart {
	geometry: BufferGeometry;
	material: Material | Material[];
	matrices: InstancedBufferAttribute;
	count: number;
	box: Box3;
	sphere: Sphere;
}

// Each definition's placements of a file, turned once into one instance buffer per mesh of the file's
// template: every instance of the definition draws from the same buffers.
const symbolDraws = new WeakMap<readonly number[], { template: Object3D; parts: SymbolDrawPart[] }>();

function symbolDrawParts(placements: readonly number[], template: Object3D, scale: number): SymbolDrawPart[] {
	const known = symbolDraws.get(placements);
	if (known && known.template === template) return known.parts;
	template.updateMatrixWorld(true);
	const count = Math.floor(placements.length / 16);
	const parts: SymbolDrawPart[] = [];
	const at = new Matrix4();
	template.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh || (mesh as InstancedMesh).isInstancedMesh || !mesh.visible) return;
		if ((mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh) return;
		const own = new Matrix4().makeScale(scale, scale, scale).multiply(mesh.matrixWorld);
		const array = new Float32Array(count * 16);
		for (let i = 0; i < count; i++)
			at.fromArray(placements, i * 16)
				.multiply(own)
				.toArray(array, i * 16);
		const probe = new InstancedMesh(mesh.geometry, mesh.material, 0);
		probe.instanceMatrix = new InstancedBufferAttribute(array, 16);
		probe.count = count;
		probe.computeBoundingBox();
		probe.computeBoundingSphere();
		parts.push({
			geometry: mesh.geometry,
			material: mesh.material,
			matrices: probe.instanceMatrix,
			count,
			box: probe.boundingBox!,
			sphere: probe.boundingSphere!
		});
	});
	symbolDraws.set(placements, { template, parts });
	return parts;
}

/**
 * One symbol instance: a node placed by `matrix` under `target`, drawing each model file's template
 * at the definition's placements as one instanced mesh per mesh of the template (the instance buffers
 * shared by every instance of the definition). A file that fails gives the instance one red box.
 */
export function attachSymbolInstance(
	target: Object3D,
	matrix: Matrix4,
	files: readonly SymbolFilePlacements[],
	options: AttachOptions
): Object3D {
	const { resolvePath, generation, onGeometryError, onLoaded } = options;
	const node = new Group();
	node.name = `${target.name || 'SceneObject'} · symbol`;
	node.matrix.copy(matrix);
	node.matrixAutoUpdate = false;
	node.matrixWorldNeedsUpdate = true;
	node.userData.isSymbolInstance = true;
	target.add(node);
	let pending = files.length;
	let boxShown = false;
	const settle = () => {
		if (--pending > 0) return;
		node.userData.symbolDrawn = true;
		countBackgroundAttachment();
		onLoaded?.(target);
	};
	if (pending === 0) node.userData.symbolDrawn = true;
	for (const { descriptor: d, placements } of files) {
		const descriptor = d as GeometryDescriptor;
		const relativePath = String(descriptor.relativePath ?? '');
		const failed = () => {
			if (!boxShown) {
				boxShown = true;
				node.add(createFailedModelPlaceholder());
				onGeometryError?.(target.name || relativePath);
			}
			settle();
		};
		loadTemplateInBackground(
			descriptor,
			resolvePath,
			generation,
			(template) => {
				for (const part of symbolDrawParts(placements, template, effectiveImportScale(descriptor))) {
					const mesh = new InstancedMesh(part.geometry, part.material, 0);
					mesh.instanceMatrix = part.matrices;
					mesh.count = part.count;
					mesh.boundingBox = part.box.clone();
					mesh.boundingSphere = part.sphere.clone();
					mesh.userData.sharedGeometry = true;
					node.add(mesh);
				}
				settle();
			},
			failed
		);
	}
	return node;
}
