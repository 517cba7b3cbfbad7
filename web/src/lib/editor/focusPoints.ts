// Focus points of a plan and the fixtures aimed at one (a fixture's `focus` holds the point's uuid).
import type { Object3D } from 'three';

/** Every focus point under the root in traversal order, as choices; none without a root. */
export function listFocusPoints(root: Object3D | null | undefined): { value: string; label: string }[] {
	const out: { value: string; label: string }[] = [];
	root?.traverse((node) => {
		if (node.type === 'MVRFocusPoint') out.push({ value: node.uuid, label: node.name });
	});
	return out;
}

export function fixturesAimedAt(
	root: Object3D | null | undefined,
	focusUuid: string
): { uuid: string; name: string }[] {
	const out: { uuid: string; name: string }[] = [];
	root?.traverse((node) => {
		if (node.type === 'MVRFixture' && (node as { focus?: string }).focus === focusUuid)
			out.push({ uuid: node.uuid, name: node.name });
	});
	return out;
}
