// The stand-ins of far fixture models in a frame drawn while the camera moves: one instanced draw per
// stand-in geometry, each instance at its model's world matrix in its model's colour. It joins the scene
// for that one draw only, as the draw batcher's instances do.
import {
	Color,
	DoubleSide,
	Group,
	InstancedBufferAttribute,
	InstancedMesh,
	MeshStandardMaterial,
	type BufferGeometry,
	type Matrix4,
	type Object3D
} from 'three';

const GREY = new Color(0x888888);

interface Draw {
	mesh: InstancedMesh;
	count: number;
}

export class StandInDraw {
	readonly #root = new Group();
	// Fixture materials are drawn on both sides; so is a clustered stand-in, whose faces may turn either way.
	readonly #material = new MeshStandardMaterial({ color: 0xffffff, side: DoubleSide });
	readonly #draws = new Map<BufferGeometry, Draw>();

	begin(): void {
		for (const draw of this.#draws.values()) draw.count = 0;
	}

	add(geometry: BufferGeometry, matrixWorld: Matrix4, color: Color | undefined): void {
		let draw = this.#draws.get(geometry);
		if (!draw || draw.count === draw.mesh.instanceMatrix.count) draw = this.#grow(geometry, draw);
		draw.mesh.setMatrixAt(draw.count, matrixWorld);
		draw.mesh.setColorAt(draw.count, color ?? GREY);
		draw.count += 1;
	}

	#grow(geometry: BufferGeometry, old: Draw | undefined): Draw {
		const capacity = Math.max(64, (old?.count ?? 0) * 2);
		const mesh = new InstancedMesh(geometry, this.#material, capacity);
		mesh.instanceColor = new InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
		// The instances move from frame to frame: a bounding sphere kept from one would cull the next.
		mesh.frustumCulled = false;
		if (old) {
			mesh.instanceMatrix.array.set(old.mesh.instanceMatrix.array);
			mesh.instanceColor.array.set(old.mesh.instanceColor!.array);
			old.mesh.dispose();
		}
		const draw = { mesh, count: old?.count ?? 0 };
		this.#draws.set(geometry, draw);
		return draw;
	}

	/** Puts the frame's stand-ins into the scene, when there are any. */
	end(scene: Object3D): void {
		this.#root.clear();
		for (const draw of this.#draws.values()) {
			if (draw.count === 0) continue;
			draw.mesh.count = draw.count;
			draw.mesh.instanceMatrix.needsUpdate = true;
			draw.mesh.instanceColor!.needsUpdate = true;
			this.#root.add(draw.mesh);
		}
		if (this.#root.children.length === 0) return;
		scene.children.push(this.#root);
		(this.#root as { parent: Object3D | null }).parent = scene;
	}

	/** Takes the stand-ins out of the scene again. */
	remove(scene: Object3D): void {
		const at = scene.children.indexOf(this.#root);
		if (at >= 0) scene.children.splice(at, 1);
		(this.#root as { parent: Object3D | null }).parent = null;
	}

	dispose(): void {
		for (const draw of this.#draws.values()) draw.mesh.dispose();
		this.#draws.clear();
		this.#material.dispose();
	}
}
