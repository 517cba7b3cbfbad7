// The share browser's list: the service's revisions, the filters and the
// search, pages of 50 rows, and a selection kept across pages and filters.
import { toastStore } from '$lib/common/toast.svelte';
import { gdtfShareService, type GDTFShareService, type ShareRevision } from './gdtfShareService';

/** A revision with its search text: fixture, manufacturer, revision and uuid, lower-cased. */
export type ListedRevision = ShareRevision & { searchText: string };

export const ITEMS_PER_PAGE = 50;
export const SEARCH_PAUSE_MS = 300;

export function searchTextOf(r: ShareRevision): string {
	return [r.fixture, r.manufacturer, r.revision, r.uuid ?? ''].join(' ').toLowerCase();
}

/** The rating as a number; NaN when it is not one ("N/A"). */
function ratingValue(rating: string): number {
	return rating.trim() === '' ? NaN : Number(rating);
}

/** Five glyphs: full, half or empty stars. */
export function ratingStars(rating: string): string {
	const r = ratingValue(rating);
	let out = '';
	for (let i = 1; i <= 5; i++) out += r >= i ? '★' : r >= i - 0.5 ? '⯨' : '☆';
	return out;
}

export interface ListFilters {
	selectedManufacturer: string;
	filterByManufacturerUpload: boolean;
	minRating: number;
	filterRealTested: boolean;
	searchTerm: string;
}

/** The elements that pass every filter, in list order. */
export function filterRevisions(list: readonly ListedRevision[], f: ListFilters): ListedRevision[] {
	const term = f.searchTerm.toLowerCase();
	return list.filter((r) => {
		if (f.selectedManufacturer !== 'all' && r.manufacturer !== f.selectedManufacturer) return false;
		if (f.filterByManufacturerUpload && r.uploader !== 'Manuf.') return false;
		if (f.minRating > 0 && !(ratingValue(r.rating) >= f.minRating)) return false;
		if (f.filterRealTested && !(r.uploader === 'Manuf.' && ratingValue(r.rating) >= 4)) return false;
		if (term !== '' && !r.searchText.includes(term)) return false;
		return true;
	});
}

export class ShareList {
	revisions = $state.raw<ListedRevision[]>([]);
	filteredRevisions = $state.raw<ListedRevision[]>([]);
	isLoadingList = $state(false);
	listError = $state('');
	lastUpdate = $state<number | undefined>(undefined);
	searchTerm = $state('');
	manufacturers = $state.raw<string[]>([]);
	currentPage = $state(1);
	readonly itemsPerPage = ITEMS_PER_PAGE;
	/** Selected rids in the order they were selected. */
	selectedRids = $state.raw<number[]>([]);

	#selectedManufacturer = $state('all');
	#filterByManufacturerUpload = $state(false);
	#minRating = $state(0);
	#filterRealTested = $state(false);
	#searchTimer: ReturnType<typeof setTimeout> | undefined;
	#service: GDTFShareService;

	constructor(service: GDTFShareService = gdtfShareService) {
		this.#service = service;
	}

	get totalPages(): number {
		return Math.ceil(this.filteredRevisions.length / ITEMS_PER_PAGE);
	}

	get displayedRevisions(): ListedRevision[] {
		const start = (this.currentPage - 1) * ITEMS_PER_PAGE;
		return this.filteredRevisions.slice(start, start + ITEMS_PER_PAGE);
	}

	get selectAll(): boolean {
		const page = this.displayedRevisions;
		return page.length > 0 && page.every((r) => this.selectedRids.includes(r.rid));
	}

	/** "Affichage 51 à 100 sur 120 fixture(s)". */
	get countLine(): string {
		const total = this.filteredRevisions.length;
		const first = (this.currentPage - 1) * ITEMS_PER_PAGE + 1;
		const last = Math.min(this.currentPage * ITEMS_PER_PAGE, total);
		return `Affichage ${first} à ${last} sur ${total} fixture(s)`;
	}

	get selectedManufacturer(): string {
		return this.#selectedManufacturer;
	}
	set selectedManufacturer(value: string) {
		this.#selectedManufacturer = value;
		this.#applyFilters();
	}
	get filterByManufacturerUpload(): boolean {
		return this.#filterByManufacturerUpload;
	}
	set filterByManufacturerUpload(value: boolean) {
		this.#filterByManufacturerUpload = value;
		this.#applyFilters();
	}
	get minRating(): number {
		return this.#minRating;
	}
	set minRating(value: number) {
		this.#minRating = Number(value);
		this.#applyFilters();
	}
	get filterRealTested(): boolean {
		return this.#filterRealTested;
	}
	set filterRealTested(value: boolean) {
		this.#filterRealTested = value;
		this.#applyFilters();
	}

	async loadRevisions(): Promise<void> {
		this.isLoadingList = true;
		this.listError = '';
		const reply = await this.#service.getList();
		this.isLoadingList = false;
		if (reply.result && reply.list) {
			this.revisions = reply.list.map((r) => ({ ...r, searchText: searchTextOf(r) }));
			this.lastUpdate = reply.timestamp ?? Math.floor(Date.now() / 1000);
			this.manufacturers = this.#service.getManufacturers(reply.list);
			this.#applyFilters();
		} else {
			this.listError = reply.error || 'Failed to load list';
			toastStore.error('Library unavailable — check connection');
		}
	}

	/** Applies the text once typing has paused for 300 ms. */
	handleSearchInput(text: string): void {
		clearTimeout(this.#searchTimer);
		this.#searchTimer = setTimeout(() => {
			this.searchTerm = text;
			this.#applyFilters();
		}, SEARCH_PAUSE_MS);
	}

	/** Stops a pending search (the page is going away). */
	dispose(): void {
		clearTimeout(this.#searchTimer);
	}

	goToPage(page: number): void {
		if (page >= 1 && page <= this.totalPages) this.currentPage = page;
	}

	isSelected(rid: number): boolean {
		return this.selectedRids.includes(rid);
	}

	toggleSelection(rid: number): void {
		this.selectedRids = this.isSelected(rid) ? this.selectedRids.filter((r) => r !== rid) : [...this.selectedRids, rid];
	}

	toggleSelectAll(): void {
		const page = this.displayedRevisions.map((r) => r.rid);
		if (this.selectAll) this.selectedRids = this.selectedRids.filter((r) => !page.includes(r));
		else this.selectedRids = [...this.selectedRids, ...page.filter((r) => !this.selectedRids.includes(r))];
	}

	clearSelection(): void {
		this.selectedRids = [];
	}

	#applyFilters(): void {
		this.filteredRevisions = filterRevisions(this.revisions, {
			selectedManufacturer: this.#selectedManufacturer,
			filterByManufacturerUpload: this.#filterByManufacturerUpload,
			minRating: this.#minRating,
			filterRealTested: this.#filterRealTested,
			searchTerm: this.searchTerm
		});
		this.currentPage = 1;
	}
}

export function createShareList(service?: GDTFShareService): ShareList {
	return new ShareList(service);
}
