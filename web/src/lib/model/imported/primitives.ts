// The shapes that need no model file: the primitive solids of the Library drawer's buttons, and the
// stand-ins drawn where a fixture has no model or a model file failed to load.
import {
	BoxGeometry,
	BufferGeometry,
	ConeGeometry,
	CylinderGeometry,
	Mesh,
	MeshStandardMaterial,
	PlaneGeometry,
	SphereGeometry
} from 'three';
import { sharedLookMeshes } from '../coloring';

/** What a primitive descriptor gives: the solid, its sizes (defaults fill in the rest) and its colour. */
export interface PrimitiveDescriptor {
	primitive?: string;
	params?: Record<string, unknown>;
	color?: string | number;
}

export const PRIMITIVE_DEFAULTS: Record<string, Record<string, number>> = {
	box: { width: 1, height: 1, depth: 1 },
	sphere: { radius: 0.5, widthSegments: 32, heightSegments: 16 },
	cone: { radius: 0.5, height: 1, radialSegments: 16 },
	cylinder: { radiusTop: 0.5, radiusBottom: 0.5, height: 1, radialSegments: 16 },
	plane: { width: 1, height: 1 }
};

export function buildPrimitiveMesh(descriptor: PrimitiveDescriptor): Mesh {
	const kind = String(descriptor.primitive ?? '');
	const p: Record<string, number> = { ...(PRIMITIVE_DEFAULTS[kind] ?? {}) };
	const params = descriptor.params && typeof descriptor.params === 'object' ? descriptor.params : {};
	for (const [k, v] of Object.entries(params)) if (typeof v === 'number') p[k] = v;
	let geometry: BufferGeometry;
	switch (kind) {
		case 'box':
			geometry = new BoxGeometry(p.width, p.height, p.depth);
			break;
		case 'sphere':
			geometry = new SphereGeometry(p.radius, p.widthSegments, p.heightSegments);
			break;
		case 'cone':
			geometry = new ConeGeometry(p.radius, p.height, p.radialSegments);
			break;
		case 'cylinder':
			geometry = new CylinderGeometry(p.radiusTop, p.radiusBottom, p.height, p.radialSegments);
			break;
		case 'plane':
			geometry = new PlaneGeometry(p.width, p.height);
			break;
		default:
			geometry = new BufferGeometry();
	}
	return new Mesh(geometry, new MeshStandardMaterial({ color: descriptor.color ?? '#00ff00' }));
}

const missingModelCone = sharedLookMeshes(() => new ConeGeometry(0.3, 0.8, 8), 0x3366ff);

/** The cone of a fixture without its model; every cone shares one shape and one look. */
export function createMissingModelPlaceholder(): Mesh {
	const mesh = missingModelCone();
	mesh.rotation.x = Math.PI;
	mesh.name = 'missing model';
	mesh.userData.isPlaceholder = true;
	return mesh;
}

const failedModelBox = sharedLookMeshes(() => new BoxGeometry(0.5, 0.5, 0.5), 0xff0000, {
	transparent: true,
	opacity: 0.4
});

/** The red box of a model that failed to load; every box shares one shape and one look. */
export function createFailedModelPlaceholder(): Mesh {
	const mesh = failedModelBox();
	mesh.name = 'failed model';
	mesh.userData.isPlaceholder = true;
	return mesh;
}
