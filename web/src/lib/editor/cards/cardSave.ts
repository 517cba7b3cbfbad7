// What every card writes on Save besides its own fields, and the small readings the cards share.
import type { Mesh, Object3D } from 'three';
import { Color } from 'three';

export interface CommonCardValues {
	name: string;
	castShadow: boolean;
	customIdType?: number;
	customId?: number;
	/** Absent on cards without a Function field; an empty text clears it. */
	objectFunction?: string;
}

/** Name, shadow flag, custom ID and function, as the card carries them. */
export function writeCommonFields(object: Object3D, values: CommonCardValues, carriesCustomId = true): void {
	const target = object as Object3D & {
		mvrName: string;
		customIdType?: number;
		customId?: number;
		function?: string;
	};
	target.mvrName = values.name;
	target.castShadow = values.castShadow;
	if (carriesCustomId) {
		target.customIdType = values.customIdType;
		target.customId = values.customId;
	}
	if (values.objectFunction !== undefined)
		target.function = values.objectFunction === '' ? undefined : values.objectFunction;
}

/** The colour of the first material met in the object and its descendants, as "#rrggbb", or null. */
export function firstMaterialColor(object: Object3D): string | null {
	let found: string | null = null;
	object.traverse((node) => {
		if (found) return;
		const material = (node as Mesh).material;
		for (const m of Array.isArray(material) ? material : material ? [material] : []) {
			const color = (m as { color?: Color }).color;
			if (color instanceof Color) {
				found = `#${color.getHexString()}`;
				return;
			}
		}
	});
	return found;
}

/** A whole number within the bounds (either may be absent). */
export function wholeInRange(value: unknown, min?: number, max?: number): boolean {
	return (
		typeof value === 'number' &&
		Number.isInteger(value) &&
		(min === undefined || value >= min) &&
		(max === undefined || value <= max)
	);
}
