// The plan's hanging positions: the scene's direct children of type "MVRPosition"; objects point to
// one through `mvrPosition`. Renaming, deleting and making positions from the trusses mark the show
// changed; `createPosition` does not, since restore rebuilds the list with it (the scene manager's
// `createPosition` marks).
import type { Scene } from 'three';
import { MVRPosition } from '$lib/model/objects/organising';
import type { MVRTruss } from '$lib/model/objects/MVRTruss';

export class PositionManager {
	constructor(
		readonly sceneManager: Scene,
		readonly markDirty: () => void
	) {}

	getPositions(): MVRPosition[] {
		return this.sceneManager.children.filter((c) => c.type === 'MVRPosition') as MVRPosition[];
	}

	#find(uuid: string): MVRPosition | undefined {
		return this.getPositions().find((p) => p.uuid === uuid);
	}

	createPosition(name: string, uuid?: string): MVRPosition {
		const position = new MVRPosition(name, uuid);
		this.sceneManager.add(position);
		return position;
	}

	renamePosition(uuid: string, name: string): void {
		const position = this.#find(uuid);
		if (position) position.name = name;
		this.markDirty();
	}

	deletePosition(uuid: string): void {
		this.sceneManager.traverse((node) => {
			const o = node as { mvrPosition?: string };
			if (o.mvrPosition === uuid) o.mvrPosition = undefined;
		});
		const position = this.#find(uuid);
		if (position) this.sceneManager.remove(position);
		this.markDirty();
	}

	getPositionName(uuid: string): string | undefined {
		return this.#find(uuid)?.name;
	}

	/** One position per distinct trimmed truss name, assigned to every truss of that name. */
	autoCreateFromTrusses(): { created: number; assigned: number } {
		const trusses: MVRTruss[] = [];
		this.sceneManager.traverse((node) => {
			if (node.type === 'MVRTruss') trusses.push(node as MVRTruss);
		});
		const byName = new Map<string, MVRPosition>();
		for (const p of this.getPositions()) byName.set(p.name, p);
		let created = 0;
		let assigned = 0;
		for (const truss of trusses) {
			const name = truss.name.trim();
			if (!name) continue;
			let position = byName.get(name);
			if (!position) {
				position = this.createPosition(name);
				byName.set(name, position);
				created += 1;
			}
			truss.mvrPosition = position.uuid;
			assigned += 1;
		}
		this.markDirty();
		return { created, assigned };
	}
}
