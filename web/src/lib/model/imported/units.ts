// Unit scaling of imported models and the plausibility check of their size.

/** The unit fields of a geometry descriptor that scaling reads. */
export interface UnitFields {
	format?: unknown;
	sourceUnit?: unknown;
	scaleOverride?: unknown;
}

export const IMPORT_UNIT_SCALE: Record<string, number> = { mm: 0.001, cm: 0.01, m: 1 };
export const FORMAT_DEFAULT_SCALE: Record<string, number> = {
	'3ds': 0.001,
	glb: 1,
	gltf: 1,
	obj: 1,
	fbx: 1,
	stl: 1,
	ply: 1,
	dae: 1
};

export function effectiveImportScale(descriptor: UnitFields): number {
	const override = descriptor.scaleOverride;
	if (typeof override === 'number' && Number.isFinite(override) && override > 0) return override;
	if (override !== undefined) console.warn(`[unitScale] invalid scaleOverride ${String(override)} — ignored`);
	const unit = descriptor.sourceUnit;
	if (unit !== undefined) {
		if (typeof unit === 'string' && Object.hasOwn(IMPORT_UNIT_SCALE, unit)) return IMPORT_UNIT_SCALE[unit]!;
		console.warn(`[unitScale] unknown sourceUnit "${String(unit)}" — using format default`);
	}
	const format = String(descriptor.format ?? '').toLowerCase();
	return Object.hasOwn(FORMAT_DEFAULT_SCALE, format) ? FORMAT_DEFAULT_SCALE[format]! : 1;
}

/**
 * The plausible range of a model's largest side, in metres. The top holds the venue itself: a
 * theatre's stage floor or house walls run past 30 m and an arena's or a stadium's shell reaches some
 * 300 m, while a model whose unit was misread still stands out, one drawn in millimetres and read as
 * metres being a thousand times too large.
 */
export const PLAUSIBLE_SIZE_M = { min: 0.02, max: 500 };
/** The size a suggested unit aims at, near that of a rig's typical piece: √(0.02 × 30) ≈ 0.77 m. */
const TARGET_SIZE_M = Math.sqrt(0.02 * 30);

export function isImplausibleSize(size: number): boolean {
	return size > 0 && (size > PLAUSIBLE_SIZE_M.max || size < PLAUSIBLE_SIZE_M.min);
}

export function suggestImportScale(
	detectedMaxDim: number,
	currentScale: number
): { suggestedUnit: string } | { suggestedOverride: number } | undefined {
	let best: string | undefined;
	let bestDistance = Infinity;
	for (const unit of ['mm', 'cm', 'm']) {
		const factor = IMPORT_UNIT_SCALE[unit]!;
		if (factor === currentScale) continue;
		const candidate = detectedMaxDim * factor;
		if (isImplausibleSize(candidate)) continue;
		const distance = Math.abs(Math.log(candidate / TARGET_SIZE_M));
		if (distance < bestDistance) {
			bestDistance = distance;
			best = unit;
		}
	}
	if (best) return { suggestedUnit: best };
	const rendered = detectedMaxDim * currentScale;
	const magnitude = rendered > 1000 ? 'mm' : rendered > 100 ? 'cm' : 'm';
	if (magnitude !== 'm') return { suggestedOverride: currentScale * IMPORT_UNIT_SCALE[magnitude]! };
	return undefined;
}

export interface ScaleCheck {
	flagged: boolean;
	renderedMaxDim: number;
	suggestedUnit?: string;
	suggestedOverride?: number;
}

/** Flags a model without a unit of its own whose size, as drawn, no lighting plan holds. */
export function checkImportScale(detectedMaxDim: number, descriptor: UnitFields): ScaleCheck {
	const o = descriptor.scaleOverride;
	const explicit =
		(typeof o === 'number' && Number.isFinite(o) && o > 0) ||
		(typeof descriptor.sourceUnit === 'string' && Object.hasOwn(IMPORT_UNIT_SCALE, descriptor.sourceUnit));
	const scale = effectiveImportScale(descriptor);
	const rendered = detectedMaxDim * scale;
	const flagged = !explicit && isImplausibleSize(rendered);
	const result: ScaleCheck = { flagged, renderedMaxDim: rendered };
	if (flagged) Object.assign(result, suggestImportScale(detectedMaxDim, scale));
	return result;
}
