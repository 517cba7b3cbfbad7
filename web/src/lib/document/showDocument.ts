// The show document: the record a show file holds, and `serializeShow`, which builds it from the live
// plan in one synchronous pass without changing anything. The plan tree becomes a flat list of records
// with parent links, parents first, seen through the transform tool's true parents so a held
// multi-selection is written as if nothing were selected.
import { Matrix4, Object3D, Quaternion, Vector3, Euler, type EulerOrder } from 'three';
import type {
	CameraPreset,
	LabelConfig,
	Point3,
	Projection,
	SavedView,
	SceneManager,
	ShowSettingsRecord,
	UIStateRecord
} from '$lib/engine';
import { currentTechnicalFile, type TechnicalFile } from '$lib/model/technicalFileStore';
import { newUuid } from '$lib/model/ids';
import type { ShowIndexEntry } from '$lib/model/showsIndex';
import type { TableSetup } from '$lib/model/tableSetups';
import { mvrSceneExtras, type MvrSceneExtras } from '$lib/model/mvrKept';
import type { GdtfFixtureEntry, ShowObjectRecord } from '$lib/model/showRecords';

export const SHOW_FORMAT_VERSION = '1.0';

export const PLAN_OBJECT_TYPES = [
	'MVRLayer',
	'MVRClass',
	'MVRPosition',
	'MVRGroupObject',
	'MVRFocusPoint',
	'MVRFixture',
	'MVRTruss',
	'MVRSceneObject',
	'MVRSupport',
	'MVRVideoScreen',
	'MVRProjector'
] as const;

export const PERSISTED_OBJECT_PROPERTIES = [
	'classing',
	'castShadow',
	'mvrType',
	'addresses',
	'fixtureIDNumeric',
	'fixtureID',
	'unitNumber',
	'gdtfSpec',
	'gdtfMode',
	'shortName',
	'focus',
	'color',
	'multipatch',
	'dmxInvertPan',
	'dmxInvertTilt',
	'function',
	'customId',
	'customIdType',
	'childPosition',
	'mvrPosition',
	'length',
	'chainLength',
	'sources',
	'materialColor',
	'rigging',
	'fixturePhysical'
] as const;

const PLAN_TYPES: ReadonlySet<string> = new Set(PLAN_OBJECT_TYPES);

export interface ShowCameraRecord {
	position: Point3;
	target: Point3;
	zoom: number;
	projection: Projection;
}

export interface LegacyGroupRecord {
	uuid?: string;
	name?: string;
	memberUuids?: string[];
}

export interface ShowDocument {
	name: string;
	version: string;
	createdAt?: string;
	modifiedAt: string;
	objects: ShowObjectRecord[];
	gdtfFixtures?: GdtfFixtureEntry[];
	lastViewState: SavedView;
	activeLayerUuid?: string;
	camera: ShowCameraRecord;
	settings: ShowSettingsRecord & { activeLayerId?: string };
	uiState: UIStateRecord;
	cameraPresets?: CameraPreset[];
	tableSetups?: TableSetup[];
	labelConfig: LabelConfig;
	views?: SavedView[];
	activeViewId?: string;
	positions?: { uuid: string; name: string }[];
	technicalFile?: TechnicalFile;
	/** What an imported MVR file's scene held that the plan does not model, for the export. */
	mvrScene?: MvrSceneExtras;
	/** Older files only: read by restore, never written. */
	groups?: LegacyGroupRecord[];
}

/**
 * What restore makes of a record of a kind it does not know: a plain node that keeps the record's
 * kind and its other keys, so a save writes the record back and the objects below it survive.
 */
export class UnknownRecordObject extends Object3D {
	constructor(
		readonly recordType: string,
		/** Keys of the record outside the known ones, in their order. */
		readonly extraKeys: Record<string, unknown> = {},
		/** The persisted properties the record held: only these are written back. */
		readonly persistedKeys: readonly string[] = []
	) {
		super();
	}
}

export type ParentOf = (o: Object3D) => Object3D | null;
export type ChildrenOf = (o: Object3D) => readonly Object3D[];

