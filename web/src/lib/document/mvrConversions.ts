// An MVR import's records in scene terms: references in one spelling, single-child groups collapsed,
// each record a show object with its model descriptors, and the fixtures' GDTF entries; together, the
// show document that replaces the open plan. Every walk over the records runs in slices of well under
// a frame, so the page keeps drawing.
import type { KeptElement, MvrImportObject, MvrImportResult } from '$lib/bridge/commands/mvr';
import type { ShowDocument } from './showDocument';
import type { GdtfFixtureEntry, ShowObjectRecord } from '$lib/model/showRecords';
import { mvrModelPath } from '$lib/model/assetPaths';
import { sliceClock } from '$lib/model/pageSlices';
import { GENERATED_NAME_KEY, gdtfSpecFileName, importedShowFields, MVR_GEOMETRY_KINDS } from './mvrRecords';
import {
	composeMvrMatrices,
	mvrToSceneMatrix,
	mvrToSceneTransform,
	sceneTransformOf,
	type SceneTransform
} from './mvrMatrices';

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

const blank = (text: string | null | undefined) => !text || text.trim() === '';

/** The ids other records point at (focus, multipatch, and any id an element the plan keeps names, such as a connection's target), lower-cased. */
async function referencedIds(records: readonly MvrImportObject[]): Promise<Set<string>> {
	const slice = sliceClock();
	const ids = new Set<string>();
	const stack: KeptElement[] = [];
	for (const r of records) {
		await slice();
		if (r.focusUuid) ids.add(r.focusUuid.toLowerCase());
		if (r.multipatch) ids.add(r.multipatch.toLowerCase());
		if (r.keptElements) stack.push(...r.keptElements);
		while (stack.length > 0) {
			const e = stack.pop()!;
			for (const a of e.attributes) ids.add(a.value.toLowerCase());
			stack.push(...e.children);
		}
	}
	return ids;
}

/**
 * Dissolves groups that hold a single non-group object (besides scene objects without a model): the
 * group goes, and everything it held moves up to its parent with the group's matrix composed into its
 * own, so no object and none of its connections is lost. A group that carries something of its own (a
 * class, kept elements) or that another record points at stays. Groups are taken children first, so
 * a chain of groups nested thousands deep dissolves in one pass. In slices of well under a frame on
 * the page, like every walk over an import's records.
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
	const referenced = await referencedIds(records);
	const carriesNothing = (g: MvrImportObject) =>
		blank(g.classing) && (g.keptElements?.length ?? 0) === 0 && !referenced.has(g.id.toLowerCase());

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
	// What each group holds once the groups inside it dissolved, and each moved record as rewritten so far.
	const held = new Map<MvrImportObject, MvrImportObject[]>();
	const rewritten = new Map<MvrImportObject, MvrImportObject>();
	const current = (r: MvrImportObject) => rewritten.get(r) ?? r;
	for (const g of order) {
		await slice();
		const own: MvrImportObject[] = [];
		for (const c of children.get(g.id) ?? []) {
			if (removed.has(c)) own.push(...(held.get(c) ?? []));
			else own.push(c);
		}
		held.set(g, own);
		const kept = own.filter((c) => !isEmptyObject(c));
		if (kept.length !== 1 || isGroup(kept[0]!) || !carriesNothing(g)) continue;
		const only = kept[0]!;
		removed.add(g);
		for (const c of own) {
			const r = current(c);
			rewritten.set(c, {
				...r,
				parentId: g.parentId,
				matrix: composeMvrMatrices(g.matrix, r.matrix),
				name: c === only && blank(r.name) ? g.name : r.name
			});
		}
	}
	if (removed.size === 0) return [...records];
	const out: MvrImportObject[] = [];
	for (const r of records) {
		await slice();
		if (!removed.has(r)) out.push(current(r));
	}
	return out;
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
	if (parts.length >= 2 || (parts.length === 1 && !isIdentityTransform(mvrToSceneTransform(parts[0]!.matrix)))) {
		const geometries: Record<string, unknown>[] = [];
		// A file may be named by many parts: its descriptor is made once per file name.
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
	// What each spec gives, worked out once: thousands of fixtures share a handful of types, and their
	// entries share its fixture data, placement and attachment (only read, and saved as written).
	const bySpec = new Map<string, { filePath: string; fixtureData: GdtfFixtureEntry['fixtureData'] }>();
	const transform: GdtfFixtureEntry['transform'] = {
		position: [0, 0, 0],
		rotation: [0, 0, 0, 'XYZ'],
		scale: [1, 1, 1]
	};
	const attachment: GdtfFixtureEntry['attachment'] = { type: 'ground' };
	const entries: GdtfFixtureEntry[] = [];
	const slice = sliceClock();
	for (const r of records) {
		await slice();
		if (r.type !== 'MVRFixture') continue;
		const spec = (r.gdtfSpec ?? '').trim();
		if (!spec) continue;
		let known = bySpec.get(spec);
		if (!known) {
			let filePath = specMap.get(spec);
			if (!filePath) {
				filePath = `${gdtfDir}/${gdtfSpecFileName(spec)}`;
				console.warn(`[mvrImport] GDTFSpec did not resolve to an extracted file: "${spec}"`);
			}
			bySpec.set(spec, (known = { filePath, fixtureData: { ...namesFromSpec(spec), modes: [] } }));
		}
		entries.push({
			id: r.id,
			filePath: known.filePath,
			fixtureData: known.fixtureData,
			modeIndex: 0,
			mvrParentId: r.id,
			transform,
			attachment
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

/**
 * Names for the records the file left unnamed, in the form of a plan object's default name
 * ("Layer_<n>" for a layer, "Object_<n>" for any other kind) with the record's place among the file's
 * layers or other objects in place of the time, so two imports of one file name them alike and no two
 * of them match. A name the file gives another object is not taken again ("Object_7_2").
 */
async function generatedNames(
	inFile: readonly MvrImportObject[],
	records: readonly MvrImportObject[]
): Promise<Map<MvrImportObject, string>> {
	const slice = sliceClock();
	const word = (r: MvrImportObject) => (r.type === 'MVRLayer' ? 'Layer' : 'Object');
	// The place in the file: in the answer's order, before groups were dissolved, counted by word.
	const place = new Map<string, number>();
	const counts = { Layer: 0, Object: 0 };
	for (const r of inFile) {
		await slice();
		const n = ++counts[word(r)];
		if (!place.has(r.id)) place.set(r.id, n);
	}
	const taken = new Set<string>();
	for (const r of records) {
		await slice();
		if (!blank(r.name)) taken.add(r.name.trim());
	}
	const names = new Map<MvrImportObject, string>();
	for (const r of records) {
		await slice();
		if (!blank(r.name)) continue;
		const base = `${word(r)}_${place.get(r.id) ?? 0}`;
		let name = base;
		for (let n = 2; taken.has(name); n++) name = `${base}_${n}`;
		taken.add(name);
		names.set(r, name);
	}
	return names;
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
	const names = await generatedNames(result.objects, records);
	for (const r of records) {
		await slice();
		if (seen.has(r.id)) continue;
		seen.add(r.id);
		const object = mvrRecordToShowObject(r, modelsFolder);
		const name = names.get(r);
		if (name !== undefined) {
			object.name = name;
			object.userData[GENERATED_NAME_KEY] = name;
		}
		objects.push(object);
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
		doc.mvrScene = {
			auxElements: result.auxElements ?? [],
			userData: result.userData ?? [],
			...(modelsFolder ? { modelsFolder } : {})
		};
	return doc;
}
