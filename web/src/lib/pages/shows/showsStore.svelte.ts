// The list of shows as one page sees it. Each page makes its own store.
import { dialog } from '$lib/bridge';
import { failureText } from '$lib/common/errors';
import { toastStore } from '$lib/common/toast.svelte';
import {
	addShowEntry,
	changeShowEntry,
	createShowEntry,
	deleteShow,
	loadShowsIndex,
	type ShowIndexEntry
} from '$lib/model/showsIndex';

export interface ShowsStoreOptions {
	/** Loads a page afresh (a full load, so the editor starts with a new scene). */
	navigate?: (url: string) => void;
}

export class ShowsStore {
	shows = $state.raw<ShowIndexEntry[]>([]);
	isLoading = $state(true);
	#navigate: (url: string) => void;

	constructor(options: ShowsStoreOptions = {}) {
		this.#navigate = options.navigate ?? ((url) => window.location.assign(url));
	}

	/** Reads the index; when it cannot, the previous list stays and a notification says why. */
	async load(): Promise<void> {
		this.isLoading = true;
		const read = await loadShowsIndex();
		if (read.success) this.shows = read.shows;
		else toastStore.error(failureText('Could not read shows list', read.error));
		this.isLoading = false;
	}

	/** Adds the entry; its id on success, null after a notification otherwise. */
	async #add(name: string, description: string): Promise<string | null> {
		const entry = await createShowEntry(name, description);
		const added = await addShowEntry(entry);
		if (added.success) return entry.id;
		toastStore.error(failureText('Error creating show', added.error));
		return null;
	}

	async create(name: string, description: string): Promise<void> {
		if ((await this.#add(name, description)) !== null) await this.load();
	}

	async createAndNavigate(name: string, description: string, beforeNavigate?: (id: string) => void): Promise<void> {
		const id = await this.#add(name, description);
		if (id === null) return;
		await this.load();
		beforeNavigate?.(id);
		this.#navigate(`/shows/${id}`);
	}

	/**
	 * Lays the changes over the stored entry and stamps it; the index is read again for it, so what
	 * another window changed meanwhile stays.
	 */
	async update(id: string, changes: Partial<ShowIndexEntry>): Promise<boolean> {
		const at = this.shows.findIndex((s) => s.id === id);
		if (at < 0) return false;
		const next = [...this.shows];
		next[at] = { ...this.shows[at]!, ...changes, modified: new Date().toISOString() };
		this.shows = next;
		const saved = await changeShowEntry(id, changes);
		if (saved.success) {
			await this.load();
			return true;
		}
		toastStore.error(failureText('Error saving changes', saved.error));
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
