// MVR import on the page: the native command reads the archive into flat records in MVR terms
// (millimetres, Z up); here they become a show document in scene terms (metres, Y up) that replaces
// the open plan.
import { Euler, InstancedBufferAttribute, InstancedMesh, type Material, Matrix4, Quaternion, Vector3 } from 'three';
import { gdtf, mvr } from '$lib/bridge';
import type { MvrImportObject, MvrImportProgress, MvrImportResult } from '$lib/bridge/commands/mvr';
import type { SceneManager } from '$lib/engine';
import type { ShowDocument } from './showDocument';
import type { GdtfFixtureEntry, ShowObjectRecord } from '$lib/model/showRecords';
import { mvrModelPath } from '$lib/model/assetPaths';
import { newMvrModelsFolder } from '$lib/model/imported/models';
import { sliceClock } from '$lib/model/pageSlices';
import { restoreServices } from '$lib/model/restoreServices';
import { restoreShowWithReport } from './showRestore';
import { gdtfSpecFileName, importedShowFields, MVR_GEOMETRY_KINDS } from './mvrRecords';

/** A progress message of the native stages, or "building" while the scene is rebuilt. */
export interface ImportProgress {
	stage: MvrImportProgress['stage'] | 'building';
	completed?: number;
	total?: number;
}

/** The last progress message of the running import; null when none runs. */
class ImportProgressStore {
	#current = $state.raw<ImportProgress | null>(null);
	get current(): ImportProgress | null {
		return this.#current;
	}
	set(progress: ImportProgress): void {
		this.#current = progress;
	}
	clear(): void {
		this.#current = null;
	}
}
export const mvrImportProgress = new ImportProgressStore();

const STAGE_LABELS: Record<string, string> = {
	preparing: 'Preparing import…',
	extracting: 'Extracting resources…',
	parsing: 'Parsing scene',
	building: 'Building geometry'
};

export function formatImportProgress(progress: ImportProgress | null | undefined): string {
	const label = (progress && STAGE_LABELS[progress.stage]) ?? 'Importing MVR…';
	if (progress && progress.total !== undefined && progress.total > 0 && progress.completed !== undefined) {
		return `${label} ${progress.completed} / ${progress.total}`;
	}
	return label;
}

export function importProgressPercent(progress: ImportProgress | null | undefined): number | null {
	if (!progress || progress.total === undefined || progress.total <= 0 || progress.completed === undefined) return null;
	return Math.min(100, Math.round((progress.completed / progress.total) * 100));
}

export const MVR_MODEL_FORMATS: Record<string, string> = {
	'3ds': '3ds',
	gltf: 'gltf',
	glb: 'glb',
	obj: 'obj',
	fbx: 'fbx',
	stl: 'stl',
	ply: 'ply',
	dae: 'dae'
};

// ---- matrices ----

/** u, v, w and the offset o of the text as the four columns; null with fewer than four groups. */
export function parseMvrMatrix(text: string | null | undefined): Matrix4 | null {
	if (typeof text !== 'string') return null;
	const groups = [...text.matchAll(/\{([^}]*)\}/g)].map((m) => m[1]!);
	if (groups.length < 4) return null;
	const identity = [
		[1, 0, 0],
		[0, 1, 0],
		[0, 0, 1],
		[0, 0, 0]
	];
	const columns = groups.slice(0, 4).map((group, c) => {
		const pieces = group.split(',');
		return [0, 1, 2].map((i) => {
			const piece = pieces[i];
			if (piece === undefined) return identity[c]![i]!;
			const t = piece.trim();
			return t === '' ? 0 : Number(t);
		});
	});
	const [u, v, w, o] = columns as [number[], number[], number[], number[]];
	return new Matrix4().set(
		u[0]!,
		v[0]!,
		w[0]!,
		o[0]!,
		u[1]!,
		v[1]!,
		w[1]!,
		o[1]!,
		u[2]!,
		v[2]!,
		w[2]!,
		o[2]!,
		0,
		0,
		0,
		1
	);
}

