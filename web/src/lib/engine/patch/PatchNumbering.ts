// Fixture IDs numbered by type: each fixture type owns a block of IDs (its type number X), so the ID
// tells the type at a glance (201, 202 … under "X0Y"). A type that fills its block takes an overflow
// block further up. The whole state lives in the show settings' `patchNumbering` record, so it is saved
// with the show; counters and overflow blocks move when IDs are handed out, outside the undo history.
import type { PatchNumberingRecord, PatchNumberingTypeEntry, ShowSettings } from '../settings/ShowSettings';

export type IdScheme = 'X00Y' | 'X0Y' | 'XY';

export const ID_SCHEMES: readonly IdScheme[] = ['X00Y', 'X0Y', 'XY'];

const BLOCK_SIZE: Record<IdScheme, number> = { X00Y: 1000, X0Y: 100, XY: 10 };

/** What the numbering reads of a fixture. */
export interface Numbered {
	gdtfSpec?: string;
	fixtureIDNumeric?: number;
}

export type TypeNumberResult = { ok: true } | { ok: false; reason: string };

export class PatchNumbering {
	constructor(readonly settings: ShowSettings) {}

	get #record(): PatchNumberingRecord {
		return this.settings.getPatchNumbering();
	}

	getScheme(): IdScheme {
		const s = this.#record.scheme;
		// A stored scheme outside the three is read as the default one.
		return (ID_SCHEMES as readonly string[]).includes(s) ? (s as IdScheme) : 'X0Y';
	}

	setScheme(scheme: IdScheme): void {
		const record = this.#record;
		if (record.scheme === scheme) return;
		record.scheme = scheme;
		for (const entry of Object.values(record.types)) resetCounters(entry);
	}

	blockSize(): number {
		return BLOCK_SIZE[this.getScheme()];
	}

	typeKey(fixture: Numbered): string {
		return fixture.gdtfSpec ? fixture.gdtfSpec : 'unknown';
	}

	getEntry(typeKey: string): PatchNumberingTypeEntry | undefined {
		return Object.hasOwn(this.#record.types, typeKey) ? this.#record.types[typeKey] : undefined;
	}

	getOrAssignEntry(typeKey: string): PatchNumberingTypeEntry {
		const existing = this.getEntry(typeKey);
		if (existing) return existing;
		const owned = this.ownedBlocks();
		let n = 1;
		while (owned.has(n)) n++;
		const entry: PatchNumberingTypeEntry = { typeNumber: n };
		this.#record.types[typeKey] = entry;
		return entry;
	}

	peekNextId(typeKey: string, fixtures: readonly Numbered[]): number | undefined {
		const entry = this.getEntry(typeKey);
		if (!entry) return undefined;
		return entry.nextFree ?? this.deriveNextFree(entry, fixtures, this.blockSize());
	}

	/**
	 * The next ID for a fixture among the given fixtures of its type (the fixture itself may be among them).
	 * A caller handing out many IDs over one list that holds the fixture passes the list's `idCounts`, so
	 * each ID costs no walk of the list.
	 */
	nextIdForType(
		fixture: Numbered,
		fixtures: readonly Numbered[],
		counts?: ReadonlyMap<number, number>
	): { numeric: number; id: string } {
		const n = this.blockSize();
		const entry = this.getOrAssignEntry(this.typeKey(fixture));
		const listed = counts !== undefined || fixtures.includes(fixture);
		counts ??= idCounts(fixtures);
		const own = listed ? (fixture.fixtureIDNumeric ?? 0) : undefined;
		// In use by another fixture of the list: the fixture's own ID counts only when another holds it too.
		const inUse = (id: number) => (counts.get(id) ?? 0) - (id === own ? 1 : 0) > 0;
		let candidate =
			entry.nextFree ??
			this.deriveNextFree(
				entry,
				fixtures.filter((f) => f !== fixture),
				n
			);
		for (;;) {
			if (!this.inOwnedBlock(entry, candidate, n)) candidate = this.openOverflowBlock(entry, n);
			else if (inUse(candidate)) candidate++;
			else break;
		}
		entry.nextFree = candidate + 1;
		return { numeric: candidate, id: String(candidate) };
	}

	setTypeNumber(typeKey: string, value: number): TypeNumberResult {
		if (!Number.isInteger(value) || value < 1) return { ok: false, reason: 'Type number must be a positive integer' };
		for (const [key, entry] of Object.entries(this.#record.types)) {
			if (key === typeKey) continue;
			if (entry.typeNumber === value || (entry.extraBlocks ?? []).includes(value))
				return { ok: false, reason: `Block ${value} is already used by another fixture type` };
		}
		const entry = this.getOrAssignEntry(typeKey);
		entry.typeNumber = value;
		resetCounters(entry);
		return { ok: true };
	}

	/** `count` consecutive IDs from the start of the type's block, opening overflow blocks as needed. */
	planRenumber(typeKey: string, count: number): number[] {
		const n = this.blockSize();
		const entry = this.getOrAssignEntry(typeKey);
		resetCounters(entry);
		const ids: number[] = [];
		let current = entry.typeNumber * n + 1;
		while (ids.length < count) {
			if (!this.inOwnedBlock(entry, current, n)) current = this.openOverflowBlock(entry, n);
			ids.push(current);
			current++;
		}
		entry.nextFree = current;
		return ids;
	}

	fixturesOfSameType<T extends Numbered>(fixture: Numbered, fixtures: readonly T[]): T[] {
		const key = this.typeKey(fixture);
		return fixtures.filter((f) => this.typeKey(f) === key);
	}

	ownedBlocks(): Set<number> {
		const owned = new Set<number>();
		for (const entry of Object.values(this.#record.types)) {
			owned.add(entry.typeNumber);
			for (const b of entry.extraBlocks ?? []) owned.add(b);
		}
		return owned;
	}

	inOwnedBlock(entry: PatchNumberingTypeEntry, id: number, blockSize: number): boolean {
		const block = Math.floor(id / blockSize);
		if (id % blockSize === 0) return false; // the multiples themselves are never handed out
		return block === entry.typeNumber || (entry.extraBlocks ?? []).includes(block);
	}

	openOverflowBlock(entry: PatchNumberingTypeEntry, blockSize: number): number {
		const owned = this.ownedBlocks();
		let block = Math.max(entry.typeNumber, ...(entry.extraBlocks ?? [])) + 1;
		while (owned.has(block)) block++;
		entry.extraBlocks = [...(entry.extraBlocks ?? []), block];
		return block * blockSize + 1;
	}

	deriveNextFree(entry: PatchNumberingTypeEntry, fixtures: readonly Numbered[], blockSize: number): number {
		let highest: number | undefined;
		for (const f of fixtures) {
			const id = f.fixtureIDNumeric ?? 0;
			if (id > 0 && this.inOwnedBlock(entry, id, blockSize) && (highest === undefined || id > highest)) highest = id;
		}
		return highest === undefined ? entry.typeNumber * blockSize + 1 : highest + 1;
	}
}

/** How many of the fixtures hold each ID. */
export function idCounts(fixtures: readonly Numbered[]): Map<number, number> {
	const counts = new Map<number, number>();
	for (const f of fixtures) {
		const id = f.fixtureIDNumeric ?? 0;
		counts.set(id, (counts.get(id) ?? 0) + 1);
	}
	return counts;
}

function resetCounters(entry: PatchNumberingTypeEntry): void {
	delete entry.nextFree;
	delete entry.extraBlocks;
}
