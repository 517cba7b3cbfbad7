// The fixture types of the open plan and what acts on all fixtures of one type at once: summaries,
// colour, DMX mode, hang point and visibility; the type's own thumbnail and captured ones.
import type { Object3D } from 'three';
import { gdtf } from '$lib/bridge';
import { applyFixtureAnchor, type FixtureAnchor } from '$lib/model/gdtf/anchors';
import { listModeEntries } from '$lib/model/gdtf/fixtureModel';
import { extractGDTFResources, type GdtfLoadResult } from '$lib/model/gdtf/services';
import { disposeObjectTree } from '$lib/model/tree';

export interface FixtureTypeSummary {
	gdtfSpec: string;
	gdtfPath: string;
	name: string;
	manufacturer: string;
	fixtureTypeID: string;
	count: number;
	dmxModes: string[];
	color: string;
	customName: string;
	capturedThumbnails: string[];
}

/** What the functions read of the scene manager. */
export interface FixtureTypesHost extends Object3D {
	settings: {
		getFixtureTypeColor(spec: string): string | undefined;
		setFixtureTypeColor(spec: string, color: string): void;
		getFixtureTypeCustomName(spec: string): string | undefined;
		getFixtureTypeThumbnails(spec: string): string[];
		getColorSource(): string;
	};
	files: { markDirty(): void };
	transform?: { getDisplayChildren(node: Object3D): readonly Object3D[] };
}

export interface TypedFixture extends Object3D {
	gdtfSpec?: string;
	gdtfMode?: string;
}

export const modelOf = (fixture: Object3D): Object3D | undefined =>
	fixture.children.find((c) => c.userData?.isGDTFFixture === true);

/** Every fixture of the plan, parents before children, children in order. */
export function fixturesInPlan(sm: FixtureTypesHost): TypedFixture[] {
	const out: TypedFixture[] = [];
	const childrenOf = sm.transform?.getDisplayChildren.bind(sm.transform) ?? ((n: Object3D) => n.children);
	const visit = (node: Object3D) => {
		if (node.type === 'MVRFixture') out.push(node as TypedFixture);
		for (const child of childrenOf(node)) visit(child);
	};
	visit(sm);
	return out;
}

export const fixturesOfType = (sm: FixtureTypesHost, spec: string) =>
	fixturesInPlan(sm).filter((f) => f.gdtfSpec === spec);

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The summaries of the plan's types; `fixtures` is the plan's walk when the caller has made it already. */
export function summarizeFixtureTypes(
	sm: FixtureTypesHost,
	fixtures: readonly TypedFixture[] = fixturesInPlan(sm)
): FixtureTypeSummary[] {
	const bySpec = new Map<string, FixtureTypeSummary>();
	for (const fixture of fixtures) {
		const spec = fixture.gdtfSpec;
		if (!spec) continue;
		const known = bySpec.get(spec);
		if (known) {
			known.count += 1;
			continue;
		}
		const data = modelOf(fixture)?.userData;
		const fixtureData = (data?.fixtureData ?? {}) as Record<string, unknown>;
		const modes = Array.isArray(fixtureData.modes) ? fixtureData.modes : [];
		bySpec.set(spec, {
			gdtfSpec: spec,
			gdtfPath: text(data?.gdtfFilePath),
			name: text(fixtureData.name) || spec,
			manufacturer: text(fixtureData.manufacturer),
			fixtureTypeID: text(fixtureData.fixtureTypeID),
			count: 1,
			dmxModes: modes.map((m: unknown) => (typeof m === 'string' ? m : text((m as { name?: unknown })?.name))),
			color: sm.settings.getFixtureTypeColor(spec) ?? '',
			customName: sm.settings.getFixtureTypeCustomName(spec) ?? '',
			capturedThumbnails: [...sm.settings.getFixtureTypeThumbnails(spec)]
		});
	}
	const collator = new Intl.Collator();
	return [...bySpec.values()].sort((a, b) =>
		collator.compare(`${a.manufacturer} ${a.name}`, `${b.manufacturer} ${b.name}`)
	);
}

export function applyFixtureTypeColor(sm: FixtureTypesHost, spec: string, color: string, recolor: () => void): void {
	sm.settings.setFixtureTypeColor(spec, color);
	if (sm.settings.getColorSource() === 'fixtureType') recolor();
	sm.files.markDirty();
}

