// Trusses outside the 3D editing: the parametric truss the "New Truss" dialog makes, edits of an existing
// truss's geometry, the facts shown about imported geometry, turning an imported truss back into a
// parametric one, and truss templates for the scene library.
import { DEFAULT_TRUSS_LENGTH, MVRTruss, TRUSS_SECTIONS, type TrussSection } from '$lib/model/objects';
import { disposeObjectTree } from '$lib/model/tree';
import type { TrussTemplate } from '$lib/model/sceneLibrary';

export interface TrussGeometryValues {
	shape: string;
	section: TrussSection;
	length: number;
}

export const TRUSS_SHAPE_OPTIONS: readonly { value: string; label: string }[] = [
	{ value: 'rectangular', label: 'Rectangular' },
	{ value: 'triangulated', label: 'Triangulated' },
	{ value: 'pipe', label: 'Pipe' }
];

export type TrussSectionPreset = keyof typeof TRUSS_SECTIONS;

export const TRUSS_SECTION_OPTIONS: readonly { value: TrussSectionPreset | 'custom'; label: string }[] = [
	{ value: 'F34', label: 'F34 — 290 mm box' },
	{ value: 'F32', label: 'F32 — 220 mm box' },
	{ value: 'F44', label: 'F44 — 390 mm box' },
	{ value: 'PIPE_48', label: '48 mm pipe' },
	{ value: 'custom', label: 'Custom…' }
];

/** The default values of the "New Truss" dialog: a fresh copy each time. */
export function defaultTrussGeometry(): TrussGeometryValues {
	return { shape: 'rectangular', section: { ...TRUSS_SECTIONS.F34 }, length: DEFAULT_TRUSS_LENGTH };
}

const usable = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

/**
 * The section with a width or height that is not a positive number replaced by the F34 size; other keys
 * stay. The field minimums only guide typing: a positive value is used as typed.
 */
export function cleanTrussSection(section: Partial<TrussSection> | null | undefined): TrussSection {
	const s = (section ?? {}) as TrussSection;
	return {
		...s,
		width: usable(s.width) ? s.width : TRUSS_SECTIONS.F34.width,
		height: usable(s.height) ? s.height : TRUSS_SECTIONS.F34.height
	};
}

/** A length that is not a positive number (0, negative, an emptied field) becomes 10 m. */
export function cleanTrussLength(length: unknown): number {
	return usable(length) ? length : DEFAULT_TRUSS_LENGTH;
}

/** The preset whose width and height both equal the section's, else "custom". */
export function sectionPresetOf(section: Partial<TrussSection> | null | undefined): TrussSectionPreset | 'custom' {
	for (const option of TRUSS_SECTION_OPTIONS) {
		if (option.value === 'custom') continue;
		const preset = TRUSS_SECTIONS[option.value];
		if (section?.width === preset.width && section?.height === preset.height) return option.value;
	}
	return 'custom';
}

export function createParametricTruss(values: TrussGeometryValues, name: string): MVRTruss {
	return MVRTruss.build({
		name,
		shape: values.shape,
		section: cleanTrussSection(values.section),
		length: cleanTrussLength(values.length)
	});
}

export function isImportedTrussGeometry(truss: MVRTruss): boolean {
	return truss.trussSource === 'mvr-geometry';
}

/** Sets shape, section and length of a parametric truss and redraws it; an imported one is left alone. */
export function applyTrussGeometry(truss: MVRTruss, values: TrussGeometryValues): void {
	if (isImportedTrussGeometry(truss)) return;
	truss.shape = values.shape;
	truss.section = cleanTrussSection(values.section);
	truss.length = cleanTrussLength(values.length);
	truss.rebuildMesh();
}

export interface TrussGeometryFacts {
	source: 'MVR geometry' | 'Parametric';
	modelName: string;
	length: number;
	chordCount: number;
	rigable: boolean;
}

// The model's file name: an MVR import keeps its models in a folder of its own below "3d files".
const modelFileOf = (descriptor: unknown): string | undefined => {
	const path = (descriptor as { relativePath?: unknown } | null | undefined)?.relativePath;
	const name = typeof path === 'string' ? path.split(/[/\\]/).pop() : undefined;
	return name ? name : undefined;
};

export function trussGeometryFacts(truss: MVRTruss): TrussGeometryFacts {
	const ud = truss.userData as { geometries?: unknown; geometry?: unknown };
	const first = Array.isArray(ud.geometries) ? ud.geometries[0] : undefined;
	return {
		source: isImportedTrussGeometry(truss) ? 'MVR geometry' : 'Parametric',
		modelName: truss.geometrySourceName || modelFileOf(first) || modelFileOf(ud.geometry) || '—',
		length: truss.length,
		chordCount: truss.chords.length,
		rigable: truss.rigable
	};
}

/**
 * Drops an imported truss's model, rig rails, frame correction and geometry references for good and
 * makes it a rectangular F34 truss of the same length. A parametric truss is left alone.
 */
export function revertToParametricTruss(truss: MVRTruss): void {
	if (!isImportedTrussGeometry(truss)) return;
	for (const child of [...truss.children]) {
		if (child.userData.isTrussGeometryRoot !== true) continue;
		truss.remove(child);
		disposeObjectTree(child);
	}
	delete truss.userData.geometry;
	delete truss.userData.geometries;
	delete truss.userData.geometrySourceName;
	truss.trussSource = 'parametric';
	truss.frameCorrection = undefined;
	truss.geometrySourceName = undefined;
	truss.chords = [];
	truss.rigable = true;
	truss.chordRadius = 0;
	truss.chordSpan = undefined;
	truss.shape = 'rectangular';
	truss.section = { ...TRUSS_SECTIONS.F34 };
	truss.rebuildRigRails();
	truss.rebuildMesh();
}

/** The truss's name and a JSON deep copy of its user data (settings record and geometry references). */
export function makeTrussTemplate(truss: MVRTruss): TrussTemplate {
	truss.syncUserData();
	return { name: truss.name, userData: JSON.parse(JSON.stringify(truss.userData)) as Record<string, unknown> };
}
