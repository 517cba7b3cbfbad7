// Show restore's fixture models: each GDTF file and mode loads once through the restore seam and its
// fixtures get copies; an entry whose fixture is gone becomes a fixture of its own, and a fixture whose
// model did not load keeps the placeholder.
import type { EulerOrder, Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { fixtureModelGeometries } from '$lib/model/gdtf/compactModel';
import { MVRFixture } from '$lib/model/objects';
import type { GdtfLoadResult, RestoreServices } from '$lib/model/restoreServices';
import type { GdtfFixtureEntry } from '$lib/model/showRecords';
import { unplacedGdtfEntries } from './showDocument';
import { clampCoordinate, clampScale } from './showNumbers';
import { EULER_ORDERS, isRecord, readTriple, text, type BuildContext, type Rec, type Triple } from './restoreObjects';

function entryModeName(entry: GdtfFixtureEntry): string | undefined {
	const modes = isRecord(entry.fixtureData) ? entry.fixtureData.modes : undefined;
	const mode = Array.isArray(modes) ? modes[typeof entry.modeIndex === 'number' ? entry.modeIndex : 0] : undefined;
	return isRecord(mode) && typeof mode.name === 'string' ? mode.name : undefined;
}

/** Whether the type as loaded now has the mode, named as its mode list names it ("Mode 2" for one without a name). */
function fileHoldsMode(result: GdtfLoadResult, modeName: string): boolean {
	const modes = result.fixture?.dmxModes;
	if (!Array.isArray(modes) || modes.length === 0) return true;
	return modes.some((m, i) => (isRecord(m) && text(m.name) ? text(m.name) : `Mode ${i + 1}`) === modeName);
}

const fileNameOf = (path: string): string => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

function applyEntryTransform(object: Object3D, transform: unknown): void {
	const t = isRecord(transform) ? transform : {};
	const ignore = () => {};
	object.position.set(...(readTriple(t.position, 0, ignore).map((n) => clampCoordinate(n, ignore)) as Triple));
	const rot = Array.isArray(t.rotation) ? t.rotation : [];
	const order = typeof rot[3] === 'string' && EULER_ORDERS.has(rot[3]) ? (rot[3] as EulerOrder) : 'XYZ';
	object.rotation.set(...readTriple(rot.slice(0, 3), 0, ignore), order);
	object.scale.set(...(readTriple(t.scale, 1, ignore).map((n) => clampScale(n, ignore)) as Triple));
}

// What a fixture's copy of its type's model takes from the plan's bound: the nodes it is made of and the
// geometries of the type's tree it draws (its merged meshes hold many), counted once per loaded model.
const modelCosts = new WeakMap<Object3D, number>();

function modelCost(template: Object3D): number {
	let n = modelCosts.get(template);
	if (n === undefined) {
		let count = 0;
		template.traverse(() => void count++);
		modelCosts.set(template, (n = count + fixtureModelGeometries(template)));
	}
	return n;
}

function keepUnplaced(holder: Object3D, entry: GdtfFixtureEntry): void {
	const list = unplacedGdtfEntries.get(holder) ?? [];
	list.push(entry);
	unplacedGdtfEntries.set(holder, list);
}

export type GdtfModels = Map<string, GdtfLoadResult | undefined>;

/** The entries' fixture models loading, each file and mode once, with the fixture anchors. */
export function startGdtfModels(services: RestoreServices, entries: readonly GdtfFixtureEntry[]): Promise<GdtfModels> {
	const anchors = services.loadFixtureAnchors();
	const models = services.loadUniqueGdtfModels(
		entries.map((e) => ({ filePath: text(e.filePath), modeName: entryModeName(e) }))
	);
	return Promise.all([anchors, models]).then(([, loaded]) => loaded);
}

/** Places each entry's model in its fixture; `loading` is their load when it was started already. */
export async function placeGdtfModels(
	sm: SceneManager,
	entries: GdtfFixtureEntry[],
	idMap: ReadonlyMap<string, Object3D>,
	ctx: BuildContext,
	loading?: Promise<GdtfModels>
): Promise<void> {
	const { services } = ctx;
	const results = await (loading ?? startGdtfModels(services, entries));
	// Fixtures an entry was taken for (placed or kept), and those that got a model.
	const received = new Set<Object3D>();
	const hasModel = new Set<Object3D>();
	const seenEntryIds = new Set<string>();
	const failedFiles = new Set<string>();
	const absentModes = new Map<string, number>();
	// The last entry's key: thousands of entries in a row name the same file and mode.
	let lastFile: string | undefined;
	let lastMode: string | undefined;
	let lastKey = '';
	for (const entry of entries) {
		await ctx.slice();
		const filePath = text(entry.filePath);
		const parentId = text(entry.mvrParentId);
		const fixture = parentId ? idMap.get(parentId) : undefined;
		// One model per fixture and per entry id, however often a damaged file repeats them.
		if ((fixture && received.has(fixture)) || (entry.id && seenEntryIds.has(entry.id))) {
			ctx.problems.push(`repeated GDTF model entry ${entry.id || filePath}`);
			continue;
		}
		if (entry.id) seenEntryIds.add(entry.id);
		const modeName = entryModeName(entry);
		if (filePath !== lastFile || modeName !== lastMode || lastKey === '') {
			lastFile = filePath;
			lastMode = modeName;
			lastKey = services.gdtfSpecKey(filePath, modeName);
		}
		const result: GdtfLoadResult | undefined = results.get(lastKey);
		if (result && modeName !== undefined && !fileHoldsMode(result, modeName)) {
			// The file changed on disk since the show was saved: the fixture keeps its mode (the entry is
			// saved again as it came) and draws the placeholder, never another mode's model.
			const key = `GDTF mode "${modeName}" is no longer in ${fileNameOf(filePath)}`;
			absentModes.set(key, (absentModes.get(key) ?? 0) + 1);
			keepUnplaced(fixture ?? sm, entry);
			if (fixture) received.add(fixture);
			continue;
		}
		if (!result) {
			// Once per file: thousands of fixtures of one missing type would log thousands of equal lines.
			if (!failedFiles.has(filePath)) console.log(`Failed to load GDTF fixture: ${filePath}`);
			failedFiles.add(filePath);
			keepUnplaced(fixture ?? sm, entry);
			if (fixture) received.add(fixture);
			continue;
		}
		// Each fixture draws its type's every part: a crafted type of tens of thousands of parts on a few
		// thousand fixtures would draw millions, so the copies take from the plan's bound too.
		const nodes = modelCost(result.sceneObject);
		if (nodes > ctx.budget.left) {
			ctx.budget.cut.fixtureModels += 1;
			keepUnplaced(fixture ?? sm, entry);
			if (fixture) received.add(fixture);
			continue;
		}
		ctx.budget.left -= nodes;
		try {
			const instance = services.instantiateGdtfModel(result, entry);
			// A type with some real parts is drawn as itself; only one with none counts as a placeholder.
			if (instance.userData.onlyPlaceholderGeometry === true) ctx.placeholders += 1;
			if (fixture) {
				received.add(fixture);
				hasModel.add(fixture);
				services.applyFixtureAnchor(instance, text((fixture as MVRFixture).gdtfSpec));
				instance.rotation.set(0, 0, 0);
				instance.scale.set(1, 1, 1);
				fixture.add(instance);
				const model = result.fixture;
				if (model?.physical) (fixture as MVRFixture).fixturePhysical = model.physical as MVRFixture['fixturePhysical'];
				if (model?.shortName) (fixture as MVRFixture).shortName = model.shortName;
			} else {
				services.applyFixtureAnchor(instance, text(entry.gdtfSpec));
				const data = isRecord(entry.fixtureData) ? entry.fixtureData : {};
				const name = text(data.name) ? `${text(data.manufacturer)} ${text(data.name)}`.trim() : 'Fixture';
				const orphan = new MVRFixture(name);
				applyEntryTransform(orphan, entry.transform);
				orphan.add(instance);
				const layer = sm.children.find((c) => c.type === 'MVRLayer');
				(layer ?? sm).add(orphan);
				const attachment: Rec = isRecord(entry.attachment) ? entry.attachment : {};
				const trussName = text(attachment.parentObjectName);
				if (attachment.type === 'truss' && trussName) {
					const truss = sm.getObjectByName(trussName);
					if (truss) sm.riggingManager.attach(orphan, truss);
					else console.log(`Parent truss not found: ${trussName}`);
				}
			}
			services.configureLighting(instance);
		} catch (error) {
			console.error(`Error restoring GDTF fixture ${filePath}:`, error);
		}
	}
	for (const [what, n] of absentModes)
		ctx.problems.push(`${what} (${n} ${n === 1 ? 'fixture keeps it' : 'fixtures keep it'}, drawn as placeholders)`);
	ctx.placeholders += await addMissingModelPlaceholders(ctx, (fixture) => !hasModel.has(fixture));
}

/** The missing-model placeholder for each awaited fixture that `needs` one. */
export async function addMissingModelPlaceholders(
	ctx: BuildContext,
	needs: (fixture: MVRFixture) => boolean
): Promise<number> {
	let added = 0;
	for (const fixture of ctx.awaiting) {
		await ctx.slice();
		if (!needs(fixture)) continue;
		fixture.add(ctx.services.createMissingModelPlaceholder());
		added += 1;
	}
	return added;
}