export function copyPersisted(value: unknown): unknown {
	if (Array.isArray(value)) {
		return value.map((e) => (e !== null && typeof e === 'object' && !Array.isArray(e) ? { ...e } : e));
	}
	return value;
}

const _m = new Matrix4();
const _p = new Vector3();
const _q = new Quaternion();
const _s = new Vector3();
const _e = new Euler();

/** Position, rotation and scale relative to `parent`: the object's own when it is its real parent. */
export function localTransform(
	object: Object3D,
	parent: Object3D | null
): Pick<ShowObjectRecord, 'position' | 'rotation' | 'scale'> {
	if (parent && object.parent !== parent) {
		parent.updateWorldMatrix(true, false);
		object.updateWorldMatrix(true, false);
		_m.copy(parent.matrixWorld).invert().multiply(object.matrixWorld);
		_m.decompose(_p, _q, _s);
		_e.setFromQuaternion(_q, object.rotation.order as EulerOrder);
		return {
			position: [_p.x, _p.y, _p.z],
			rotation: [_e.x, _e.y, _e.z, _e.order],
			scale: [_s.x, _s.y, _s.z]
		};
	}
	const r = object.rotation;
	return {
		position: [object.position.x, object.position.y, object.position.z],
		rotation: [r.x, r.y, r.z, r.order],
		scale: [object.scale.x, object.scale.y, object.scale.z]
	};
}

function objectRecord(object: Object3D, parentId: string | null, parent: Object3D | null): ShowObjectRecord {
	const unknown = object instanceof UnknownRecordObject ? object : null;
	const record: ShowObjectRecord = {
		id: object.uuid,
		parentId,
		name: object.name,
		type: unknown ? unknown.recordType : object.type,
		...localTransform(object, parent),
		// Hidden objects alone carry `visible`, and it stands before `userData` in the file.
		...(object.visible ? {} : { visible: false }),
		userData: { ...object.userData }
	};
	const fields = object as unknown as Record<string, unknown>;
	for (const key of PERSISTED_OBJECT_PROPERTIES) {
		// An unknown kind writes back only what its record held.
		if (unknown && !unknown.persistedKeys.includes(key)) continue;
		const value = fields[key];
		if (value !== undefined) record[key] = copyPersisted(value);
	}
	if (unknown) for (const [key, value] of Object.entries(unknown.extraKeys)) if (!(key in record)) record[key] = value;
	return record;
}

/** The plan objects, parents before children, through display children and true parents. */
export function collectObjectRecords(scene: Object3D, childrenOf: ChildrenOf, parentOf: ParentOf): ShowObjectRecord[] {
	const out: ShowObjectRecord[] = [];
	const visit = (node: Object3D, parentId: string | null) => {
		if (node.userData.isGDTFFixture === true) return;
		if (!PLAN_TYPES.has(node.type) && !(node instanceof UnknownRecordObject)) return;
		const parent = parentOf(node);
		out.push(objectRecord(node, parentId, parent));
		for (const child of childrenOf(node)) visit(child, node.uuid);
	};
	for (const child of childrenOf(scene)) visit(child, null);
	return out;
}

function gdtfEntry(instance: Object3D): GdtfFixtureEntry {
	const u = instance.userData;
	const entry: Partial<GdtfFixtureEntry> = {
		id: typeof u.id === 'string' && u.id ? u.id : newUuid(),
		filePath: typeof u.gdtfFilePath === 'string' ? u.gdtfFilePath : '',
		fixtureData: (u.fixtureData as Record<string, unknown> | undefined) ?? {},
		modeIndex: typeof u.modeIndex === 'number' ? u.modeIndex : 0
	};
	if (instance.parent?.type === 'MVRFixture') entry.mvrParentId = instance.parent.uuid;
	entry.transform = localTransform(instance, null);
	const attachment: GdtfFixtureEntry['attachment'] = {
		type: typeof u.attachmentType === 'string' ? u.attachmentType : 'ground'
	};
	if (typeof u.parentObjectName === 'string') attachment.parentObjectName = u.parentObjectName;
	entry.attachment = attachment;
	return entry as GdtfFixtureEntry;
}

/**
 * GDTF entries whose model could not be loaded, kept as they were read: under the fixture they name,
 * or under the scene for entries without one. A missing GDTF file must not erase the reference.
 */
