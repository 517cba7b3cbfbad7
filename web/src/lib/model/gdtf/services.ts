// The static services between the interface and the GDTF machinery: reading a fixture type
// (`GDTFService`), loading it with its geometry for one DMX mode (`GDTFBridgeService`), and the
// helpers that let a show restore load each distinct type and mode once and place copies of it.
import type { Object3D } from 'three';
import { gdtf, type GdtfResourcesResult } from '$lib/bridge';
import { errorText } from '$lib/common/errors';
import { markSharedGeometry } from '../imported/modelTemplates';
import { GDTF3DService } from './GDTF3DService';
import * as fixtureModel from './fixtureModel';
import type { GdtfFixtureModel } from './fixtureModel';

export interface GdtfLoadResult {
	fixture: GdtfFixtureModel;
	sceneObject: Object3D;
	resourcePaths: string[];
	extractedResources: GdtfResourcesResult;
}

export interface GdtfLoadRequest {
	filePath: string;
	modeName: string | undefined;
}

/** The parts of a show's GDTF entry that loading reads. */
export interface GdtfEntryLike {
	id?: string;
	filePath?: string;
	fixtureData?: { manufacturer?: string; name?: string; modes?: { name?: string; channels?: number }[] } & Record<
		string,
		unknown
	>;
	modeIndex?: number;
	attachment?: { type?: string; parentObjectName?: string };
}

/** How the summary and the listing are read; tests count the calls through these. */
export const gdtfReader = {
	parseGdtfFile: (path: string) => gdtf.parseGdtfFile(path),
	extractGdtfResources: (path: string) => gdtf.extractGdtfResources(path)
};

export async function extractGDTFResources(path: string): Promise<GdtfResourcesResult> {
	try {
		return await gdtfReader.extractGdtfResources(path);
	} catch (error) {
		return {
			success: false,
			extractDir: null,
			resources: { models: [], wheels: [], textures: [], thumbnail: null },
			error: errorText(error, String(error))
		};
	}
}

/** Why the last parse of each file failed, for the notice the show restore gives; a success forgets it. */
export const gdtfParseFailures = new Map<string, string>();

export const GDTFService = {
	async parseGDTFFile(path: string): Promise<GdtfFixtureModel | null> {
		try {
			const result = await gdtfReader.parseGdtfFile(path);
			if (!result?.success || !result.data) throw new Error(result?.error || 'no fixture description');
			const model = fixtureModel.buildFixtureModel(JSON.parse(result.data));
			gdtfParseFailures.delete(path);
			return model;
		} catch (error) {
			gdtfParseFailures.set(path, errorText(error, 'unreadable'));
			return null;
		}
	},
	extractGDTFResources,
	getModelFiles: fixtureModel.getModelFiles,
	getPrimaryModel: fixtureModel.getPrimaryModel,
	getDMXModeNames: fixtureModel.getDMXModeNames,
	getAttributeList: fixtureModel.getAttributeList,
	countGeometries: fixtureModel.countGeometries,
	getBeams: fixtureModel.getBeams,
	getAxes: fixtureModel.getAxes,
	buildGeometryTree: fixtureModel.buildGeometryTree,
	createFixtureSummary: fixtureModel.createFixtureSummary,
	parseGeometryTree: fixtureModel.parseGeometryTree,
	extractMatrix: fixtureModel.extractMatrix
};

export const GDTFBridgeService = {
	async loadFixture(filePath: string, modeName?: string): Promise<GdtfLoadResult | null> {
		const listing = await extractGDTFResources(filePath);
		if (!listing.success) console.warn('GDTFBridge: failed to list resources', listing.error);
		const resourcePaths = listing.resources?.models ?? [];
		const fixture = await GDTFService.parseGDTFFile(filePath);
		if (!fixture) {
			console.warn('GDTFBridge: failed to parse fixture', filePath);
			return null;
		}
		const sceneObject = await GDTF3DService.loadFixtureObject(
			fixture,
			filePath,
			resourcePaths,
			modeName,
			listing.resources?.modelSizes
		);
		return { fixture, sceneObject, resourcePaths, extractedResources: listing };
	},
	configureLighting: (object: Object3D) => GDTF3DService.configureLighting(object)
};

export function gdtfSpecKey(filePath: string, modeName: string | undefined): string {
	return `${filePath}|${modeName ?? ''}`;
}

export function gdtfEntryModeName(entry: GdtfEntryLike): string | undefined {
	const modes = entry.fixtureData?.modes;
	if (!Array.isArray(modes)) return undefined;
	const index = typeof entry.modeIndex === 'number' ? entry.modeIndex : 0;
	const mode = modes[index];
	return mode && typeof mode.name === 'string' ? mode.name : undefined;
}

export async function loadUniqueGdtfModels(
	requests: readonly GdtfLoadRequest[],
	loader: (filePath: string, modeName: string | undefined) => Promise<GdtfLoadResult | null>
): Promise<Map<string, GdtfLoadResult | null>> {
	const distinct = new Map<string, GdtfLoadRequest>();
	for (const r of requests) {
		const key = gdtfSpecKey(r.filePath, r.modeName);
		if (!distinct.has(key)) distinct.set(key, r);
	}
	// In the order of the requests, whatever order the loads finish in.
	const results = new Map<string, GdtfLoadResult | null>([...distinct.keys()].map((k) => [k, null]));
	await Promise.all(
		[...distinct].map(async ([key, r]) => {
			try {
				results.set(key, await loader(r.filePath, r.modeName));
			} catch (error) {
				console.error('GDTF restore: unique spec load failed', key, error);
				results.set(key, null);
			}
		})
	);
	return results;
}

export function instantiateGdtfModel(result: GdtfLoadResult, entry: GdtfEntryLike): Object3D {
	if (!entry.attachment) throw new Error('GDTF entry has no attachment');
	// The type owns what its clones draw: releasing a fixture must not free it for the others.
	const clone = markSharedGeometry(result.sceneObject.clone(true));
	let fixtureData = entry.fixtureData;
	if (result.fixture.dmxModes.length > 0)
		fixtureData = { ...(entry.fixtureData ?? {}), modes: fixtureModel.listModeEntries(result.fixture) };
	Object.assign(clone.userData, {
		id: entry.id,
		isGDTFFixture: true,
		gdtfFilePath: entry.filePath,
		fixtureData,
		modeIndex: entry.modeIndex,
		attachmentType: entry.attachment.type,
		parentObjectName: entry.attachment.parentObjectName
	});
	return clone;
}