export type ModeLoader = (path: string, mode: string) => Promise<GdtfLoadResult | null>;

/**
 * Gives every fixture of the type the mode. The model is built once first; only when it loaded do the
 * fixtures take the new mode and each a copy of the model (sharing its geometry and materials). A load
 * that fails or gives nothing leaves every fixture as it was and says why.
 */
export async function setFixtureTypeMode(
	sm: FixtureTypesHost,
	spec: string,
	mode: string,
	loader: ModeLoader
): Promise<{ ok: true } | { ok: false; error: string }> {
	const fixtures = fixturesOfType(sm, spec);
	const path = text(fixtures.map(modelOf).find((m) => m)?.userData.gdtfFilePath);
	let built: GdtfLoadResult | null = null;
	if (path) {
		try {
			built = await loader(path, mode);
		} catch (error) {
			console.error(`Failed to rebuild ${spec} for mode "${mode}":`, error);
			return { ok: false, error: `Failed to load "${spec}" in mode "${mode}" — nothing was changed.` };
		}
		if (!built) return { ok: false, error: `Failed to load "${spec}" in mode "${mode}" — nothing was changed.` };
	}
	// The file is read again for the switch: one changed on disk meanwhile may no longer hold the mode.
	const fresh = built?.fixture ? listModeEntries(built.fixture) : null;
	if (fresh && !fresh.some((m) => m.name === mode))
		return { ok: false, error: `Mode "${mode}" is no longer in "${spec}" — nothing was changed.` };
	for (const fixture of fixtures) {
		fixture.gdtfMode = mode;
		const old = modelOf(fixture);
		if (!built || !old) continue;
		const clone = built.sceneObject.clone(true);
		const userData = { ...old.userData };
		// The modes as the file holds them now, so the index and the footprints are the file's.
		if (fresh) userData.fixtureData = { ...(userData.fixtureData as object | undefined), modes: fresh };
		const modes = (userData.fixtureData as { modes?: { name?: string }[] } | undefined)?.modes ?? [];
		const index = modes.findIndex((m) => m?.name === mode);
		userData.modeIndex = index < 0 ? 0 : index;
		clone.userData = userData;
		fixture.remove(old);
		disposeObjectTree(old);
		applyFixtureAnchor(clone, spec);
		fixture.add(clone);
	}
	sm.files.markDirty();
	return { ok: true };
}

export function applyFixtureTypeAnchor(sm: FixtureTypesHost, spec: string, offset: FixtureAnchor): void {
	for (const fixture of fixturesOfType(sm, spec)) {
		const model = modelOf(fixture);
		if (model) applyFixtureAnchor(model, spec, offset);
	}
	sm.files.markDirty();
}

export function setFixtureTypeVisible(sm: FixtureTypesHost, spec: string, visible: boolean): void {
	for (const fixture of fixturesOfType(sm, spec)) fixture.visible = visible;
	sm.files.markDirty();
}

/** The picture inside the GDTF archive as an object URL, or null; every failure is silent. */
export async function loadGdtfThumbnail(path: string): Promise<string | null> {
	if (!path) return null;
	try {
		const listing = await extractGDTFResources(path);
		const entry = listing.resources?.thumbnail;
		if (!entry) return null;
		const read = await gdtf.readGdtfFile(path, entry);
		if (!read.success || !read.data) return null;
		const type = entry.endsWith('.svg') ? 'image/svg+xml' : 'image/png';
		return URL.createObjectURL(new Blob([new Uint8Array(read.data)], { type }));
	} catch {
		return null;
	}
}

/** The canvas letterboxed into a transparent size × size PNG, or null for a canvas of no size. */
export function captureCanvasThumbnail(canvas: HTMLCanvasElement, size = 256): string | null {
	const { width, height } = canvas;
	if (!width || !height) return null;
	const out = document.createElement('canvas');
	out.width = size;
	out.height = size;
	const context = out.getContext('2d');
	if (!context) return null;
	const scale = Math.min(size / width, size / height);
	const w = width * scale;
	const h = height * scale;
	context.clearRect(0, 0, size, size);
	context.drawImage(canvas, (size - w) / 2, (size - h) / 2, w, h);
	return out.toDataURL('image/png');
}
