// The user fixture library as the editor lists it: types grouped by manufacturer with their DMX modes, the
// search over them, and the payload a mode carries when it is dragged onto the canvas.
import type { UserLibrary, UserLibraryEntry } from '$lib/model/userLibrary';

export interface LibraryMode {
	name: string;
	channels: number;
}

export interface LibraryFixture {
	id: string;
	name: string;
	manufacturer: string;
	filePath: string;
	modes: LibraryMode[];
}

export interface ManufacturerGroup {
	name: string;
	fixtures: LibraryFixture[];
}

export interface FixtureDragPayload {
	fixture: LibraryFixture;
	mode: LibraryMode;
	filePath: string;
}

export const DRAG_DATA_TYPE = 'application/json';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function modesOf(entry: UserLibraryEntry): LibraryMode[] {
	const modes = Array.isArray(entry.modes) ? entry.modes : [];
	if (modes.length === 0) return [{ name: 'Default', channels: 0 }];
	return modes.map((m) => ({
		name: text(m?.name) || 'Unknown',
		channels: typeof m?.dmxfootprint === 'number' && Number.isFinite(m.dmxfootprint) ? m.dmxfootprint : 0
	}));
}

export function groupLibraryByManufacturer(library: UserLibrary): ManufacturerGroup[] {
	if (!Array.isArray(library.fixtures)) throw new Error('The fixture library holds no list of fixtures');
	const groups = new Map<string, ManufacturerGroup>();
	for (const entry of library.fixtures) {
		const groupName = text(entry?.manufacturer) || 'Unknown';
		let group = groups.get(groupName);
		if (!group) groups.set(groupName, (group = { name: groupName, fixtures: [] }));
		group.fixtures.push({
			id: text(entry.uuid) || text(entry.filePath),
			name: text(entry.fixture),
			manufacturer: text(entry.manufacturer) || groupName,
			filePath: text(entry.filePath),
			modes: modesOf(entry)
		});
	}
	const collator = new Intl.Collator();
	return [...groups.values()].sort((a, b) => collator.compare(a.name, b.name));
}

export function filterLibraryGroups(groups: readonly ManufacturerGroup[], search: string): ManufacturerGroup[] {
	const q = search.trim().toLowerCase();
	if (!q) return [...groups];
	const kept: ManufacturerGroup[] = [];
	for (const group of groups) {
		const groupHit = group.name.toLowerCase().includes(q);
		const fixtures = group.fixtures.filter(
			(f) => groupHit || f.name.toLowerCase().includes(q) || f.modes.some((m) => m.name.toLowerCase().includes(q))
		);
		if (fixtures.length > 0) kept.push({ name: group.name, fixtures });
	}
	return kept;
}

export function makeDragPayload(fixture: LibraryFixture, mode: LibraryMode): FixtureDragPayload {
	return { fixture, mode, filePath: fixture.filePath };
}

/**
 * The payload of a drop, or null when the drag data is not one of ours. Drag data can come from any
 * program, so its path must name a file the user's library lists (`libraryPaths`): a drop never makes
 * the page open a path of someone else's choosing.
 */
export function readDragPayload(raw: string, libraryPaths: ReadonlySet<string>): FixtureDragPayload | null {
	let value: unknown;
	try {
		value = JSON.parse(raw);
	} catch {
		return null;
	}
	if (!value || typeof value !== 'object') return null;
	const v = value as Record<string, unknown>;
	const filePath = text(v.filePath);
	if (!filePath || !libraryPaths.has(filePath)) return null;
	const fixture = (v.fixture && typeof v.fixture === 'object' ? v.fixture : {}) as Record<string, unknown>;
	const mode = (v.mode && typeof v.mode === 'object' ? v.mode : {}) as Record<string, unknown>;
	return {
		filePath,
		fixture: {
			id: text(fixture.id),
			name: text(fixture.name),
			manufacturer: text(fixture.manufacturer),
			filePath,
			modes: []
		},
		mode: { name: text(mode.name), channels: typeof mode.channels === 'number' ? mode.channels : 0 }
	};
}

/** The files the user's library lists. */
export function libraryFilePaths(library: UserLibrary): Set<string> {
	const list = Array.isArray(library.fixtures) ? library.fixtures : [];
	return new Set(list.map((e) => text(e?.filePath)).filter((p) => p !== ''));
}