export const unplacedGdtfEntries = new WeakMap<Object3D, GdtfFixtureEntry[]>();

const hasModelInstance = (node: Object3D) => node.children.some((c) => c.userData.isGDTFFixture === true);

/** One entry per GDTF model instance (or kept entry), depth first over the whole scene graph. */
export function collectGdtfEntries(scene: Object3D, childrenOf: ChildrenOf): GdtfFixtureEntry[] {
	const out: GdtfFixtureEntry[] = [];
	const visit = (node: Object3D) => {
		if (node.userData.isGDTFFixture === true) out.push(gdtfEntry(node));
		else if (node.type === 'MVRFixture' && !hasModelInstance(node)) {
			for (const kept of unplacedGdtfEntries.get(node) ?? []) out.push({ ...kept, mvrParentId: node.uuid });
		}
		for (const child of childrenOf(node)) visit(child);
	};
	for (const child of childrenOf(scene)) visit(child);
	for (const kept of unplacedGdtfEntries.get(scene) ?? []) out.push({ ...kept });
	return out;
}

const point = (v: Point3): Point3 => ({ x: v.x, y: v.y, z: v.z });

/** The show's document; reads `name` and `created` of the index entry and changes nothing. */
export function serializeShow(sm: SceneManager, showEntry: Pick<ShowIndexEntry, 'name' | 'created'>): ShowDocument {
	const childrenOf: ChildrenOf = (o) => sm.transform.getDisplayChildren(o);
	const parentOf: ParentOf = (o) => sm.transform.getTrueParent(o);
	const objects = collectObjectRecords(sm, childrenOf, parentOf);
	const gdtfFixtures = collectGdtfEntries(sm, childrenOf);

	const doc: Partial<ShowDocument> = { name: showEntry.name, version: SHOW_FORMAT_VERSION };
	if (showEntry.created) doc.createdAt = showEntry.created;
	doc.modifiedAt = new Date().toISOString();
	doc.objects = objects;
	if (gdtfFixtures.length > 0) doc.gdtfFixtures = gdtfFixtures;
	doc.lastViewState = sm.viewManager.captureSnapshot();
	const activeLayer = sm.layerManager.getActiveLayer();
	if (activeLayer) doc.activeLayerUuid = activeLayer.uuid;
	doc.camera = {
		position: point(sm.getCameraPosition()),
		target: point(sm.cameraManager.getTarget()),
		zoom: sm.cameraManager.getZoom(),
		projection: sm.cameraManager.getProjection()
	};
	const settings = { ...sm.settings.toJSON() } as ShowDocument['settings'];
	delete settings.activeLayerId;
	const activeLayerId = sm.layerManager.getActiveLayerId();
	if (activeLayerId) settings.activeLayerId = activeLayerId;
	doc.settings = settings;
	doc.uiState = sm.UI.toJSON();
	const presets = sm.camerasList;
	if (presets.length > 0) doc.cameraPresets = presets.map((p) => ({ ...p }));
	if (sm.tableSetupManager.savedSetups.length > 0) doc.tableSetups = sm.tableSetupManager.toJSON();
	doc.labelConfig = JSON.parse(JSON.stringify(sm.labelManager.getConfig())) as LabelConfig;
	const views = sm.viewManager.getAll();
	if (views.length > 0) doc.views = views.map((v) => ({ ...v }));
	const activeViewId = sm.viewManager.getActiveViewId();
	if (activeViewId) doc.activeViewId = activeViewId;
	const positions = sm.positionManager.getPositions();
	if (positions.length > 0) doc.positions = positions.map((p) => ({ uuid: p.uuid, name: p.name }));
	const mvrScene = mvrSceneExtras(sm);
	if (mvrScene) doc.mvrScene = mvrScene;
	const technicalFile = currentTechnicalFile();
	// A layout restored without a page list is kept as it came rather than dropped.
	const pages = (technicalFile as { pages?: unknown } | null)?.pages;
	if (technicalFile && (!Array.isArray(pages) || pages.length > 0)) doc.technicalFile = technicalFile;
	return doc as ShowDocument;
}
