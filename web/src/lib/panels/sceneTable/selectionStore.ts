// The uuids of the objects selected in the scene, for the table rows to mark. Only the scene table
// writes it; rows and group rows read it.
import { writable } from 'svelte/store';
import type { Object3D } from 'three';

function createSelectionStore() {
	const { subscribe, set } = writable<ReadonlySet<string>>(new Set());
	let current: ReadonlySet<string> = new Set();
	return {
		subscribe,
		setSelection(objects: readonly Object3D[]): void {
			current = new Set(objects.map((o) => o.uuid).filter((u) => typeof u === 'string' && u !== ''));
			set(current);
		},
		clear(): void {
			current = new Set();
			set(current);
		},
		isSelected(uuid: string): boolean {
			return current.has(uuid);
		}
	};
}

export const selectionStore = createSelectionStore();
