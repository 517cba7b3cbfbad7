// Saving the show: Save, Save As and its variant in the shows index, leaving with the leave question, and
// autosave. A show that failed to load is never saved over.
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import {
	addShowEntry,
	deleteShow,
	duplicateShowEntry,
	updateShowEntry,
	type ShowIndexEntry
} from '$lib/model/showsIndex';
import { serializeShow } from '$lib/document/showDocument';
import { errorMessage } from './support';

/** The page state a save reads and writes. */
export interface SavingHost {
	readonly sceneManager: SceneManager | null;
	readonly destroyed: boolean;
	readonly loadError: string | null;
	readonly importing: boolean;
	readonly showLoading: boolean;
	/** The plan came from an import on this visit. */
	readonly imported: boolean;
	showEntry: ShowIndexEntry | null;
	hasUnsavedChanges: boolean;
	readonly dialogs: { switchDialogOpen: boolean };
}

export class ShowSaving {
	saveAsOpen = $state(false);
	autoSaveEnabled = $state(false);
	autoSaveIntervalMinutes = $state(5);
	/** The variant written by a Save As whose index update failed, kept for its Retry. */
	pendingVariant: ShowIndexEntry | null = null;
	readonly #host: SavingHost;
	readonly #navigate: (url: string) => void;
	#saveInFlight = false;
	/** Set once the page leaves on purpose (an answered leave question, a Save As), so no guard holds it. */
	#leaving = false;
	#autoSave: ReturnType<typeof setInterval> | null = null;

	constructor(host: SavingHost, navigate?: (url: string) => void) {
		this.#host = host;
		this.#navigate = navigate ?? ((url) => window.location.assign(url));
	}

	#refuseWhenFailed(): boolean {
		if (this.#host.loadError === null) return false;
		toastStore.error('Show failed to load — saving is disabled to protect the file on disk.');
		return true;
	}

