// Distributing the selection along a truss: after "Full Length" or "Between Two Points" the next click
// on the canvas picks the chord (and, between two points, a second click the other end), while the
// chord under the pointer lights up. Hidden objects are looked through; an object in a locked layer
// stops the pick. Only clicks that land on the canvas pick: a click on a drawer tab or the menu bar ends
// the pick and does what it does; the dialogs stand outside the canvas's container, so their clicks
// never reach the picking at all.
import type { Mesh, Object3D } from 'three';
import {
	ChordHighlighter,
	type ChordPoint,
	chordUnderPointer,
	CLICK_TRAVEL_LIMIT,
	enclosingTruss,
	isImportedGeometryTruss,
	isRigableTruss,
	pickDistributeStart,
	pickPointOnTruss,
	type RayHit,
	resolveDistributePick,
	type SceneManager
} from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';

export type PickClass = 'hidden' | 'locked' | 'pickable';

export interface PickFilterResult {
	hits: RayHit[];
	lockedBlocker: Object3D | null;
}

export const DISTRIBUTE_MESSAGES = {
	armedFull: 'Click a truss chord to distribute the selected fixtures (Esc to cancel)',
	armedBetween: 'Click the first point on a truss chord — Esc to cancel',
	firstPoint: 'Click the second point on the same chord',
	locked: 'That truss is in a locked layer — unlock it to distribute',
	miss: 'No truss chord under the cursor — distribute cancelled',
	noRails: 'This truss has no rig rails — its imported geometry has no chords to distribute along',
	nothingToPlace: 'Selection changed — no fixtures to distribute'
} as const;

export const spanTooShortMessage = (count: number) =>
	`Span too short: ${count} ${count === 1 ? 'fixture' : 'fixtures'} don't fit between the two points`;

/** Nearest first: hidden hits are skipped, a locked one ends the scan. Each object is classified once. */
export function filterPickableHits(
	hits: readonly RayHit[],
	classify: (object: Object3D) => PickClass
): PickFilterResult {
	const known = new Map<Object3D, PickClass>();
	const kept: RayHit[] = [];
	for (const hit of hits) {
		let kind = known.get(hit.object);
		if (kind === undefined) {
			kind = classify(hit.object);
			known.set(hit.object, kind);
		}
		if (kind === 'hidden') continue;
		if (kind === 'locked') return { hits: kept, lockedBlocker: hit.object };
		kept.push(hit);
	}
	return { hits: kept, lockedBlocker: null };
}

export function distributeMissMessage(hits: readonly RayHit[]): string {
	for (const hit of hits) {
		const truss = enclosingTruss(hit.object);
		if (!truss) continue;
		return isImportedGeometryTruss(truss) && !isRigableTruss(truss)
			? DISTRIBUTE_MESSAGES.noRails
			: DISTRIBUTE_MESSAGES.miss;
	}
	return DISTRIBUTE_MESSAGES.miss;
}

export interface DistributeHost {
	readonly sceneManager: SceneManager | null;
	/** Something was placed: the page re-reads its lists. */
	shapeChanged(): void;
}

type FrameScheduler = (run: () => void) => unknown;

export class DistributePicking {
	distributePickArmed = false;
	distributeBetweenArmed = false;
	firstDistributePoint: ChordPoint | null = null;
	readonly highlighter = new ChordHighlighter();

	readonly #host: DistributeHost;
	readonly #frame: FrameScheduler;
	#canvas: HTMLElement | null = null;
	#pendingMove: PointerEvent | null = null;
	#frameAsked = false;
	#lit: Mesh | null = null;

	constructor(host: DistributeHost, frame?: FrameScheduler) {
		this.#host = host;
		this.#frame = frame ?? ((run) => requestAnimationFrame(run));
	}

	get armed(): boolean {
		return this.distributePickArmed || this.distributeBetweenArmed;
	}

	armFullLength(): void {
		this.distributeBetweenArmed = false;
		this.firstDistributePoint = null;
		this.#highlight(null);
		this.distributePickArmed = true;
		toastStore.info(DISTRIBUTE_MESSAGES.armedFull);
	}

	armBetweenPoints(): void {
		this.distributePickArmed = false;
		this.#highlight(null);
		this.distributeBetweenArmed = true;
		this.firstDistributePoint = null;
		toastStore.info(DISTRIBUTE_MESSAGES.armedBetween);
	}

	/** Escape, a click elsewhere, teardown: back to idle. */
	cancel(): void {
		this.distributePickArmed = false;
		this.distributeBetweenArmed = false;
		this.firstDistributePoint = null;
		this.#highlight(null);
	}

