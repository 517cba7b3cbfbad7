// The stand-in looks of supports, video screens and projectors, which have no geometry of their own
// kind; the object library and show restore attach them as children.
import {
	BoxGeometry,
	CylinderGeometry,
	Mesh,
	MeshStandardMaterial,
	PlaneGeometry,
	TorusGeometry,
	type Object3D
} from 'three';

/** A chain of length h centred on the origin along Y, with a level ring h / 2 above it; one shared material. */
export function createSupportVisual(chainLength?: number): Mesh[] {
	const h = chainLength ?? 2;
	const material = new MeshStandardMaterial({ color: 0x666666 });
	const chain = new Mesh(new CylinderGeometry(0.05, 0.05, h, 8), material);
	chain.name = 'chain';
	const ring = new Mesh(new TorusGeometry(0.2, 0.05, 8, 16), material);
	ring.name = 'ring';
	ring.position.y = h / 2;
	ring.rotation.x = Math.PI / 2;
	return [chain, ring];
}

/** A 4 m by 2.25 m screen facing +Z in a thin frame. */
export function createVideoScreenVisual(): Mesh[] {
	const screen = new Mesh(
		new PlaneGeometry(4, 2.25),
		new MeshStandardMaterial({ color: 0x111111, emissive: 0x333333 })
	);
	screen.name = 'screen';
	const frame = new Mesh(new BoxGeometry(4.2, 2.45, 0.1), new MeshStandardMaterial({ color: 0x222222 }));
	frame.name = 'frame';
	frame.position.z = -0.05;
	return [screen, frame];
}

/** A body with its lens along -Z, the wider end of the lens towards the body. */
export function createProjectorVisual(): Mesh[] {
	const body = new Mesh(new BoxGeometry(0.4, 0.3, 0.5), new MeshStandardMaterial({ color: 0x333333 }));
	body.name = 'body';
	const lens = new Mesh(
		new CylinderGeometry(0.12, 0.1, 0.15, 16),
		new MeshStandardMaterial({ color: 0x111111, metalness: 0.8, roughness: 0.2 })
	);
	lens.name = 'lens';
	lens.rotation.x = Math.PI / 2;
	lens.position.z = -0.32;
	return [body, lens];
}

/** Adds the kind's default visual to a support, video screen or projector; other kinds are left alone. */
export function attachDefaultVisual(object: Object3D, chainLength?: number): void {
	const parts =
		object.type === 'MVRSupport'
			? createSupportVisual(chainLength)
			: object.type === 'MVRVideoScreen'
				? createVideoScreenVisual()
				: object.type === 'MVRProjector'
					? createProjectorVisual()
					: [];
	for (const p of parts) p.userData.defaultVisual = true;
	if (parts.length) object.add(...parts);
}
