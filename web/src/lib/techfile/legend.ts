// The facts a legend block prints: layer and class colours, fixture types with their counts, powers
// and pictures, and the DMX universes in use with their start-address ranges.
import type { Object3D } from 'three';
import type { LegendConfig } from '$lib/model/technicalFileStore';

export interface LegendColor {
	name: string;
	color: string;
}

export interface LegendFixtureType {
	gdtfSpec: string;
	typeName: string;
	count: number;
	power: number | null;
	color: string;
	thumbnails: string[];
}

export interface LegendUniverse {
	universe: number;
	minAddress: number;
	maxAddress: number;
}

export interface LegendData {
	layers: LegendColor[];
	classes: LegendColor[];
	fixtureTypes: LegendFixtureType[];
	universes: LegendUniverse[];
}

/** What the legend reads of the scene manager. */
export interface LegendSource extends Object3D {
	layerManager: { getLayers(): Object3D[] };
	classManager: { getClasses(): Object3D[] };
	settings: { getFixtureTypeColor(type: string): string | undefined; getFixtureTypeThumbnails(type: string): string[] };
}

export const LEGEND_FONT_PT = 9;
export const FONT_PT_MIN = 5;
export const FONT_PT_MAX = 14;

/** A stored size that is not a finite number falls back to the default; a stored one is shown as it is. */
export const storedFontPt = (value: unknown, fallback: number): number =>
	typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** A new size: whole points from 5 to 14. */
export const nextFontPt = (value: number): number => Math.min(FONT_PT_MAX, Math.max(FONT_PT_MIN, Math.round(value)));

const UNKNOWN = 'Unknown';

/**
 * The colour the plan paints a layer's or class's objects with: its own. One without a colour of its own
 * paints nothing (its objects keep their models' colours), so the legend gives it no colour either, rather
 * than one that appears nowhere on the plan.
 */
function colors(list: readonly Object3D[], key: 'layerColor' | 'classColor'): LegendColor[] {
	return list.map((node) => {
		const stored = node.userData[key];
		return { name: node.name, color: typeof stored === 'string' ? stored : '' };
	});
}

function specFileName(spec: string): string {
	return (spec.split('/').pop() ?? spec).replace('.gdtf', '');
}

function walk(root: Object3D, visit: (node: Object3D) => void): void {
	visit(root);
	for (const child of root.children) walk(child, visit);
}

interface FixtureFacts {
	gdtfSpec?: unknown;
	shortName?: unknown;
	fixturePhysical?: { power?: unknown } | null;
	addresses?: unknown;
}

export function collectLegendData(sm: LegendSource): LegendData {
	const layers = colors(sm.layerManager.getLayers(), 'layerColor');
	const classes = colors(sm.classManager.getClasses(), 'classColor');
	const types = new Map<string, { count: number; power: number | null; shortName: string }>();
	const ranges = new Map<number, LegendUniverse>();
	walk(sm, (node) => {
		if (node.type !== 'MVRFixture') return;
		const f = node as unknown as FixtureFacts;
		const spec = typeof f.gdtfSpec === 'string' && f.gdtfSpec.trim() !== '' ? f.gdtfSpec.trim() : UNKNOWN;
		const power = typeof f.fixturePhysical?.power === 'number' ? f.fixturePhysical.power : null;
		const shortName = typeof f.shortName === 'string' ? f.shortName.trim() : '';
		const entry = types.get(spec);
		if (!entry) types.set(spec, { count: 1, power, shortName });
		else {
			entry.count += 1;
			if (entry.power === null) entry.power = power;
			if (entry.shortName === '') entry.shortName = shortName;
		}
		if (!Array.isArray(f.addresses)) return;
		for (const a of f.addresses as { universe?: unknown; address?: unknown }[]) {
			if (typeof a?.universe !== 'number' || typeof a.address !== 'number') continue;
			const range = ranges.get(a.universe);
			if (!range) ranges.set(a.universe, { universe: a.universe, minAddress: a.address, maxAddress: a.address });
			else {
				range.minAddress = Math.min(range.minAddress, a.address);
				range.maxAddress = Math.max(range.maxAddress, a.address);
			}
		}
	});
	const fixtureTypes = [...types].map(([spec, t]): LegendFixtureType => {
		const unknown = spec === UNKNOWN;
		return {
			gdtfSpec: spec,
			typeName: t.shortName || (unknown ? UNKNOWN : specFileName(spec)),
			count: t.count,
			power: t.power,
			color: unknown ? '' : (sm.settings.getFixtureTypeColor(spec) ?? ''),
			thumbnails: unknown ? [] : [...sm.settings.getFixtureTypeThumbnails(spec)]
		};
	});
	// Array sort is stable: ties keep the order in which they were met.
	fixtureTypes.sort((a, b) => a.typeName.localeCompare(b.typeName));
	const universes = [...ranges.values()].sort((a, b) => a.universe - b.universe);
	return { layers, classes, fixtureTypes, universes };
}

/** Watts for display: sums of fractional powers are rounded to what a reader expects (0.3, not 0.30000000000000004). */
export function formatWatts(value: number): string {
	return String(Number.parseFloat(value.toPrecision(12)));
}

export interface PowerSummary {
	total: number;
	incomplete: boolean;
}

export function powerSummary(types: readonly LegendFixtureType[]): PowerSummary {
	let total = 0;
	let incomplete = false;
	for (const t of types) {
		if (t.power === null) incomplete = true;
		else total += t.count * t.power;
	}
	return { total, incomplete };
}

export const universeLine = (u: LegendUniverse): string => `Universe ${u.universe} — ${u.minAddress}–${u.maxAddress}`;

export const hasLegendSection = (c: LegendConfig): boolean =>
	c.showLayers === true || c.showClasses === true || c.showFixtureTypes === true || c.showUniverses === true;
