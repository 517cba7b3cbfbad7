// MVR export on the page: the plan becomes one record tree per layer in MVR units and axes, with the
// files the archive must carry; the native command writes the XML and the archive.
import { Matrix4, type Object3D } from 'three';
import { dialog, gdtf, mvr } from '$lib/bridge';
import { asciiFileStem } from '$lib/common/fileNames';
import type { EmbedEntry, GeometryPart, MvrData, MvrExportResult, ShowData } from '$lib/bridge/commands/mvr';
import type { SceneManager } from '$lib/engine';
import { newUuid } from '$lib/model/ids';
import { PLAN_OBJECT_TYPES } from './showDocument';
import { sceneToMvrMatrix } from './mvrMatrices';
import { exportedFields, exportedName, gdtfSpecFileName, MVR_GEOMETRY_KINDS } from './mvrRecords';
import { containedModelPath } from '$lib/model/assetPaths';
import { mvrSceneExtras, symdefModelFiles, type MvrSceneExtras } from '$lib/model/mvrKept';
import { addressNotice, isUniverse } from '$lib/model/universes';
import { refusedAddressesOf } from './showNumbers';

/** The plan's object kinds MVR writes in its scene; classes and positions go in its AUX data. */
export const MVR_EXPORT_TYPES = new Set<string>(
	PLAN_OBJECT_TYPES.filter((type) => type !== 'MVRClass' && type !== 'MVRPosition')
);

/** The layer that takes plan objects hanging outside every layer, so none is lost on export. */
export const DEFAULT_EXPORT_LAYER = 'Default Layer';

/** "my_show_2.mvr" from "My Show #2"; "show.mvr" without a name, or with none of its letters left. */
export function mvrFileName(showName: string | undefined): string {
	return `${asciiFileStem(showName)}.mvr`;
}

function numberText(value: number): string {
	const rounded = Math.round(value * 1e6) / 1e6;
	if (rounded === 0 || Object.is(rounded, -0)) return '0';
	return String(rounded);
}

/** A scene matrix as MVR text: Z up, millimetres, six decimals at most. */
export function formatMvrMatrix(s: Matrix4): string {
	const e = sceneToMvrMatrix(s).elements;
	const g = (a: number, b: number, c: number) => `{${numberText(e[a]!)},${numberText(e[b]!)},${numberText(e[c]!)}}`;
	return g(0, 1, 2) + g(4, 5, 6) + g(8, 9, 10) + g(12, 13, 14);
}

function matrixFrom(list: unknown): Matrix4 | null {
	if (!Array.isArray(list) || list.length !== 16 || !list.every((v) => typeof v === 'number' && Number.isFinite(v)))
		return null;
	return new Matrix4().fromArray(list as number[]);
}

const IDENTITY = new Matrix4();

export interface ExportHelpers {
	isHelper(object: Object3D): boolean;
}

interface ExportContext {
	helpers: ExportHelpers;
	assets: Map<string, string>;
	files3dDir: string;
	parentOf: (o: Object3D) => Object3D | null;
	childrenOf: (o: Object3D) => readonly Object3D[];
	/** The addresses the export could not write, as its notice names them. */
	unwritten: string[];
	/** Files the scene names that the page found nowhere to pack from. */
	missing: string[];
}

const isWhole = (n: unknown, min: number, max: number) =>
	typeof n === 'number' && Number.isInteger(n) && n >= min && n <= max;

/**
 * The addresses MVR can carry: universe 1 to 63999, channel 1 to 512, a break of 0 or more. Any other is
 * left out of the record and named (with what the show file held that the restore refused), so a stored
 * address never fails the whole export.
 */
function keepWritableAddresses(object: Object3D, record: MvrData, unwritten: string[]): void {
	const named = (a: { universe?: unknown; address?: unknown }) =>
		`${addressNotice(a.universe, a.address)} (${object.name || object.type})`;
	for (const a of refusedAddressesOf(object))
		unwritten.push(named(a !== null && typeof a === 'object' ? (a as { universe?: unknown }) : {}));
	if (!record.addresses) return;
	const writable = record.addresses.filter((a) => {
		const ok = isUniverse(a.universe) && isWhole(a.address, 1, 512) && isWhole(a.breakId ?? 0, 0, 0xffffffff);
		if (!ok) unwritten.push(named(a));
		return ok;
	});
	if (writable.length < record.addresses.length) record.addresses = writable;
}