	/** Listens on the canvas's container in the capture phase, so a pick is seen before the engine's click. */
	install(container: HTMLElement, canvas: HTMLElement): () => void {
		this.#canvas = canvas;
		container.addEventListener('click', this.#onClick, true);
		container.addEventListener('pointermove', this.#onPointerMove, true);
		return () => {
			container.removeEventListener('click', this.#onClick, true);
			container.removeEventListener('pointermove', this.#onPointerMove, true);
			this.cancel();
			this.#canvas = null;
		};
	}

	/** The usable hits under a window point. */
	pickAt(x: number, y: number): PickFilterResult {
		const sm = this.#host.sceneManager;
		if (!sm) return { hits: [], lockedBlocker: null };
		const parentOf = sm.transform.getTrueParent;
		return filterPickableHits(sm.events.intersectionsAt(x, y), (object) =>
			sm.layerManager.isEffectivelyHidden(object, parentOf)
				? 'hidden'
				: sm.layerManager.isInLockedLayer(object, parentOf)
					? 'locked'
					: 'pickable'
		);
	}

	#highlight(chord: Mesh | null): void {
		if (chord === this.#lit) return;
		this.#lit = chord;
		this.highlighter.hover(chord);
		// The viewport draws on demand.
		this.#host.sceneManager?.viewport.requestRender();
	}

	#failMessage(pick: PickFilterResult): string {
		return pick.lockedBlocker ? DISTRIBUTE_MESSAGES.locked : distributeMissMessage(pick.hits);
	}

	#onClick = (event: MouseEvent): void => {
		if (!this.armed) return;
		const sm = this.#host.sceneManager;
		if (!sm) return;
		if (event.target !== this.#canvas) {
			// Meant for a tab, the menu bar or a dialog: the pick ends and the click goes on.
			this.cancel();
			return;
		}
		// An orbit drag ends in a click too; like the engine's selection, it is no pick.
		const travel = Math.hypot(event.clientX - sm.events.pointerDownX, event.clientY - sm.events.pointerDownY);
		if (travel > CLICK_TRAVEL_LIMIT) return;
		event.preventDefault();
		event.stopPropagation();
		const pick = this.pickAt(event.clientX, event.clientY);
		if (this.distributePickArmed) this.#pickFullLength(sm, pick);
		else if (!this.firstDistributePoint) this.#pickFirstPoint(pick);
		else this.#pickSecondPoint(sm, pick, this.firstDistributePoint);
	};

	#pickFullLength(sm: SceneManager, pick: PickFilterResult): void {
		this.cancel();
		const target = pick.lockedBlocker ? null : resolveDistributePick(pick.hits);
		if (!target || target.kind !== 'distribute') {
			toastStore.info(this.#failMessage(pick));
			return;
		}
		if (sm.cloneManager.distributeOnTruss(target.truss, target.chordOffset) === 0)
			toastStore.info(DISTRIBUTE_MESSAGES.nothingToPlace);
		else this.#host.shapeChanged();
	}

	#pickFirstPoint(pick: PickFilterResult): void {
		const point = pick.lockedBlocker ? null : pickDistributeStart(pick.hits);
		if (!point) {
			this.cancel();
			toastStore.info(this.#failMessage(pick));
			return;
		}
		this.firstDistributePoint = point;
		this.#highlight(point.chord);
		toastStore.info(DISTRIBUTE_MESSAGES.firstPoint);
	}

	#pickSecondPoint(sm: SceneManager, pick: PickFilterResult, first: ChordPoint): void {
		const x = pick.lockedBlocker ? null : pickPointOnTruss(pick.hits, first.truss);
		this.cancel();
		if (x === null) {
			toastStore.info(this.#failMessage(pick));
			return;
		}
		const result = sm.cloneManager.distributeBetweenOnTruss(first.truss, first.xStart, x, first.chordOffset);
		if (result.overflow) toastStore.error(spanTooShortMessage(result.attempted));
		else if (result.distributed === 0) toastStore.info(DISTRIBUTE_MESSAGES.nothingToPlace);
		else this.#host.shapeChanged();
	}

	#onPointerMove = (event: PointerEvent): void => {
		if (!this.armed && !this.#frameAsked) return;
		this.#pendingMove = event;
		if (this.#frameAsked) return;
		this.#frameAsked = true;
		this.#frame(() => this.#hoverFrame());
	};

	/** At most one pick per frame, for the newest move. */
	#hoverFrame(): void {
		this.#frameAsked = false;
		const event = this.#pendingMove;
		this.#pendingMove = null;
		if (!this.armed) {
			this.#highlight(null);
			return;
		}
		// Between two points with the first one taken, the highlight stays on its chord.
		if (this.distributeBetweenArmed && this.firstDistributePoint) return;
		if (!event || !this.#host.sceneManager) return;
		if (event.target !== this.#canvas) {
			this.#highlight(null);
			return;
		}
		const pick = this.pickAt(event.clientX, event.clientY);
		this.#highlight(pick.lockedBlocker ? null : chordUnderPointer(pick.hits));
	}
}