const RX_MINUS = new Matrix4().makeRotationX(-Math.PI / 2);
const RX_PLUS = new Matrix4().makeRotationX(Math.PI / 2);
// makeRotationX leaves 6e-17 where the exact rotation has 0; exact axes keep round trips exact.
for (const m of [RX_MINUS, RX_PLUS]) for (let i = 0; i < 16; i++) m.elements[i] = Math.round(m.elements[i]!);

/** MVR (millimetres, Z up) to scene (metres, Y up): Rx(−90°) · M · Rx(+90°), offset × 0.001. */
export function mvrToSceneMatrix(text: string | null | undefined): Matrix4 | null {
	const m = parseMvrMatrix(text);
	if (!m) return null;
	const s = new Matrix4().multiplyMatrices(RX_MINUS, m).multiply(RX_PLUS);
	s.elements[12] *= 0.001;
	s.elements[13] *= 0.001;
	s.elements[14] *= 0.001;
	return s;
}

/** Scene to MVR: the exact inverse of `mvrToSceneMatrix`, before rounding. */
export function sceneToMvrMatrix(s: Matrix4): Matrix4 {
	const m = new Matrix4().multiplyMatrices(RX_PLUS, s).multiply(RX_MINUS);
	m.elements[12] *= 1000;
	m.elements[13] *= 1000;
	m.elements[14] *= 1000;
	return m;
}

export interface SceneTransform {
	position: [number, number, number];
	rotation: [number, number, number];
	scale: [number, number, number];
}

export function mvrToSceneTransform(text: string | null | undefined): SceneTransform {
	return sceneTransformOf(mvrToSceneMatrix(text));
}

/** The position, XYZ angles and scale of a scene matrix; the identity's for none. */
function sceneTransformOf(s: Matrix4 | null): SceneTransform {
	if (!s) return { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] };
	const position = new Vector3();
	const quaternion = new Quaternion();
	const scale = new Vector3();
	s.decompose(position, quaternion, scale);
	const euler = new Euler().setFromQuaternion(quaternion, 'XYZ');
	return { position: position.toArray(), rotation: [euler.x, euler.y, euler.z], scale: scale.toArray() };
}

/** The shortest text of each number, unrounded. */
export function mvrMatrixToText(m: Matrix4): string {
	const e = m.elements;
	const g = (a: number, b: number, c: number) => `{${String(e[a])},${String(e[b])},${String(e[c])}}`;
	return g(0, 1, 2) + g(4, 5, 6) + g(8, 9, 10) + g(12, 13, 14);
}

export function composeMvrMatrices(outerText: string, innerText: string): string {
	const outer = parseMvrMatrix(outerText);
	const inner = parseMvrMatrix(innerText);
	if (!outer || !inner) return innerText;
	return mvrMatrixToText(outer.multiply(inner));
}

// ---- records ----

const blank = (text: string | null | undefined) => !text || text.trim() === '';

/**
 * Collapses groups that hold a single non-group object (besides empty scene objects) into it, inside
 * out: groups are taken children first, so a chain of groups nested thousands deep collapses in one
 * pass. In slices of well under a frame on the page, like every walk over an import's records.
 */