/** The object's pose relative to its true parent, with its own frame correction, in MVR form. */
export function mvrExportMatrix(
	object: Object3D,
	parentInverseCorrection: Matrix4 | undefined,
	parentOf: (o: Object3D) => Object3D | null = (o) => o.parent
): string {
	let local: Matrix4;
	const trueParent = parentOf(object);
	if (trueParent && trueParent !== object.parent) {
		object.updateWorldMatrix(true, false);
		trueParent.updateWorldMatrix(true, false);
		local = new Matrix4().copy(trueParent.matrixWorld).invert().multiply(object.matrixWorld);
	} else {
		local = new Matrix4().compose(object.position, object.quaternion, object.scale);
	}
	const correction = matrixFrom((object as { frameCorrection?: unknown }).frameCorrection);
	if (correction) local.multiply(correction);
	if (parentInverseCorrection) local.premultiply(parentInverseCorrection);
	return formatMvrMatrix(local);
}

// What each asset map's model names are: its names in lower case, so one is found in one step
// whatever its letter case, and the one folder whose glTF texts go to the archive's root.
const archiveNames = new WeakMap<Map<string, string>, { taken: Map<string, string>; gltfFolder?: string }>();

/**
 * The archive name of a model file (`inside`: its path inside "3d files"): its last path segment, since
 * MVR keeps every file at the archive's root while an import keeps its models in a folder of its own. A
 * name another file took already, in any letter case, gets a number ("stage_2.glb"); the same file
 * keeps its one name. A glTF text brings the files it names beside it under those names, which glTF
 * texts of two folders may share, so only the first folder's glTF texts go to the root and any other
 * keeps its path.
 */
function modelArchiveName(assets: Map<string, string>, inside: string, sourcePath: string): string {
	let names = archiveNames.get(assets);
	if (!names) {
		names = { taken: new Map([...assets].map(([name, source]) => [name.toLowerCase(), source])) };
		archiveNames.set(assets, names);
	}
	const { taken } = names;
	const slash = inside.lastIndexOf('/');
	if (/\.gltf$/i.test(inside)) {
		const folder = inside.slice(0, Math.max(slash, 0));
		names.gltfFolder ??= folder;
		if (folder !== names.gltfFolder) {
			assets.set(inside, sourcePath);
			taken.set(inside.toLowerCase(), sourcePath);
			return inside;
		}
	}
	const segment = inside.slice(slash + 1);
	const dot = segment.lastIndexOf('.');
	const [stem, ext] = dot > 0 ? [segment.slice(0, dot), segment.slice(dot)] : [segment, ''];
	for (let n = 1; ; n++) {
		const name = n === 1 ? segment : `${stem}_${n}${ext}`;
		const holder = taken.get(name.toLowerCase()) ?? assets.get(name);
		if (holder === undefined) {
			assets.set(name, sourcePath);
			taken.set(name.toLowerCase(), sourcePath);
			return name;
		}
		if (holder === sourcePath) return name;
	}
}

/**
 * The model files of an object; with `withoutSymbols`, parts an imported symbol stands for are left out
 * (the symbol is written in their place).
 */
export function exportGeometryParts(
	object: Object3D,
	assets: Map<string, string>,
	files3dDir: string,
	withoutSymbols = false
): GeometryPart[] {
	const u = object.userData as { geometries?: unknown; geometry?: unknown };
	const sources: Record<string, unknown>[] =
		Array.isArray(u.geometries) && u.geometries.length > 0
			? (u.geometries as Record<string, unknown>[])
			: u.geometry && typeof u.geometry === 'object'
				? [{ ...(u.geometry as Record<string, unknown>), matrix: undefined }]
				: [];
	const parts: GeometryPart[] = [];
	for (const source of sources) {
		// A show file is outside input: a path leading out of "3d files" is never read into the archive.
		const inside = containedModelPath(source.relativePath);
		if (source.kind !== 'import' || inside === null) continue;
		if (withoutSymbols && typeof source.sourceSymbolUuid === 'string') continue;
		const part: GeometryPart = { fileName: modelArchiveName(assets, inside, `${files3dDir}/${inside}`) };
		const m = matrixFrom(source.matrix);
		if (m && !m.equals(IDENTITY)) part.matrix = formatMvrMatrix(m);
		parts.push(part);
	}
	return parts;
}

/**
 * The archive name of a fixture type: its spec, with ".gdtf" added when the spec has none, since MVR
 * readers look a bare spec up with the extension.
 */
export function gdtfArchiveName(spec: string): string {
	return /\.gdtf$/i.test(spec) ? spec : `${spec}.gdtf`;
}

/** The last path segment of a model path, in lower case: how a symbol definition's file is matched. */
const lastSegment = (path: string) => (path.split(/[/\\]/).pop() ?? '').toLowerCase();

/**
 * The files the scene's symbol definitions name go into the archive under the names the kept
 * definitions give them, taken before any other model takes a name. Each is found where the import put
 * it: beside the parts an older show file expanded its symbols into, else in the import's own folder,
 * else beside any model of that file name; a file found nowhere is named as missing.
 */
