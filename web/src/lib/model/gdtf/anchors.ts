// Fixture anchors: per fixture type, the point inside every fixture of that type at which its model
// hangs, kept in the data folder's settings for every show. The file is read once per data folder
// and page for the anchors it gives, and again for each save, so that what another window saved
// stays; a file that exists but could not be understood is never written over.
import type { Object3D } from 'three';
import { localData } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { basisOf, isStaleWrite, untilWritten } from '../sharedFiles';

export const FIXTURE_ANCHORS_FILE = 'fixture-anchors.json';
export const ANCHOR_LIMIT_M = 10;

export interface FixtureAnchor {
	x: number;
	y: number;
	z: number;
}

export type FixtureAnchorMap = Map<string, FixtureAnchor>;

interface AnchorState {
	path: string | null;
	cache: FixtureAnchorMap | null;
	loading: Promise<FixtureAnchorMap> | null;
	refuseWrite: boolean;
	/** Saves run one after another, each on the map the previous one left. */
	saving: Promise<unknown>;
}

const fresh = (path: string | null): AnchorState => ({
	path,
	cache: null,
	loading: null,
	refuseWrite: false,
	saving: Promise.resolve()
});

let state = fresh(null);

function anchorsPath(): string | null {
	const root = getDataDirectory();
	return root ? `${buildDataPaths(root).settings}/${FIXTURE_ANCHORS_FILE}` : null;
}

/** The state of the data folder now configured: a change of folder starts afresh for the new one. */
function current(): AnchorState {
	const path = anchorsPath();
	if (path !== state.path) state = fresh(path);
	return state;
}

export function clampAnchorComponent(value: unknown): number {
	const n = typeof value === 'number' ? value : Number(value);
	if (!Number.isFinite(n)) return 0;
	return Math.min(ANCHOR_LIMIT_M, Math.max(-ANCHOR_LIMIT_M, n));
}

export function normalizeFixtureAnchor(value: unknown): FixtureAnchor {
	const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
	return { x: clampAnchorComponent(v.x), y: clampAnchorComponent(v.y), z: clampAnchorComponent(v.z) };
}

/** Null when the text is not JSON (or not an object of entries). */
function readContent(content: string | null | undefined): FixtureAnchorMap | null {
	const map: FixtureAnchorMap = new Map();
	if (!content) return map;
	let parsed: unknown;
	try {
		parsed = JSON.parse(content);
	} catch {
		return null;
	}
	if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
	for (const [spec, value] of Object.entries(parsed)) map.set(spec, normalizeFixtureAnchor(value));
	return map;
}

export function loadFixtureAnchors(): Promise<FixtureAnchorMap> {
	const s = current();
	if (s.cache) return Promise.resolve(s.cache);
	if (s.loading) return s.loading;
	const load = (async (): Promise<FixtureAnchorMap> => {
		if (!s.path) return new Map();
		try {
			const result = await localData.readSettingsFile(s.path);
			if (!result.success) {
				console.error('Failed to read fixture anchors file — will not overwrite it:', result.error);
				s.refuseWrite = true;
				return new Map();
			}
			const map = readContent(result.content);
			if (map) return map;
			console.error('Fixture anchors file is corrupt — will not overwrite it.');
			s.refuseWrite = true;
			return new Map();
		} catch (error) {
			console.error('Failed to load fixture anchors — will not overwrite the file:', error);
			s.refuseWrite = true;
			return new Map();
		}
	})();
	s.loading = load;
	return load.then((map) => {
		s.cache = map;
		s.loading = null;
		return map;
	});
}

export async function saveFixtureAnchor(
	gdtfSpec: string,
	anchor: unknown
): Promise<{ success: boolean; error?: string }> {
	const s = current();
	const refused = {
		success: false,
		error: 'Fixture anchors file could not be read earlier — refusing to overwrite it. Restart the app and retry.'
	};
	// Queued behind earlier saves of this page; each reads the file again and writes only over what it read.
	const once = async (): Promise<{ success: boolean; error?: string }> => {
		await loadFixtureAnchors();
		if (s.refuseWrite) return refused;
		if (!s.path) return { success: false, error: 'Data directory not configured' };
		try {
			const read = await localData.readSettingsFile(s.path);
			const stored = read.success ? readContent(read.content) : null;
			if (!read.success || !stored) {
				s.refuseWrite = true;
				return refused;
			}
			const next: FixtureAnchorMap = new Map(stored);
			next.set(gdtfSpec, normalizeFixtureAnchor(anchor));
			const text = JSON.stringify(Object.fromEntries(next), null, 2);
			const result = await localData.writeSettingsFile(s.path, text, await basisOf(read.content));
			if (result.success) s.cache = next;
			return result;
		} catch (error) {
			return { success: false, error: error instanceof Error ? error.message : 'Unknown error' };
		}
	};
	const run = s.saving.then(() => untilWritten(once, (r) => !r.success && isStaleWrite(r.error)));
	s.saving = run.catch(() => {});
	return run;
}

export function getFixtureAnchor(gdtfSpec: string): FixtureAnchor {
	const found = current().cache?.get(gdtfSpec);
	return found ? { ...found } : { x: 0, y: 0, z: 0 };
}

export function applyFixtureAnchor(object: Object3D, gdtfSpec: string, anchor?: FixtureAnchor): void {
	const a = anchor ?? getFixtureAnchor(gdtfSpec);
	object.position.set(a.x, a.y, a.z);
}

/** For tests: forget everything, as a new page would. */
export function resetFixtureAnchorsForTests(): void {
	state = fresh(null);
}
