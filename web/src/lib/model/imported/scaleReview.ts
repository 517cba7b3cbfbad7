// The scale review: imported models whose size no lighting plan holds are gathered per model file,
// with a suggested unit; the review's actions rewrite the unit fields of every object's descriptor
// that uses the file (they are saved with the show) and rescale the loaded models in place.
import type { Object3D } from 'three';
import { setImportScale, type ScaleFlag } from './models';
import { writableStore } from './store';
import { refreshImportedTruss } from './trussFraming';
import { effectiveImportScale, IMPORT_UNIT_SCALE, type UnitFields } from './units';

export { checkImportScale, suggestImportScale, PLAUSIBLE_SIZE_M } from './units';

export interface ScaleReviewItem {
	relativePath: string;
	name: string;
	objects: Object3D[];
	detectedMaxDim: number;
	renderedMaxDim: number;
	suggestedUnit?: string;
	suggestedOverride?: number;
}

export const scaleReviewItems = writableStore<ScaleReviewItem[]>([]);

/** The objects of each item, for a membership test that costs the same at ten thousand parts as at one. */
const members = new WeakMap<ScaleReviewItem, Set<Object3D>>();
let pending: ScaleFlag[] = [];

/**
 * Lists a flagged object under its file. Flags arriving together (the parts of one object, each a
 * model loaded) are taken in one change of the list, so its readers hear of them once.
 */
export function addScaleReviewItem(flag: ScaleFlag): void {
	pending.push(flag);
	if (pending.length === 1) queueMicrotask(flushScaleFlags);
}

function flushScaleFlags(): void {
	const flags = pending;
	pending = [];
	if (flags.length === 0) return;
	const items = [...scaleReviewItems.get()];
	const byPath = new Map(items.map((i) => [i.relativePath, i]));
	for (const flag of flags) {
		const existing = byPath.get(flag.relativePath);
		if (existing) {
			let set = members.get(existing);
			if (!set) members.set(existing, (set = new Set(existing.objects)));
			if (!set.has(flag.object)) {
				set.add(flag.object);
				existing.objects.push(flag.object);
			}
			continue;
		}
		const item: ScaleReviewItem = {
			relativePath: flag.relativePath,
			name: flag.name,
			objects: [flag.object],
			detectedMaxDim: flag.detectedMaxDim,
			renderedMaxDim: flag.renderedMaxDim
		};
		if (flag.suggestedUnit !== undefined) item.suggestedUnit = flag.suggestedUnit;
		if (flag.suggestedOverride !== undefined) item.suggestedOverride = flag.suggestedOverride;
		members.set(item, new Set(item.objects));
		byPath.set(item.relativePath, item);
		items.push(item);
	}
	scaleReviewItems.set(items);
}

function importDescriptor(object: Object3D): (UnitFields & Record<string, unknown>) | undefined {
	const d = object.userData.geometry as (UnitFields & Record<string, unknown>) | undefined;
	return d && typeof d === 'object' && d.kind === 'import' ? d : undefined;
}

function applyToItem(item: ScaleReviewItem, change: (d: UnitFields & Record<string, unknown>) => void): boolean {
	const changed: Object3D[] = [];
	for (const object of item.objects) {
		const d = importDescriptor(object);
		if (!d) continue;
		change(d);
		setImportScale(object, effectiveImportScale(d));
		changed.push(object);
	}
	for (const object of changed) refreshImportedTruss(object);
	if (changed.length === 0)
		console.warn(`[scaleReview] no import geometry on any object of ${item.relativePath} — nothing applied`);
	scaleReviewItems.update((items) => items.filter((i) => i.relativePath !== item.relativePath));
	return changed.length > 0;
}

function act(item: ScaleReviewItem, change: (d: UnitFields & Record<string, unknown>) => void, onChange?: () => void) {
	const changed = applyToItem(item, change);
	if (changed) onChange?.();
	return changed;
}

export function setReviewSourceUnit(item: ScaleReviewItem, unit: string, onChange?: () => void): boolean {
	return act(
		item,
		(d) => {
			delete d.scaleOverride;
			d.sourceUnit = unit;
		},
		onChange
	);
}

export function setReviewScaleOverride(item: ScaleReviewItem, factor: number, onChange?: () => void): boolean {
	return act(
		item,
		(d) => {
			delete d.sourceUnit;
			d.scaleOverride = factor;
		},
		onChange
	);
}

export function acceptReviewScale(item: ScaleReviewItem, onChange?: () => void): boolean {
	return act(
		item,
		(d) => {
			const scale = effectiveImportScale(d);
			delete d.scaleOverride;
			delete d.sourceUnit;
			const unit = Object.keys(IMPORT_UNIT_SCALE).find((u) => IMPORT_UNIT_SCALE[u] === scale);
			if (unit) d.sourceUnit = unit;
			else d.scaleOverride = scale;
		},
		onChange
	);
}

export function applyUnitToAllReviews(unit: string, onChange?: () => void): void {
	let any = false;
	for (const item of [...scaleReviewItems.get()]) any = setReviewSourceUnit(item, unit) || any;
	if (any) onChange?.();
}

export function forgetReviewObjects(objects: readonly Object3D[]): void {
	const gone = new Set<string>();
	for (const o of objects) o.traverse((n) => gone.add(n.uuid));
	const items = scaleReviewItems.get();
	if (!items.some((i) => i.objects.some((o) => gone.has(o.uuid)))) return;
	scaleReviewItems.set(
		items
			.map((i) => ({ ...i, objects: i.objects.filter((o) => !gone.has(o.uuid)) }))
			.filter((i) => i.objects.length > 0)
	);
}

export function clearScaleReview(): void {
	pending = [];
	scaleReviewItems.set([]);
}

export function sizeInUnit(detectedMaxDim: number, unit: string): number {
	return detectedMaxDim * (IMPORT_UNIT_SCALE[unit] ?? 1);
}

export function scaleForSize(detectedMaxDim: number, wantedSize: number): number | null {
	const ok = (v: number) => typeof v === 'number' && Number.isFinite(v) && v > 0;
	return ok(detectedMaxDim) && ok(wantedSize) ? wantedSize / detectedMaxDim : null;
}