function reserveSymdefFiles(sm: SceneManager, extras: MvrSceneExtras | undefined, ctx: ExportContext): void {
	const files = symdefModelFiles(extras);
	if (files.length === 0) return;
	const placed = new Map<string, string>();
	const any = new Map<string, string>();
	sm.traverse((node) => {
		if (!MVR_GEOMETRY_KINDS.has(node.type)) return;
		const u = node.userData as { geometries?: unknown; geometry?: unknown };
		const list = Array.isArray(u.geometries) ? (u.geometries as Record<string, unknown>[]) : [];
		if (u.geometry && typeof u.geometry === 'object') list.push(u.geometry as Record<string, unknown>);
		for (const d of list) {
			const inside = d?.kind === 'import' ? containedModelPath(d.relativePath) : null;
			if (inside === null) continue;
			const key = lastSegment(inside);
			if (typeof d.sourceSymdefUuid === 'string' && !placed.has(key)) placed.set(key, inside);
			if (!any.has(key)) any.set(key, inside);
		}
	});
	for (const file of files) {
		const key = lastSegment(file);
		const inFolder = extras?.modelsFolder
			? containedModelPath(`${extras.modelsFolder}/${file.split(/[/\\]/).pop()}`)
			: null;
		const inside = placed.get(key) ?? inFolder ?? any.get(key) ?? null;
		if (inside === null) ctx.missing.push(file);
		else if (!ctx.assets.has(file)) ctx.assets.set(file, `${ctx.files3dDir}/${inside}`);
	}
}

function isPlaceholderSpec(spec: string | undefined): boolean {
	return !spec || spec.startsWith('undefined@') || spec.endsWith('undefined.gdtf') || spec.startsWith('@');
}

function buildMvrDataRecord(object: Object3D, ctx: ExportContext, parentInverseCorrection?: Matrix4): MvrData | null {
	if (ctx.helpers.isHelper(object) || object.userData.isGDTFFixture === true || !MVR_EXPORT_TYPES.has(object.type))
		return null;
	const o = object as Object3D & Record<string, unknown>;
	const record: MvrData = {
		type: object.type,
		uuid: object.uuid,
		name: exportedName(object),
		matrix: mvrExportMatrix(object, parentInverseCorrection, ctx.parentOf),
		children: []
	};
	if (object.type === 'MVRLayer' && typeof object.userData.layerColor === 'string')
		record.layerColor = object.userData.layerColor;
	if (object.type === 'MVRTruss' && typeof o.length === 'number') record.length = o.length;
	exportedFields(object, record);
	keepWritableAddresses(object, record, ctx.unwritten);
	if (object.type === 'MVRFixture') {
		const model = object.children.find((c) => c.userData.isGDTFFixture === true);
		const modelPath = typeof model?.userData.gdtfFilePath === 'string' ? model.userData.gdtfFilePath : undefined;
		let spec = typeof o.gdtfSpec === 'string' ? o.gdtfSpec : undefined;
		if (isPlaceholderSpec(spec) && modelPath) spec = modelPath.split(/[/\\]/).pop();
		// The spec names a file inside the GDTF folder and inside the archive's root, never beyond.
		if (spec) spec = gdtfSpecFileName(spec) || undefined;
		record.gdtfSpec = spec ?? null;
		if (spec && modelPath) ctx.assets.set(gdtfArchiveName(spec), modelPath);
	}
	if (MVR_GEOMETRY_KINDS.has(object.type)) {
		const parts = exportGeometryParts(object, ctx.assets, ctx.files3dDir, (record.symbols?.length ?? 0) > 0);
		if (parts.length > 0) {
			record.geometryFile = parts[0]!.fileName;
			record.geometries = parts;
		}
	}
	const own = matrixFrom((object as { frameCorrection?: unknown }).frameCorrection);
	const inverse = own ? own.clone().invert() : undefined;
	for (const child of ctx.childrenOf(object)) {
		const r = buildMvrDataRecord(child, ctx, inverse);
		if (r) record.children!.push(r);
	}
	return record;
}

export interface BuiltExport {
	show: ShowData & { classes: { uuid: string; name: string }[] };
	filesToEmbed: EmbedEntry[];
	/** Specs of fixtures without a loaded model, embedded from "<gdtfDir>/<spec>.gdtf" unless resolved to a file. */
	unresolvedSpecs: string[];
	/** Addresses left out as MVR cannot hold them: "U<universe>.<channel> (<object name>)". */
	unwrittenAddresses: string[];
	/** Files the scene names that are nowhere to be found, before the native side looks for the rest. */
	missingFiles: string[];
}

