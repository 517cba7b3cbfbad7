// MVR import on the page: the native command reads the archive into flat records in MVR terms
// (millimetres, Z up); here they become a show document in scene terms (metres, Y up), built by
// mvrConversions.ts, that replaces the open plan.
import { InstancedBufferAttribute, InstancedMesh, type Material } from 'three';
import { gdtf, mvr } from '$lib/bridge';
import type { MvrImportResult } from '$lib/bridge/commands/mvr';
import type { SceneManager } from '$lib/engine';
import { newMvrModelsFolder } from '$lib/model/imported/modelAssets';
import { pageYield, sliceClock } from '$lib/model/pageSlices';
import { restoreServices } from '$lib/model/restoreServices';
import { syncUserLibrary } from '$lib/model/userLibrary';
import { restoreShowWithReport } from './showRestore';
import { buildMvrShowDocument, canonicalizeReferences } from './mvrConversions';
import { mvrImportProgress } from './mvrImportProgress.svelte';

/** Every distinct fixture spec, resolved to its file by the native side; an empty map on failure. */
export async function resolveMvrGdtfSpecs(result: MvrImportResult, gdtfDir: string): Promise<Map<string, string>> {
	const specs = new Set<string>();
	const slice = sliceClock();
	for (const r of result.objects) {
		await slice();
		if (r.type !== 'MVRFixture') continue;
		const spec = (r.gdtfSpec ?? '').trim();
		if (spec) specs.add(spec);
	}
	if (specs.size === 0) return new Map();
	try {
		const found = await gdtf.resolveGdtfSpecs(gdtfDir, [...specs]);
		return new Map(Object.entries(found ?? {}));
	} catch (error) {
		console.warn('[mvrImport] GDTF spec resolution failed; using literal paths:', error);
		return new Map();
	}
}

/**
 * Compiles the program that draws the placeholder cones, while the native side reads the file. The
 * rig's first draw after the import draws them as one instanced batch (white base, colour per
 * instance); left to that draw, the compile would make it one long frame. With parallel compiling the
 * page keeps drawing meanwhile; a failure only leaves the compile to the first draw.
 */
export async function warmUpPlaceholderDraw(sm: SceneManager, draw = false): Promise<void> {
	try {
		// After a frame: the compile is a step of its own, not one more in the import's first turn.
		await pageYield();
		const cone = restoreServices().createMissingModelPlaceholder() as Partial<InstancedMesh>;
		if (!cone.geometry || !cone.material || Array.isArray(cone.material)) return;
		const material = (cone.material as Material).clone() as Material & {
			color?: { setRGB(r: number, g: number, b: number): void };
		};
		material.color?.setRGB(1, 1, 1);
		const stand = new InstancedMesh(cone.geometry, material, 1);
		stand.instanceColor = new InstancedBufferAttribute(new Float32Array(3), 3);
		await sm.viewport.renderer.compileAsync(stand, sm.cameraManager.getActiveCamera(), sm);
		if (draw) {
			sm.add(stand);
			sm.viewport.renderFrame();
			sm.remove(stand);
		}
		stand.dispose();
	} catch (error) {
		console.warn('[mvrImport] placeholder warm-up failed:', error);
	}
}

/** The native side's reading of an MVR file, with the models folder it wrote into. */
export interface MvrRead {
	raw: MvrImportResult;
	modelsFolder?: string;
}

/**
 * Starts the native reading of the file (archive, records, the files it copies out). It needs no plan,
 * so the editor starts it before its engine is built: the native side reads on a worker meanwhile.
 */
export async function readMvr(
	filePath: string,
	gdtfDir: string,
	mvrDir?: string,
	modelsDir?: string
): Promise<MvrRead> {
	// The models go into a folder of this import's own, where no other show's models of a name land.
	const modelsFolder = modelsDir ? await newMvrModelsFolder(modelsDir, filePath) : undefined;
	const raw = await mvr.importMvr(filePath, {
		gdtfOutputDir: gdtfDir || undefined,
		mvrOutputDir: mvrDir || undefined,
		modelsOutputDir: modelsFolder && `${modelsDir}/${modelsFolder}`,
		onProgress: (p) => mvrImportProgress.set(p)
	});
	return { raw, modelsFolder };
}

/**
 * Imports the file into the open plan, replacing it; the result of the native import is handed back
 * with the number of fixtures drawn with placeholder geometry only (the caller reports it, once).
 * `started` is a reading of the same file begun earlier with the same folders.
 */
export async function importMvr(
	filePath: string,
	sceneManager: SceneManager,
	gdtfDir: string,
	showName = 'Imported Show',
	mvrDir?: string,
	modelsDir?: string,
	started?: Promise<MvrRead>
): Promise<MvrImportResult & { placeholderCount?: number }> {
	try {
		void warmUpPlaceholderDraw(sceneManager);
		const { raw, modelsFolder } = await (started ?? readMvr(filePath, gdtfDir, mvrDir, modelsDir));
		if (!raw.success) return raw;
		// What the caller reads of the answer; the records themselves are let go as soon as each form of
		// them is built, so an import of 50,000 objects never holds three copies of them at once.
		const summary = { ...raw, objects: [] };
		let result: MvrImportResult | null = await canonicalizeReferences(raw);
		raw.objects = [];
		const specMap = await resolveMvrGdtfSpecs(result, gdtfDir);
		let document: Awaited<ReturnType<typeof buildMvrShowDocument>> | null = await buildMvrShowDocument(
			result,
			showName,
			gdtfDir,
			modelsFolder,
			specMap
		);
		result = null;
		const restoring = restoreShowWithReport(sceneManager, document, {
			onProgress: (done, total) => mvrImportProgress.set({ stage: 'building', completed: done, total }),
			placeholderNotice: false
		});
		document = null;
		const report = await restoring;
		// The fixture types the import copied into the GDTF folder join the user's library the way "Refresh
		// local library" adds them, after the plan is built, so the Library drawer lists them.
		if (gdtfDir && raw.fixtureCount > 0)
			void syncUserLibrary().then((r) => {
				if (!r.success) console.warn('[mvrImport] fixture library not updated:', r.error);
			});
		// While the overlay still covers the canvas: the plan's first frame then has nothing to compile.
		await sceneManager.viewport.warmUp(sliceClock());
		return { ...summary, placeholderCount: report.placeholderCount };
	} finally {
		mvrImportProgress.clear();
	}
}