export async function collapseSingleChildGroups(records: readonly MvrImportObject[]): Promise<MvrImportObject[]> {
	const slice = sliceClock();
	const children = new Map<string, MvrImportObject[]>();
	for (const r of records) {
		await slice();
		if (r.parentId === null || r.parentId === undefined) continue;
		const siblings = children.get(r.parentId);
		if (siblings) siblings.push(r);
		else children.set(r.parentId, [r]);
	}
	const isGroup = (r: MvrImportObject) => r.type === 'MVRGroupObject';
	const isEmptyObject = (r: MvrImportObject) =>
		r.type === 'MVRSceneObject' && blank(r.geometryFile) && !children.has(r.id);

	// Groups children first, with an explicit stack: a file may nest deeper than the call stack reaches.
	const order: MvrImportObject[] = [];
	const visited = new Set<MvrImportObject>();
	for (const top of records) {
		if (!isGroup(top) || visited.has(top)) continue;
		visited.add(top);
		const stack: [MvrImportObject, number][] = [[top, 0]];
		while (stack.length > 0) {
			await slice();
			const frame = stack[stack.length - 1]!;
			const own = children.get(frame[0].id) ?? [];
			let next: MvrImportObject | undefined;
			while (frame[1] < own.length && !next) {
				const c = own[frame[1]++]!;
				if (isGroup(c) && !visited.has(c)) next = c;
			}
			if (next) {
				visited.add(next);
				stack.push([next, 0]);
			} else {
				order.push(frame[0]);
				stack.pop();
			}
		}
	}

	const removed = new Set<MvrImportObject>();
	// The object each collapsed group handed its place to, and each such object as rewritten so far.
	const standIn = new Map<MvrImportObject, MvrImportObject>();
	const rewritten = new Map<MvrImportObject, MvrImportObject>();
	for (const g of order) {
		await slice();
		const own = children.get(g.id) ?? [];
		const kept = own.filter((c) => !isEmptyObject(c));
		if (kept.length !== 1) continue;
		const only = kept[0]!;
		const original = isGroup(only) ? standIn.get(only) : only;
		if (!original || removed.has(original)) continue;
		const c = rewritten.get(original) ?? original;
		removed.add(g);
		for (const other of own) if (other !== only) removed.add(other);
		rewritten.set(original, {
			...c,
			parentId: g.parentId,
			matrix: composeMvrMatrices(g.matrix, c.matrix),
			name: blank(c.name) ? g.name : c.name
		});
		standIn.set(g, original);
	}
	if (removed.size === 0) return [...records];
	const out: MvrImportObject[] = [];
	for (const r of records) {
		await slice();
		if (!removed.has(r)) out.push(rewritten.get(r) ?? r);
	}
	return out;
}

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

/** The descriptor of one model file, extracted by its last path segment into the import's folder below "3d files". */
export function mvrModelDescriptor(fileName: string | null | undefined, modelsFolder: string | null | undefined) {
	if (!fileName || !modelsFolder) return undefined;
	const relativePath = mvrModelPath(modelsFolder, fileName);
	if (!relativePath) return undefined;
	const segment = relativePath.slice(relativePath.lastIndexOf('/') + 1);
	const dot = segment.lastIndexOf('.');
	const ext = dot < 0 ? '3ds' : segment.slice(dot + 1).toLowerCase();
	return { kind: 'import' as const, relativePath, format: MVR_MODEL_FORMATS[ext] ?? '3ds' };
}

function isIdentityTransform(t: SceneTransform): boolean {
	const near = (a: number, b: number) => Math.abs(a - b) <= 1e-6;
	return t.position.every((v) => near(v, 0)) && t.rotation.every((v) => near(v, 0)) && t.scale.every((v) => near(v, 1));
}

export function mvrGeometryToDescriptors(
	record: MvrImportObject,
	modelsFolder: string | null | undefined
): Record<string, unknown> | undefined {
	const parts = record.geometries ?? [];
	// A part a symbol stands for keeps its marks, so the export writes the symbol in its place.
	if (
		parts.length >= 2 ||
		(parts.length === 1 &&
			(parts[0]!.sourceSymbolUuid !== undefined || !isIdentityTransform(mvrToSceneTransform(parts[0]!.matrix))))
	) {
		const geometries: Record<string, unknown>[] = [];
		// Symbols repeat one model thousands of times: its descriptor is made once per file name.
		const descriptors = new Map<string, ReturnType<typeof mvrModelDescriptor>>();
		for (const part of parts) {
			const name = part.fileName ?? '';
			let descriptor = descriptors.get(name);
			if (!descriptors.has(name)) descriptors.set(name, (descriptor = mvrModelDescriptor(name, modelsFolder)));
			if (!descriptor) continue;
			// Each matrix text is read once, for both its parts and its sixteen numbers.
			const m = mvrToSceneMatrix(part.matrix);
			const entry: Record<string, unknown> = { ...descriptor, ...sceneTransformOf(m) };
			if (m) entry.matrix = [...m.elements];
			if (part.instanceKey) entry.instanceKey = part.instanceKey;
			if (part.sourceSymbolUuid) entry.sourceSymbolUuid = part.sourceSymbolUuid;
			if (part.sourceSymdefUuid) entry.sourceSymdefUuid = part.sourceSymdefUuid;
			geometries.push(entry);
		}
		return geometries.length > 0 ? { geometries } : undefined;
	}
	const geometry = mvrModelDescriptor(record.geometryFile, modelsFolder);
	return geometry ? { geometry } : undefined;
}

