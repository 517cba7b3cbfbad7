// What show restore needs of the fixture-geometry and imported-model services, behind one seam. The
// defaults keep a restore complete without them: every GDTF model counts as not found (its fixture gets
// the placeholder), geometry descriptors stay in `userData` untouched (so they are saved again), and
// rulers keep their records without a drawing. The services fill this in with `setRestoreServices`.
import { ConeGeometry, type Matrix4, type Object3D } from 'three';
import { sharedLookMeshes } from './coloring';
import type { MVRTruss, TrussSettingsRecord } from './objects/MVRTruss';
import type { GdtfFixtureEntry } from './showRecords';

/** What a symbol instance draws of one model file: its descriptor and the definition's placements (16 numbers each). */
export interface SymbolFilePlacements {
	descriptor: Record<string, unknown>;
	placements: readonly number[];
}

export interface GdtfModelRequest {
	filePath: string;
	modeName: string | undefined;
}

/** What a GDTF load gives: the model to copy into fixtures and the type's fixture model. */
export interface GdtfLoadResult {
	sceneObject: Object3D;
	fixture?: { physical?: unknown; shortName?: string; dmxModes?: unknown[] };
}

/** How a truss's saved frame correction stood: none saved, saved and usable, saved but unusable. */
export type TrussFramingState = 'fresh' | 'restored' | 'rejected';

export interface RestoreServices {
	nextLoadGeneration(): number;
	/** Empties the imported-model and GDTF template caches, the load-failure registry, the scale review and starts a rig-rail round. */
	clearModelState(): void;
	loadFixtureAnchors(): Promise<void>;
	gdtfSpecKey(filePath: string, modeName: string | undefined): string;
	/** Each distinct key once, all at the same time; a failed key maps to nothing. */
	loadUniqueGdtfModels(requests: readonly GdtfModelRequest[]): Promise<Map<string, GdtfLoadResult | undefined>>;
	instantiateGdtfModel(result: GdtfLoadResult, entry: GdtfFixtureEntry): Object3D;
	applyFixtureAnchor(instance: Object3D, gdtfSpec: string): void;
	configureLighting(instance: Object3D): void;
	createMissingModelPlaceholder(): Object3D;
	attachGeometry(target: Object3D, descriptor: unknown, resolvePath: (p: string) => string, generation: number): void;
	/** The parts in slices (`slice` between two) when the answer is a promise. */
	attachGeometryParts(
		target: Object3D,
		descriptors: readonly unknown[],
		resolvePath: (p: string) => string,
		generation: number,
		slice: () => Promise<void>
	): void | Promise<void>;
	/** One symbol instance under `target`, drawing each model file at the definition's placements. */
	attachSymbolInstance(
		target: Object3D,
		matrix: Matrix4,
		files: readonly SymbolFilePlacements[],
		resolvePath: (p: string) => string,
		generation: number
	): void;
	/** The ruler drawing of a scene object whose `userData.quarvine.isRuler` is true. */
	buildRulerGeometry(ruler: Record<string, unknown>): Object3D | null;
	validFrameCorrection(value: unknown): number[] | undefined;
	applyStoredRigRails(truss: MVRTruss, settings: Partial<TrussSettingsRecord> | undefined): boolean;
	attachTrussGeometry(
		truss: MVRTruss,
		geometry: unknown,
		generation: number,
		appliedStoredRails: boolean,
		state?: TrussFramingState
	): void;
}

let generation = 0;
const placeholderCone = sharedLookMeshes(() => new ConeGeometry(0.15, 0.3, 16), 0x3b82f6);

const defaults: RestoreServices = {
	nextLoadGeneration: () => ++generation,
	clearModelState: () => {},
	loadFixtureAnchors: async () => {},
	gdtfSpecKey: (filePath, modeName) => `${filePath}::${modeName ?? ''}`,
	loadUniqueGdtfModels: async (requests) =>
		new Map(requests.map((r) => [defaults.gdtfSpecKey(r.filePath, r.modeName), undefined])),
	instantiateGdtfModel: (result) => result.sceneObject.clone(),
	applyFixtureAnchor: () => {},
	configureLighting: () => {},
	createMissingModelPlaceholder: () => {
		// A blue cone, point down, where the fixture's body would be; all cones share one shape and look.
		const cone = placeholderCone();
		cone.rotation.x = Math.PI;
		cone.name = 'missing model';
		cone.userData.missingModelPlaceholder = true;
		return cone;
	},
	attachGeometry: () => {},
	attachGeometryParts: () => {},
	attachSymbolInstance: () => {},
	buildRulerGeometry: () => null,
	validFrameCorrection: (value) =>
		Array.isArray(value) && value.length === 16 && value.every((n) => typeof n === 'number' && Number.isFinite(n))
			? [...value]
			: undefined,
	applyStoredRigRails: (truss, s) => {
		if (!s || !Array.isArray(s.chords) || !Array.isArray(s.chordSpan)) return false;
		truss.applyRigRails({
			chords: s.chords,
			radius: typeof s.chordRadius === 'number' ? s.chordRadius : 0,
			span: [s.chordSpan[0]!, s.chordSpan[1]!],
			rigable: s.rigable !== false
		});
		return true;
	},
	attachTrussGeometry: () => {}
};

let services: RestoreServices = { ...defaults };

export function restoreServices(): RestoreServices {
	return services;
}

/** Replaces some of the services (the GDTF and imported-model loaders when they exist). */
export function setRestoreServices(replacements: Partial<RestoreServices>): void {
	services = { ...services, ...replacements };
}

/** Back to the defaults; for tests. */
export function resetRestoreServices(): void {
	services = { ...defaults };
}