/** The export input of the whole plan: layers in scene order, then a default layer for stray objects. */
export function buildMvrExport(
	sm: SceneManager,
	showName: string,
	options: { gdtfDir?: string; files3dDir?: string } = {}
): BuiltExport {
	const ctx: ExportContext = {
		helpers: sm.helpers,
		assets: new Map(),
		files3dDir: options.files3dDir ?? '',
		parentOf: (o) => sm.transform.getTrueParent(o),
		childrenOf: (o) => sm.transform.getDisplayChildren(o),
		unwritten: [],
		missing: []
	};
	const extras = mvrSceneExtras(sm);
	reserveSymdefFiles(sm, extras, ctx);
	const objects: MvrData[] = [];
	const strays: MvrData[] = [];
	for (const child of ctx.childrenOf(sm)) {
		const record = buildMvrDataRecord(child, ctx);
		if (!record) continue;
		if (record.type === 'MVRLayer') objects.push(record);
		else strays.push(record);
	}
	if (strays.length > 0) {
		const taken = new Set(objects.map((l) => l.name));
		let name = DEFAULT_EXPORT_LAYER;
		for (let n = 2; taken.has(name); n++) name = `${DEFAULT_EXPORT_LAYER} ${n}`;
		objects.push({ type: 'MVRLayer', uuid: newUuid(), name, matrix: formatMvrMatrix(IDENTITY), children: strays });
	}
	const walk = (visit: (r: MvrData) => void) => {
		const go = (r: MvrData) => {
			visit(r);
			for (const c of r.children ?? []) go(c);
		};
		objects.forEach(go);
	};
	const unresolvedSpecs: string[] = [];
	if (options.gdtfDir) {
		walk((r) => {
			if (r.type !== 'MVRFixture' || !r.gdtfSpec) return;
			const name = gdtfArchiveName(r.gdtfSpec);
			if (ctx.assets.has(name)) return;
			ctx.assets.set(name, `${options.gdtfDir}/${name}`);
			unresolvedSpecs.push(r.gdtfSpec);
		});
	}
	// The plan's positions as they are defined, unnamed ones included; a reference to a position the plan
	// does not define stays a reference and invents none.
	const positions = sm.positionManager.getPositions().map((p) => ({ uuid: p.uuid, name: p.name }));
	const classes = sm.classManager.getClasses().map((c) => ({ uuid: c.uuid, name: exportedName(c) }));
	const show: BuiltExport['show'] = { name: showName, objects, positions, classes };
	if (extras) {
		show.auxElements = extras.auxElements;
		show.userData = extras.userData;
	}
	return {
		show,
		filesToEmbed: [...ctx.assets].map(([archiveName, sourcePath]) => ({ archiveName, sourcePath })),
		unresolvedSpecs,
		unwrittenAddresses: ctx.unwritten,
		missingFiles: ctx.missing
	};
}

/** The native answer, with the addresses the page left out. */
export type MvrExportOutcome = MvrExportResult & { unwrittenAddresses: string[] };

/** Asks for the target file and writes it; null when the dialog was cancelled. */
export async function exportMvr(
	sm: SceneManager,
	showEntry: { name: string },
	options: { gdtfDir?: string; mvrDir?: string; files3dDir?: string } = {}
): Promise<MvrExportOutcome | null> {
	const fileName = mvrFileName(showEntry.name);
	const defaultPath = options.mvrDir ? `${options.mvrDir}/${fileName}` : fileName;
	const chosen = await dialog.save({ defaultPath, filters: [{ name: 'MVR Files', extensions: ['mvr'] }] });
	if (!chosen) return null;
	const { show, filesToEmbed, unresolvedSpecs, unwrittenAddresses, missingFiles } = buildMvrExport(
		sm,
		showEntry.name,
		options
	);
	// A spec written without ".gdtf" (or in another letter case) still finds its file in the GDTF folder.
	if (options.gdtfDir && unresolvedSpecs.length > 0) {
		let found: Record<string, string> = {};
		try {
			found = await gdtf.resolveGdtfSpecs(options.gdtfDir, unresolvedSpecs);
		} catch (error) {
			console.warn('[export_mvr] GDTF spec resolution failed; using literal paths:', error);
		}
		const byName = new Map(filesToEmbed.map((e) => [e.archiveName, e]));
		for (const spec of unresolvedSpecs) {
			const entry = byName.get(gdtfArchiveName(spec));
			if (entry && found[spec]) entry.sourcePath = found[spec]!;
		}
	}
	console.info(`[export_mvr] packaging ${filesToEmbed.length} asset(s):`);
	for (const e of filesToEmbed) console.info(`  - ${e.archiveName}  ←  ${e.sourcePath}`);
	const result = await mvr.exportMvr(show, chosen, filesToEmbed);
	if (result.success && missingFiles.length > 0) result.missingGdtf = [...missingFiles, ...(result.missingGdtf ?? [])];
	return { ...result, unwrittenAddresses };
}
