// The fixture card's patch on Save: the address goes through the patch manager (one undo step), which
// may move a footprint that does not fit; the user is told where it went and about any overlap.
import type { MVRFixture, DmxAddress } from '$lib/model/objects';
import type { PatchManager } from '$lib/engine';
import { MAX_UNIVERSE } from '$lib/model/universes';

export interface CardPatchResult {
	/** The address now in the fields (what was actually used). */
	universe: number;
	address: number;
	info?: string;
	error?: string;
}

/** The fields as the patch reads them: universe 1 to 63999 (1 when empty), address 0 to 512, whole numbers. */
export function patchFieldValues(universe: unknown, address: unknown): { universe: number; address: number } {
	const u =
		typeof universe === 'number' && Number.isFinite(universe)
			? Math.min(MAX_UNIVERSE, Math.max(1, Math.trunc(universe)))
			: 1;
	const a =
		typeof address === 'number' && Number.isFinite(address) ? Math.min(512, Math.max(0, Math.trunc(address))) : 0;
	return { universe: u, address: a };
}

const fixtureLabel = (f: { fixtureID?: string; name?: string }, fallback: string) => f.fixtureID || f.name || fallback;

export function applyCardPatch(
	fixture: MVRFixture,
	universe: unknown,
	address: unknown,
	patchManager: PatchManager | null | undefined
): CardPatchResult {
	const { universe: u, address: a } = patchFieldValues(universe, address);
	if (!patchManager) {
		fixture.addresses = a === 0 ? [] : [{ break: 0, universe: u, address: a } satisfies DmxAddress];
		return { universe: u, address: a };
	}
	if (a === 0) {
		if (fixture.addresses.length > 0) patchManager.clearAddresses([fixture]);
		return { universe: u, address: 0 };
	}
	const used = patchManager.setAddress(fixture, u, a);
	const result: CardPatchResult = { universe: used.universe, address: used.address };
	if (used.universe !== u || used.address !== a)
		result.info = `Footprint didn't fit at U${u}.${a} — moved to U${used.universe}.${used.address}.`;
	const collisions = patchManager.getCollisionsForFixture(fixture);
	if (collisions.length > 0) {
		const other = collisions.flatMap((c) => c.fixtures).find((f) => f !== fixture) as MVRFixture | undefined;
		const first = fixture.addresses[0] ?? used;
		result.error = `Patch overlap at U${first.universe}.${first.address} — ${fixtureLabel(fixture, fixture.name)} conflicts with ${other ? fixtureLabel(other, 'another fixture') : 'another fixture'}.`;
	}
	return result;
}
