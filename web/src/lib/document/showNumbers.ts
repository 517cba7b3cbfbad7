// Numbers a show file hands the engine, checked where the restore reads them. A value of the wrong kind
// gets its default and one outside the range the editor can draw is clamped; each change is named for the
// load report. Without this a grid size of 1e6 (or 1e999, read as Infinity) builds grids of millions of
// lines and the page runs out of memory.
import { DEFAULT_SHOW_SETTINGS } from '$lib/engine';
import { MAX_UNIVERSE, addressNotice, isUniverse } from '$lib/model/universes';

type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

interface NumberRule {
	min: number;
	max: number;
	fallback: number;
	integer?: boolean;
}

// The ranges of the settings panel's sliders, and what a plan of any real size needs beyond them.
export const SETTINGS_RULES: Readonly<Record<string, NumberRule>> = {
	gridSize: { min: 10, max: 200, fallback: DEFAULT_SHOW_SETTINGS.gridSize },
	gridSpacing: { min: 0.1, max: 1, fallback: DEFAULT_SHOW_SETTINGS.gridSpacing },
	ambientLightIntensity: { min: 0, max: 2, fallback: DEFAULT_SHOW_SETTINGS.ambientLightIntensity },
	defaultUniverseCount: {
		min: 1,
		max: MAX_UNIVERSE,
		fallback: DEFAULT_SHOW_SETTINGS.defaultUniverseCount,
		integer: true
	},
	rulerTickSpacing: { min: 0.01, max: 100, fallback: DEFAULT_SHOW_SETTINGS.rulerTickSpacing }
};

/** Positions and camera points further out than this (100 km) are clamped. */
export const COORDINATE_LIMIT = 1e5;
/** Scale factors are kept within this magnitude, and at least its inverse. */
export const SCALE_LIMIT = 1e4;

/** The number `value` read under `rule`, with a note pushed to `notes` when it had to change. */
export function checkedNumber(value: unknown, rule: NumberRule, what: string, notes: string[]): number {
	if (typeof value !== 'number' || !Number.isFinite(value)) {
		notes.push(`${what} (not a finite number: ${rule.fallback} used)`);
		return rule.fallback;
	}
	let n = rule.integer ? Math.round(value) : value;
	n = Math.min(rule.max, Math.max(rule.min, n));
	if (n !== value) notes.push(`${what} ${value} (outside ${rule.min} to ${rule.max}: ${n} used)`);
	return n;
}

/** The settings record with every number and flag the engine reads made safe; unknown keys stay as they are. */
export function checkedShowSettings(settings: Rec, notes: string[]): Rec {
	const out: Rec = { ...settings };
	for (const [key, rule] of Object.entries(SETTINGS_RULES)) {
		if (out[key] === undefined || out[key] === null) continue;
		out[key] = checkedNumber(out[key], rule, `setting ${key}`, notes);
	}
	if (typeof out.gridSpacing === 'number' && typeof out.gridSize === 'number' && out.gridSpacing > out.gridSize)
		out.gridSpacing = out.gridSize;
	for (const key of ['gridXVisible', 'gridYVisible', 'gridZVisible', 'autoPatchOnAdd']) {
		if (out[key] !== undefined && out[key] !== null && typeof out[key] !== 'boolean') {
			notes.push(`setting ${key} (not true or false: the default used)`);
			delete out[key];
		}
	}
	if (out.backgroundColor !== undefined && typeof out.backgroundColor !== 'string') {
		notes.push('setting backgroundColor (not a colour: the default used)');
		delete out.backgroundColor;
	}
	return out;
}

/** A coordinate within the limit; `bad` is told when it was clamped. */
export function clampCoordinate(n: number, bad: () => void): number {
	if (Math.abs(n) <= COORDINATE_LIMIT) return n;
	bad();
	return Math.sign(n) * COORDINATE_LIMIT;
}

