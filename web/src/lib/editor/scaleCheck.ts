// What the scale check shows for one reviewed model: the unit chosen, the size it would give, the
// factor of a typed exact size and the size texts.
import { scaleForSize, sizeInUnit, type ScaleReviewItem } from '$lib/model/imported/scaleReview';

export const REVIEW_UNITS = ['mm', 'cm', 'm'] as const;
export const AUTO = 'auto';
export type ReviewChoice = (typeof REVIEW_UNITS)[number] | typeof AUTO;

type Item = Pick<ScaleReviewItem, 'detectedMaxDim' | 'suggestedUnit' | 'suggestedOverride'>;

const isUnit = (v: unknown): v is (typeof REVIEW_UNITS)[number] =>
	typeof v === 'string' && (REVIEW_UNITS as readonly string[]).includes(v);

/** The user's choice, else the suggested unit, else the automatic fix when there is one, else metres. */
export function reviewChoice(item: Item, chosen: ReviewChoice | undefined): ReviewChoice {
	if (chosen === AUTO && item.suggestedOverride !== undefined) return AUTO;
	if (isUnit(chosen)) return chosen;
	if (isUnit(item.suggestedUnit)) return item.suggestedUnit;
	if (item.suggestedOverride !== undefined) return AUTO;
	return 'm';
}

export function previewSize(item: Item, choice: ReviewChoice): number {
	if (choice === AUTO) return item.detectedMaxDim * (item.suggestedOverride ?? 1);
	return sizeInUnit(item.detectedMaxDim, choice);
}

/** The factor that makes the model's largest side the typed size, or null for no usable size. */
export function exactFactor(typed: string | undefined, detectedMaxDim: number): number | null {
	if (typed === undefined || typed.trim() === '') return null;
	return scaleForSize(detectedMaxDim, Number(typed));
}

/** Whole metres with the user's thousands separators from 100 m on, two decimals below. */
export function sizeText(metres: number, locale?: string): string {
	if (metres >= 100) return `${Math.round(metres).toLocaleString(locale)} m`;
	return `${metres.toFixed(2)} m`;
}

export function modelFileName(relativePath: string): string {
	return relativePath.split(/[/\\]/).pop() ?? relativePath;
}
