// The fixture-geometry and imported-model services a show restore uses through its seam; whoever
// builds an editor installs them (document/installServices.ts), so importing this file changes nothing.
import type { Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { releasePrimitiveBuffers } from './gdtf/archiveModels';
import { GDTF3DService } from './gdtf/GDTF3DService';
import { applyFixtureAnchor, loadFixtureAnchors } from './gdtf/anchors';
import {
	GDTFBridgeService,
	gdtfParseFailures,
	gdtfSpecKey,
	instantiateGdtfModel,
	loadUniqueGdtfModels,
	type GdtfEntryLike,
	type GdtfLoadResult
} from './gdtf/services';
import { attachGeometry, attachGeometryPartsInSlices } from './imported/models';
import { clearImportModelCache } from './imported/modelTemplates';
import { createMissingModelPlaceholder } from './imported/primitives';
import { attachSymbolInstance } from './imported/symbolInstances';
import { clearModelLoadFailures, nextLoadGeneration } from './imported/loadState';
import { addScaleReviewItem, clearScaleReview } from './imported/scaleReview';
import {
	applyStoredRigRails,
	attachTrussGeometry,
	startRigSummaryRound,
	validFrameCorrection
} from './imported/trussFraming';
import type { RestoreServices } from './restoreServices';

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** One notice for the fixture files of a restore that could not be read; their fixtures keep the cone. */
function reportUnreadable(paths: readonly string[]): void {
	if (paths.length === 0) return;
	if (paths.length === 1) {
		const reason = gdtfParseFailures.get(paths[0]!);
		toastStore.error(
			`Fixture file could not be read: ${fileName(paths[0]!)}${reason ? ` (${reason})` : ''} — its fixtures are shown as placeholders`
		);
		return;
	}
	const names = paths.slice(0, 3).map(fileName).join(', ');
	toastStore.error(
		`${paths.length} fixture files could not be read: ${names}${paths.length > 3 ? ', …' : ''} — their fixtures are shown as placeholders`
	);
}

export const modelRestoreServices: Partial<RestoreServices> = {
	nextLoadGeneration,
	clearModelState: () => {
		clearImportModelCache();
		GDTF3DService.clearModelCache();
		clearModelLoadFailures();
		clearScaleReview();
		startRigSummaryRound();
	},
	loadFixtureAnchors: async () => {
		await loadFixtureAnchors();
	},
	gdtfSpecKey,
	loadUniqueGdtfModels: async (requests) => {
		const results = await loadUniqueGdtfModels(requests, (path, mode) => GDTFBridgeService.loadFixture(path, mode));
		const unreadable = new Set<string>();
		const out = new Map<string, NonNullable<ReturnType<typeof results.get>> | undefined>();
		for (const r of requests) {
			const key = gdtfSpecKey(r.filePath, r.modeName);
			const result = results.get(key) ?? undefined;
			if (!result) unreadable.add(r.filePath);
			out.set(key, result);
		}
		reportUnreadable([...unreadable]);
		return out;
	},
	instantiateGdtfModel: (result, entry) => {
		const instance = instantiateGdtfModel(result as GdtfLoadResult, entry as GdtfEntryLike);
		// A type whose geometry names no model at all (test and virtual types) would leave its fixtures
		// invisible and unpickable: they get the cone a fixture without a model has.
		let meshes = 0;
		instance.traverse((o) => {
			if ((o as { isMesh?: boolean }).isMesh) meshes++;
		});
		if (meshes === 0) instance.add(createMissingModelPlaceholder());
		return instance;
	},
	applyFixtureAnchor: (instance, spec) => applyFixtureAnchor(instance, spec),
	configureLighting: (instance: Object3D) => GDTFBridgeService.configureLighting(instance),
	createMissingModelPlaceholder,
	attachGeometry: (target, descriptor, resolvePath, generation) =>
		attachGeometry(target, descriptor, { resolvePath, generation, onScaleFlag: addScaleReviewItem }),
	attachGeometryParts: (target, descriptors, resolvePath, generation, slice) =>
		attachGeometryPartsInSlices(
			target,
			descriptors,
			{ resolvePath, generation, onScaleFlag: addScaleReviewItem },
			slice
		),
	attachSymbolInstance: (target, matrix, files, resolvePath, generation) =>
		void attachSymbolInstance(target, matrix, files, { resolvePath, generation }),
	validFrameCorrection,
	applyStoredRigRails,
	attachTrussGeometry: (truss, geometry, generation, storedRails, state) => {
		attachTrussGeometry(truss, geometry, generation, state ?? 'fresh', storedRails, addScaleReviewItem);
	}
};

/** The scene manager's teardown: releases the GDTF and imported-model templates, and the primitives' buffers. */
export function releaseModelTemplates(): void {
	clearImportModelCache();
	GDTF3DService.clearModelCache();
	releasePrimitiveBuffers();
}
