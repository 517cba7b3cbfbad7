// Holds objects the way the transform gizmo holds a multi-selection: in a temporary group named
// "TransformGroup" under the scene, at the centre of their origins, with their true parents remembered.
// The scene manager's transform tool answers true parents and display children through it.
import { Box3, Group, Vector3, type Object3D } from 'three';
import type { SceneManager } from '$lib/engine';

export function holdSelection(sm: SceneManager, objects: Object3D[]): Group {
	const group = new Group();
	group.name = 'TransformGroup';
	const box = new Box3();
	for (const o of objects) box.expandByPoint(o.getWorldPosition(new Vector3()));
	group.position.copy(box.getCenter(new Vector3()));
	sm.add(group);
	group.updateMatrixWorld(true);
	const parents = new Map<string, Object3D>();
	for (const o of objects) {
		parents.set(o.uuid, o.parent!);
		group.attach(o);
	}
	const transform = sm.transform as unknown as Record<string, unknown>;
	transform.getTrueParent = (o: Object3D) => parents.get(o.uuid) ?? o.parent ?? sm;
	transform.getDisplayChildren = (node: Object3D) => [
		...node.children.filter((c) => c !== group),
		...group.children.filter((c) => parents.get(c.uuid) === node)
	];
	transform.detach = () => {
		for (const o of [...group.children]) parents.get(o.uuid)!.attach(o);
		sm.remove(group);
		transform.getTrueParent = (o: Object3D) => o.parent ?? sm;
		transform.getDisplayChildren = (node: Object3D) => node.children;
	};
	return group;
}