export function mvrRecordToShowObject(record: MvrImportObject, modelsFolder?: string | null): ShowObjectRecord {
	const t = mvrToSceneTransform(record.matrix);
	// Every kind that has model files keeps them, so the export writes them back.
	const userData: Record<string, unknown> = MVR_GEOMETRY_KINDS.has(record.type)
		? { ...(mvrGeometryToDescriptors(record, modelsFolder) ?? {}) }
		: {};
	if (!blank(record.geometrySourceName)) userData.geometrySourceName = record.geometrySourceName;
	if (record.type === 'MVRSupport' && typeof record.chainLength === 'number') userData.chainLength = record.chainLength;
	const out: ShowObjectRecord = {
		id: record.id,
		parentId: record.parentId ?? null,
		name: record.name,
		type: record.type,
		position: t.position,
		rotation: [...t.rotation, 'XYZ'],
		scale: t.scale,
		userData,
		castShadow: true
	};
	importedShowFields(record, out);
	return out;
}

/** "Maker@Name.gdtf" gives both names; a spec without an at sign gives its whole stem to both. */
function namesFromSpec(spec: string): { manufacturer: string; name: string } {
	const rest = spec.replace(/\.gdtf$/i, '');
	const pieces = rest.split('@');
	return { manufacturer: pieces[0] ?? '', name: pieces[1] ? pieces[1] : rest };
}

export async function buildMvrGdtfFixtureEntries(
	records: readonly MvrImportObject[],
	gdtfDir: string,
	specMap: ReadonlyMap<string, string>
): Promise<GdtfFixtureEntry[] | undefined> {
	const warned = new Set<string>();
	const entries: GdtfFixtureEntry[] = [];
	const slice = sliceClock();
	for (const r of records) {
		await slice();
		if (r.type !== 'MVRFixture') continue;
		const spec = (r.gdtfSpec ?? '').trim();
		if (!spec) continue;
		let filePath = specMap.get(spec);
		if (!filePath) {
			filePath = `${gdtfDir}/${gdtfSpecFileName(spec)}`;
			if (!warned.has(spec)) {
				warned.add(spec);
				console.warn(`[mvrImport] GDTFSpec did not resolve to an extracted file: "${spec}"`);
			}
		}
		entries.push({
			id: r.id,
			filePath,
			fixtureData: { ...namesFromSpec(spec), modes: [] },
			modeIndex: 0,
			mvrParentId: r.id,
			transform: { position: [0, 0, 0], rotation: [0, 0, 0, 'XYZ'], scale: [1, 1, 1] },
			attachment: { type: 'ground' }
		});
	}
	return entries.length > 0 ? entries : undefined;
}

/**
 * Real files write one UUID in upper case in one place and lower case in another: references to
 * classes, positions, focus points and parents are rewritten to the spelling of the object they name.
 */
export async function canonicalizeReferences(result: MvrImportResult): Promise<MvrImportResult> {
	const slice = sliceClock();
	const canonical = new Map<string, string>();
	for (const p of result.positions ?? []) canonical.set(p.uuid.toLowerCase(), p.uuid);
	for (const r of result.objects) {
		await slice();
		if (!canonical.has(r.id.toLowerCase())) canonical.set(r.id.toLowerCase(), r.id);
	}
	const fix = (ref: string | null | undefined) =>
		ref === null || ref === undefined ? ref : (canonical.get(ref.toLowerCase()) ?? ref);
	// The records are the answer's own, rewritten in place rather than copied.
	for (const r of result.objects) {
		await slice();
		r.parentId = fix(r.parentId) ?? null;
		if (r.classing !== undefined) r.classing = fix(r.classing)!;
		if (r.positionUuid !== undefined) r.positionUuid = fix(r.positionUuid)!;
		if (r.focusUuid !== undefined) r.focusUuid = fix(r.focusUuid)!;
	}
	return { ...result };
}

