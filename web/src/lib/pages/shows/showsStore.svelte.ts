// The list of shows as one page sees it. Each page makes its own store.
import { dialog } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import {
	addShowEntry,
	createShowEntry,
	deleteShow,
	loadShowsIndex,
	saveShowsIndex,
	type ShowIndexEntry
} from '$lib/model/showsIndex';

export interface ShowsStoreOptions {
	/** Loads a page afresh (a full load, so the editor starts with a new scene). */
	navigate?: (url: string) => void;
}

function reason(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

export class ShowsStore {
	shows = $state.raw<ShowIndexEntry[]>([]);
	isLoading = $state(true);
	#navigate: (url: string) => void;

	constructor(options: ShowsStoreOptions = {}) {
		this.#navigate = options.navigate ?? ((url) => window.location.assign(url));
	}

	async load(): Promise<void> {
		this.isLoading = true;
		try {
			this.shows = await loadShowsIndex();
		} catch (error) {
			toastStore.error(`Could not read shows list: ${reason(error)}`);
		} finally {
			this.isLoading = false;
		}
	}

	/** Adds the entry; its id on success, null after a notification otherwise. */
	async #add(name: string, description: string): Promise<string | null> {
		try {
			const entry = await createShowEntry(name, description);
			if (await addShowEntry(entry)) return entry.id;
			toastStore.error('Error creating show');
		} catch (error) {
			toastStore.error(`Error creating show: ${reason(error)}`);
		}
		return null;
	}

	async create(name: string, description: string): Promise<void> {
		if ((await this.#add(name, description)) !== null) await this.load();
	}

	async createAndNavigate(name: string, description: string, beforeNavigate?: () => void): Promise<void> {
		const id = await this.#add(name, description);
		if (id === null) return;
		await this.load();
		beforeNavigate?.();
		this.#navigate(`/shows/${id}`);
	}

	/** Lays the changes over the entry, stamps it and saves the list as last loaded. */
	async update(id: string, changes: Partial<ShowIndexEntry>): Promise<boolean> {
		const at = this.shows.findIndex((s) => s.id === id);
		if (at < 0) return false;
		const next = [...this.shows];
		next[at] = { ...this.shows[at]!, ...changes, modified: new Date().toISOString() };
		this.shows = next;
		if (await saveShowsIndex(next)) {
			await this.load();
			return true;
		}
		toastStore.error('Error saving changes');
		return false;
	}

	/** Deletes the show and its file once the user has agreed. */
	async remove(id: string): Promise<void> {
		let agreed = false;
		try {
			agreed = await dialog.confirm('Are you sure you want to delete this show?', {
				title: 'Delete Show',
				kind: 'warning'
			});
		} catch (error) {
			console.error('Delete confirmation failed:', error);
		}
		if (!agreed) return;
		const result = await deleteShow(id);
		if (result.success) await this.load();
		else toastStore.error(`Error deleting show: ${result.error || 'unknown error'}`);
	}
}

export function createShowsStore(options?: ShowsStoreOptions): ShowsStore {
	return new ShowsStore(options);
}