/** A scale factor whose magnitude lies within [1 / limit, limit], its sign kept; 0 becomes the smallest. */
export function clampScale(n: number, bad: () => void): number {
	const m = Math.abs(n);
	if (m >= 1 / SCALE_LIMIT && m <= SCALE_LIMIT) return n;
	bad();
	const sign = n < 0 ? -1 : 1;
	return sign * (m > SCALE_LIMIT ? SCALE_LIMIT : 1 / SCALE_LIMIT);
}

function checkedPoint(value: unknown, fallback: { x: number; y: number; z: number }, bad: () => void) {
	const v = isRecord(value) ? value : undefined;
	if (!v) bad();
	const axis = (k: 'x' | 'y' | 'z') => {
		const n = v?.[k];
		if (typeof n === 'number' && Number.isFinite(n)) return clampCoordinate(n, bad);
		bad();
		return fallback[k];
	};
	return { x: axis('x'), y: axis('y'), z: axis('z') };
}

const DEFAULT_CAMERA_POSITION = { x: 10, y: 10, z: 10 };
const ORIGIN = { x: 0, y: 0, z: 0 };

/** A camera record (preset or a view's camera) with its points and zoom made safe. */
export function checkedCamera(camera: unknown, what: string, notes: string[]): Rec {
	const c = isRecord(camera) ? camera : {};
	let bad = false;
	const mark = () => (bad = true);
	const out: Rec = {
		...c,
		position: checkedPoint(c.position, DEFAULT_CAMERA_POSITION, mark),
		target: checkedPoint(c.target, ORIGIN, mark)
	};
	if (c.zoom !== undefined) {
		const zoom = c.zoom;
		const ok = typeof zoom === 'number' && Number.isFinite(zoom) && zoom >= 1e-3 && zoom <= 1e3;
		if (!ok) mark();
		const finite = typeof zoom === 'number' && Number.isFinite(zoom) && zoom > 0;
		out.zoom = ok ? zoom : finite ? Math.min(1e3, Math.max(1e-3, zoom)) : 1;
	}
	if (bad) notes.push(`${what} (a position, target or zoom out of range: defaults used)`);
	return out;
}

/**
 * The DMX addresses of a record that the patch can use: each a record of whole numbers, universe 1 to
 * 63999, address 1 to 512 and a break of 0 or more. Entries outside are refused: left out of `kept`,
 * handed back in `refused` and named in a note.
 */
export function checkedAddresses(
	value: unknown[],
	what: string,
	notes: string[]
): { kept: unknown[]; refused: unknown[] } {
	const whole = (n: unknown, min: number, max: number) =>
		typeof n === 'number' && Number.isInteger(n) && n >= min && n <= max;
	const kept: unknown[] = [];
	const refused: unknown[] = [];
	for (const a of value) {
		const usable =
			isRecord(a) &&
			isUniverse(a.universe) &&
			whole(a.address, 1, 512) &&
			(a.break === undefined || whole(a.break, 0, 0xffff));
		(usable ? kept : refused).push(a);
	}
	if (refused.length > 0) {
		const named = refused.map((a) => (isRecord(a) ? addressNotice(a.universe, a.address) : JSON.stringify(a)));
		notes.push(
			`DMX ${refused.length === 1 ? 'address' : 'addresses'} ${named.join(', ')} of ${what} (universes are whole numbers from 1 to ${MAX_UNIVERSE}, channels 1 to 512: left out)`
		);
	}
	return { kept, refused };
}

/**
 * The addresses a restore refused, by object, beside the list it gave the object instead. While the object
 * keeps that list (the patch commands replace it), an MVR export names them as addresses it could not write.
 */
const refusedAtRestore = new WeakMap<object, { list: unknown; refused: readonly unknown[] }>();

export function keepRefusedAddresses(object: object, list: unknown, refused: readonly unknown[]): void {
	if (refused.length > 0) refusedAtRestore.set(object, { list, refused });
	else refusedAtRestore.delete(object);
}

/** What the restore refused of the object's addresses, while it was not patched since. */
export function refusedAddressesOf(object: object & { addresses?: unknown }): readonly unknown[] {
	const kept = refusedAtRestore.get(object);
	return kept && kept.list === object.addresses ? kept.refused : [];
}