/** The show document of an import's records, built in slices of well under a frame on the page. */
export async function buildMvrShowDocument(
	result: MvrImportResult,
	showName: string,
	gdtfDir: string | null | undefined,
	modelsFolder: string | null | undefined,
	specMap: ReadonlyMap<string, string>
): Promise<Partial<ShowDocument> & { name: string; objects: ShowObjectRecord[] }> {
	const records = await collapseSingleChildGroups(result.objects);
	const seen = new Set<string>();
	const objects: ShowObjectRecord[] = [];
	const slice = sliceClock();
	for (const r of records) {
		await slice();
		if (seen.has(r.id)) continue;
		seen.add(r.id);
		objects.push(mvrRecordToShowObject(r, modelsFolder));
	}
	const now = new Date().toISOString();
	const doc: Partial<ShowDocument> & { name: string; objects: ShowObjectRecord[] } = {
		name: showName,
		version: '1.0',
		createdAt: now,
		modifiedAt: now,
		objects
	};
	const gdtfFixtures = gdtfDir ? await buildMvrGdtfFixtureEntries(records, gdtfDir, specMap) : undefined;
	if (gdtfFixtures) doc.gdtfFixtures = gdtfFixtures;
	if (result.positions && result.positions.length > 0) doc.positions = result.positions;
	if ((result.auxElements?.length ?? 0) > 0 || (result.userData?.length ?? 0) > 0)
		doc.mvrScene = { auxElements: result.auxElements ?? [], userData: result.userData ?? [] };
	return doc;
}

/**
 * Compiles the program that draws the placeholder cones, while the native side reads the file. The
 * rig's first draw after the import draws them as one instanced batch (white base, colour per
 * instance); left to that draw, the compile would make it one long frame. With parallel compiling the
 * page keeps drawing meanwhile; a failure only leaves the compile to the first draw.
 */
async function warmUpPlaceholderDraw(sm: SceneManager): Promise<void> {
	try {
		const cone = restoreServices().createMissingModelPlaceholder() as Partial<InstancedMesh>;
		if (!cone.geometry || !cone.material || Array.isArray(cone.material)) return;
		const material = (cone.material as Material).clone() as Material & {
			color?: { setRGB(r: number, g: number, b: number): void };
		};
		material.color?.setRGB(1, 1, 1);
		const stand = new InstancedMesh(cone.geometry, material, 1);
		stand.instanceColor = new InstancedBufferAttribute(new Float32Array(3), 3);
		await sm.viewport.renderer.compileAsync(stand, sm.cameraManager.getActiveCamera(), sm);
		stand.dispose();
	} catch (error) {
		console.warn('[mvrImport] placeholder warm-up failed:', error);
	}
}

/**
 * Imports the file into the open plan, replacing it; the result of the native import is handed back
 * with the number of fixtures drawn with placeholder geometry only (the caller reports it, once).
 */
export async function importMvr(
	filePath: string,
	sceneManager: SceneManager,
	gdtfDir: string,
	showName = 'Imported Show',
	mvrDir?: string,
	modelsDir?: string
): Promise<MvrImportResult & { placeholderCount?: number }> {
	try {
		void warmUpPlaceholderDraw(sceneManager);
		// The models go into a folder of this import's own, where no other show's models of a name land.
		const modelsFolder = modelsDir ? await newMvrModelsFolder(modelsDir, filePath) : undefined;
		const raw = await mvr.importMvr(filePath, {
			gdtfOutputDir: gdtfDir || undefined,
			mvrOutputDir: mvrDir || undefined,
			modelsOutputDir: modelsFolder && `${modelsDir}/${modelsFolder}`,
			onProgress: (p) => mvrImportProgress.set(p)
		});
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
		// While the overlay still covers the canvas: the plan's first frame then has nothing to compile.
		await sceneManager.viewport.warmUp(sliceClock());
		return { ...summary, placeholderCount: report.placeholderCount };
	} finally {
		mvrImportProgress.clear();
	}
}