	async handleSave(): Promise<boolean> {
		const host = this.#host;
		const sm = host.sceneManager;
		const entry = host.showEntry;
		if (!sm || !entry) return false;
		if (this.#refuseWhenFailed()) return false;
		if (this.#saveInFlight) return false;
		this.#saveInFlight = true;
		try {
			const document = serializeShow(sm, entry);
			if (!(await sm.saveShow(document))) return false;
			const path = sm.getCurrentFilePath();
			const next = { ...entry, modified: new Date().toISOString() };
			if (path) next.jsonUrl = path;
			host.showEntry = next;
			const updated = await updateShowEntry(next);
			if (updated.success) {
				host.hasUnsavedChanges = false;
				toastStore.success('Show saved');
				return true;
			}
			toastStore.error('Scene saved, but the shows index could not be updated — retry saving.', {
				action: { label: 'Retry', fn: () => void this.handleSave() }
			});
			return false;
		} catch (error) {
			console.error('[handleSave] Save failed:', error);
			toastStore.error(`Save failed: ${errorMessage(error)}`, {
				action: { label: 'Retry', fn: () => void this.handleSave() }
			});
			return false;
		} finally {
			this.#saveInFlight = false;
		}
	}

	async openSaveAs(): Promise<void> {
		if (!this.#host.sceneManager || !this.#host.showEntry) return;
		if (this.#refuseWhenFailed()) return;
		if (this.saveAsOpen) return;
		if (await this.handleSave()) this.saveAsOpen = true;
	}

	async confirmSaveAs(name: string, description: string): Promise<void> {
		const sm = this.#host.sceneManager;
		const entry = this.#host.showEntry;
		if (!sm || !entry || this.#saveInFlight) return;
		this.#saveInFlight = true;
		let variant: ShowIndexEntry;
		try {
			variant = duplicateShowEntry(entry, name, description);
			const document = serializeShow(sm, variant);
			if (!(await sm.saveShowAs(document))) return;
			variant.jsonUrl = sm.getCurrentFilePath() ?? '';
		} catch (error) {
			console.error('[confirmSaveAs] Save As failed:', error);
			toastStore.error(`Save As failed: ${errorMessage(error)}`);
			return;
		} finally {
			this.#saveInFlight = false;
		}
		await this.addVariantToShowsIndex(variant, entry.jsonUrl);
	}

	/**
	 * Adds the variant and opens it. Until that succeeds the page stays on the original show: the engine
	 * goes back to the original's file, so a later Save never writes the variant's path into the
	 * original's entry.
	 */
	async addVariantToShowsIndex(variant: ShowIndexEntry, originalPath?: string): Promise<void> {
		if (this.#saveInFlight) return;
		this.#saveInFlight = true;
		const keepOriginal = () => {
			this.pendingVariant = variant;
			const sm = this.#host.sceneManager;
			if (sm && originalPath !== undefined) {
				sm.files.currentFilePath = originalPath || null;
				sm.files.currentFileName = originalPath ? sm.files.extractFileName(originalPath) : null;
			}
		};
		const retry = { label: 'Retry', fn: () => void this.addVariantToShowsIndex(variant) };
		try {
			const added = await addShowEntry(variant);
			if (!added.success) {
				keepOriginal();
				toastStore.error('Variant saved to disk, but it could not be added to the shows index — retry adding it.', {
					action: retry
				});
				return;
			}
			this.pendingVariant = null;
			this.#leave(`/shows/${variant.id}`);
		} catch (error) {
			keepOriginal();
			console.error('[confirmSaveAs] Index update failed:', error);
			toastStore.error(`Variant saved to disk, but the shows index could not be updated: ${errorMessage(error)}`, {
				action: retry
			});
		} finally {
			this.#saveInFlight = false;
		}
	}

	/** Exit: the shows list, through the leave question when there are unsaved changes. */
	leaveEditor(): void {
		this.leaveTo('/shows');
	}

	/** Whether leaving now would lose edits: the page's flag, or the engine's when the poll has not run yet. */
	#holdsChanges(): boolean {
		const host = this.#host;
		return host.loadError === null && (host.hasUnsavedChanges || host.sceneManager?.hasUnsavedChanges() === true);
	}

	/**
	 * Loads `url` afresh; the navigation guard lets this one through. A show made for an import that was
	 * never saved goes from the shows list: it would open as an empty plan under the imported file's name.
	 */
	#leave(url: string): void {
		this.#leaving = true;
		const entry = this.#host.showEntry;
		if (!this.#host.imported || !entry || entry.jsonUrl) {
			this.#navigate(url);
			return;
		}
		void deleteShow(entry.id)
			.then((removed) => {
				if (!removed.success) console.error(`Could not remove the unsaved import's show: ${removed.error}`);
			})
			.finally(() => this.#navigate(url));
	}

	/**
	 * Leaves for `url`, asking first while there are unsaved changes: "Save" saves and leaves only when the
	 * save succeeded, "Leave anyway" leaves, and without an answer the page stays as it is.
	 */
	leaveTo(url: string): void {
		if (!this.#holdsChanges()) {
			this.#leave(url);
			return;
		}
		toastStore.info('Unsaved changes — Save before leaving?', {
			actions: [
				{
					label: 'Save',
					fn: () =>
						void this.handleSave().then((saved) => {
							if (saved) this.#leave(url);
						})
				},
				{ label: 'Leave anyway', fn: () => this.#leave(url) }
			]
		});
	}

	/**
	 * The page's `beforeNavigate`: a route change away from the editor while it holds unsaved changes (a
	 * link in a drawer or a dialog, the window's back navigation inside the application, a route change by
	 * code) is held and goes through the leave question, whose answer loads the target afresh. The load of
	 * another document (a reload, a back navigation to a page loaded apart) cannot wait for the question:
	 * holding it leaves the window's own confirmation to ask.
	 */
	guardNavigation(navigation: { to: { url: URL } | null; willUnload: boolean; cancel(): void }): void {
		if (this.#leaving || !this.#holdsChanges()) return;
		navigation.cancel();
		const to = navigation.to?.url;
		if (navigation.willUnload || !to) return;
		// Outside a modal dialog the page takes no click: the dialog whose link was followed (the switch
		// dialog's fixture library) closes, so the question can be answered.
		this.#host.dialogs.switchDialogOpen = false;
		this.leaveTo(`${to.pathname}${to.search}${to.hash}`);
	}

	/** Replaces the autosave timer after either setting changed. */
	configureAutoSave(enabled: boolean, minutes: number): void {
		this.autoSaveEnabled = enabled;
		if (Number.isInteger(minutes) && minutes >= 1) this.autoSaveIntervalMinutes = minutes;
		this.dispose();
		if (!this.autoSaveEnabled || this.#host.destroyed) return;
		this.#autoSave = setInterval(() => void this.autoSaveTick(), this.autoSaveIntervalMinutes * 60 * 1000);
	}

	async autoSaveTick(): Promise<void> {
		const host = this.#host;
		if (host.loadError !== null || host.importing || host.showLoading) return;
		if (host.sceneManager?.hasUnsavedChanges()) await this.handleSave();
	}

	/** Stops the autosave timer. */
	dispose(): void {
		if (this.#autoSave) clearInterval(this.#autoSave);
		this.#autoSave = null;
	}
}
