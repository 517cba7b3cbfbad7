import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { GDTFShareService, type ShareRevision } from '$lib/pages/share/gdtfShareService';
import { shareDownloadFileName } from '$lib/pages/share/shareDownloads.svelte';
import { createShareList, ratingStars, type ShareList } from '$lib/pages/share/shareList.svelte';
import { installFakeNative, type FakeNative } from '../support/fakeNative';

let fake: FakeNative;

function revision(rid: number, over: Partial<ShareRevision> = {}): ShareRevision {
	return {
		rid,
		fixture: `Fixture ${rid}`,
		manufacturer: 'Maker',
		revision: 'R1',
		uploader: 'User',
		rating: '0',
		version: '1.2',
		filesize: 0,
		modes: [],
		...over
	};
}

/** A list store over a logged-in service whose list command answers `list`. */
async function loadedList(list: unknown[] | (() => unknown)): Promise<ShareList> {
	fake.on('gdtf_get_list', () => (typeof list === 'function' ? list() : { result: true, timestamp: 1790000000, list }));
	const service = new GDTFShareService();
	service.isAuthenticated = true;
	const store = createShareList(service);
	await store.loadRevisions();
	return store;
}

beforeEach(() => {
	fake = installFakeNative();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	vi.useRealTimers();
	vi.restoreAllMocks();
});

const rids = (store: ShareList) => store.filteredRevisions.map((r) => r.rid);

describe('file names of downloads', () => {
	it.each([
		[{ manufacturer: 'Acme Lights', fixture: 'Beam 7R', revision: 'R2 beta' }, 'Acme_Lights_Beam_7R_R2_beta.gdtf'],
		[{ manufacturer: 'Éclairage', fixture: 'Spot/Wash', revision: 'v1.0-rc' }, '_clairage_Spot_Wash_v1.0-rc.gdtf'],
		[{ manufacturer: 'A', fixture: 'Par 🎭', revision: '' }, 'A_Par____.gdtf']
	])('%j gives %s', (names, file) => {
		expect(shareDownloadFileName(names)).toBe(file);
	});
});

describe('ratingStars', () => {
	it.each([
		['3.5', '★★★⯨☆'],
		['5', '★★★★★'],
		['0.4', '☆☆☆☆☆'],
		['N/A', '☆☆☆☆☆']
	])('%s gives %s', (rating, stars) => {
		expect(ratingStars(rating)).toBe(stars);
	});
});

describe('the list store', () => {
	const sample = [
		revision(1, { manufacturer: 'Acme', uploader: 'Manuf.', rating: '3.5' }),
		revision(2, { manufacturer: 'Acme', uploader: 'Manuf.', rating: '4' }),
		revision(3, { manufacturer: 'Zen', uploader: 'User', rating: '5' }),
		revision(4, { manufacturer: 'Zen', uploader: 'Manuf.', rating: 'N/A' }),
		revision(5, { fixture: 'Spot Beam', manufacturer: 'Acme Lights', uuid: 'ABC-123' })
	];

	it.each([
		['nothing', {}, [1, 2, 3, 4, 5]],
		['a manufacturer, exactly', { selectedManufacturer: 'Acme' }, [1, 2]],
		['manufacturer uploads', { filterByManufacturerUpload: true }, [1, 2, 4]],
		['a minimum rating (a rating that is no number fails)', { minRating: 3.5 }, [1, 2, 3]],
		['trusted, whatever the slider says below 4', { filterRealTested: true, minRating: 1 }, [2]],
		['a minimum rating of 0 (every element)', { minRating: 0 }, [1, 2, 3, 4, 5]]
	])('filters by %s', async (_case, filters, expected) => {
		const store = await loadedList(sample);
		Object.assign(store, filters);
		expect(rids(store)).toEqual(expected);
	});

	it('searches only after a 300 ms pause, across fields, in any case', async () => {
		const store = await loadedList(sample);
		vi.useFakeTimers();
		store.handleSearchInput('beam ac');
		vi.advanceTimersByTime(200);
		store.handleSearchInput('BEAM ACME');
		vi.advanceTimersByTime(299);
		expect(rids(store)).toEqual([1, 2, 3, 4, 5]);
		vi.advanceTimersByTime(1);
		expect(store.searchTerm).toBe('BEAM ACME');
		expect(rids(store)).toEqual([5]);
		store.handleSearchInput('abc-1');
		vi.advanceTimersByTime(300);
		expect(rids(store)).toEqual([5]);
	});

	it('pages through 120 elements, back to page 1 on every filter change; the selection survives', async () => {
		const store = await loadedList(Array.from({ length: 120 }, (_, i) => revision(i + 1)));
		expect([store.totalPages, store.displayedRevisions.length]).toEqual([3, 50]);
		store.goToPage(2);
		expect(store.countLine).toBe('Affichage 51 à 100 sur 120 fixture(s)');
		expect(store.displayedRevisions[0]?.rid).toBe(51);
		store.toggleSelectAll();
		expect(store.selectAll).toBe(true);
		expect(store.selectedRids).toHaveLength(50);
		store.goToPage(4);
		store.goToPage(0);
		expect(store.currentPage).toBe(2);
		store.goToPage(3);
		expect(store.countLine).toBe('Affichage 101 à 120 sur 120 fixture(s)');
		store.toggleSelection(120);
		store.minRating = 1; // hides everything
		expect([store.currentPage, store.totalPages, store.displayedRevisions.length, store.selectAll]).toEqual([
			1,
			0,
			0,
			false
		]);
		store.goToPage(1);
		expect(store.currentPage).toBe(1);
		store.minRating = 0;
		expect(store.selectedRids).toEqual([...Array.from({ length: 50 }, (_, i) => 51 + i), 120]);
		store.goToPage(2);
		store.toggleSelectAll(); // every row of the page is selected: unselects them
		expect(store.selectedRids).toEqual([120]);
	});

	it('a refresh keeps the selection, also of revisions no longer listed; a failed one keeps the list', async () => {
		let answer: unknown = { result: true, list: [revision(1), revision(2)] };
		const store = await loadedList(() => answer);
		store.toggleSelection(2);
		store.toggleSelection(1);
		answer = { result: true, list: [revision(1)] };
		await store.loadRevisions();
		expect(store.selectedRids).toEqual([2, 1]);
		expect(store.revisions.map((r) => r.rid)).toEqual([1]);
		expect(store.lastUpdate).toBeGreaterThan(1790000000);

		answer = { result: false, error: 'Non autorisé. Veuillez vous connecter.' };
		await store.loadRevisions();
		expect(store.listError).toBe('Non autorisé. Veuillez vous connecter.');
		expect(store.revisions.map((r) => r.rid)).toEqual([1]);
		expect(toastStore.toasts.map((t) => t.message)).toEqual(['Library unavailable — check connection']);
		answer = { result: false };
		await store.loadRevisions();
		expect(store.listError).toBe('Failed to load list');
	});
});
