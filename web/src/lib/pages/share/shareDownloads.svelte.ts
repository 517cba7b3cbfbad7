// Downloads from the share browser into the data folder's "gdtf-files"
// folder, each file added to the user library.
//
// The downloads themselves belong to the page, not to one showing of the
// browser: one runner does them one after another, so leaving the page keeps
// a bulk download going (and the browser shows its progress when it comes
// back), and a second download waits for the first instead of interleaving
// its file names and library writes with it.
import { localData } from '$lib/bridge';
import { checkDataReadiness, getGdtfFilesDirectory } from '$lib/common/dataPaths';
import { toastStore } from '$lib/common/toast.svelte';
import { addDownloadedFixture, loadUserLibrary, normalizeLibraryPath } from '$lib/model/userLibrary';
import { gdtfShareService, type GDTFShareService, type ShareRevision } from './gdtfShareService';

/** Manufacturer_Fixture_Revision.gdtf, every character outside a-z A-Z 0-9 _ . - made "_". */
export function shareDownloadFileName(r: Pick<ShareRevision, 'manufacturer' | 'fixture' | 'revision'>): string {
	return `${r.manufacturer}_${r.fixture}_${r.revision}.gdtf`.replace(/[^a-zA-Z0-9_.-]/g, '_');
}

/**
 * Where a revision's file goes. The plain name, unless that name is taken by
 * something that is not this revision's own: a file already there that no
 * library entry of this revision points at (another revision whose names give
 * the same file name, or a file the user put there), or a library entry of
 * another revision (whose file the user may have removed). Then the rid is
 * added before the extension (Acme_Beam_R2_4711.gdtf), so nothing is
 * overwritten and each library entry keeps its own file.
 */
export async function downloadPathFor(folder: string, r: ShareRevision): Promise<string> {
	const name = shareDownloadFileName(r);
	const plain = `${folder}/${name}`;
	const key = normalizeLibraryPath(plain);
	const holders = (await loadUserLibrary()).fixtures.filter(
		(f) => typeof f.filePath === 'string' && normalizeLibraryPath(f.filePath) === key
	);
	const taken = holders.some((f) => f.rid !== r.rid);
	const own = holders.some((f) => f.rid === r.rid);
	if (!taken && (own || (await localData.checkFileExists(plain))?.exists !== true)) return plain;
	return `${folder}/${name.replace(/\.gdtf$/, '')}_${r.rid}.gdtf`;
}

export interface DownloadProgress {
	current: number;
	total: number;
}

type Readiness = { ok: true; folder: string } | { ok: false };

/** The checks before any download; each failure is told in a notification. */
async function readyFolder(): Promise<Readiness> {
	const readiness = await checkDataReadiness();
	if (!readiness.success) {
		toastStore.error(`Download unavailable: ${readiness.error} — check data directory in settings.`);
		return { ok: false };
	}
	const folder = getGdtfFilesDirectory();
	if (!folder) {
		toastStore.error('Cannot determine download path — check data directory in settings.');
		return { ok: false };
	}
	return { ok: true, folder };
}

class DownloadRunner {
	#running = $state(0);
	#bulk = $state(false);
	#progress = $state<DownloadProgress>({ current: 0, total: 0 });
	#tail: Promise<unknown> = Promise.resolve();

	get isDownloading(): boolean {
		return this.#running > 0;
	}
	/** Whether a bulk download is under way (the progress panel shows). */
	get isBulkRunning(): boolean {
		return this.#bulk;
	}
	get progress(): DownloadProgress {
		return this.#progress;
	}

	/** Runs downloads one operation after the other; the flag covers waiting ones too. */
	#exclusive<T>(work: () => Promise<T>): Promise<T> {
		this.#running++;
		const run = this.#tail.then(work, work);
		this.#tail = run.catch(() => undefined);
		return run.finally(() => this.#running--);
	}

	/** One revision: its path, the file, its library entry. */
	async #fetch(service: GDTFShareService, folder: string, r: ShareRevision) {
		const path = await downloadPathFor(folder, r);
		const result = await service.downloadFile(r.rid, path);
		if (result.result && result.filePath) await addDownloadedFixture(r, result.filePath);
		return result;
	}

	single(service: GDTFShareService, folder: string, r: ShareRevision): Promise<void> {
		return this.#exclusive(async () => {
			const result = await this.#fetch(service, folder, r);
			if (result.result && result.filePath) toastStore.success(`GDTF downloaded: ${r.fixture}`);
			else toastStore.error(`Download failed: ${result.error}`);
		});
	}

	bulk(
		service: GDTFShareService,
		folder: string,
		rids: readonly number[],
		currentRevisions: () => readonly ShareRevision[]
	): Promise<void> {
		return this.#exclusive(async () => {
			this.#bulk = true;
			this.#progress = { current: 0, total: rids.length };
			let succeeded = 0;
			let failed = 0;
			try {
				for (const [i, rid] of rids.entries()) {
					this.#progress = { current: i + 1, total: rids.length };
					// Looked up in whatever list is current when its turn comes.
					const r = currentRevisions().find((x) => x.rid === rid);
					if (!r) {
						failed++;
						continue;
					}
					const result = await this.#fetch(service, folder, r);
					if (result.result && result.filePath) succeeded++;
					else {
						failed++;
						console.error('Download error RID', rid, result.error);
					}
				}
			} finally {
				this.#bulk = false;
			}
			if (failed === 0)
				toastStore.success(`Download complete: ${succeeded} fixture${succeeded > 1 ? 's' : ''} added to library`);
			else toastStore.info(`Download complete: ${succeeded} succeeded, ${failed} failed`);
		});
	}
}

/** The page's one download runner. */
export const downloadRunner = new DownloadRunner();

/** The browser's dialogs and downloads; made each time the browser shows. */
export class ShareDownloads {
	downloadModalOpen = $state(false);
	bulkDownloadModalOpen = $state(false);
	selectedRevision = $state<ShareRevision | undefined>(undefined);
	#revisions: () => readonly ShareRevision[];
	#service: GDTFShareService;

	constructor(revisions: () => readonly ShareRevision[], service: GDTFShareService = gdtfShareService) {
		this.#revisions = revisions;
		this.#service = service;
	}

	get isDownloading(): boolean {
		return downloadRunner.isDownloading;
	}
	get isBulkRunning(): boolean {
		return downloadRunner.isBulkRunning;
	}
	get downloadProgress(): DownloadProgress {
		return downloadRunner.progress;
	}

	handleDownload(r: ShareRevision): void {
		this.selectedRevision = r;
		this.downloadModalOpen = true;
	}

	async confirmDownload(): Promise<void> {
		const r = this.selectedRevision;
		if (!r) return;
		const ready = await readyFolder();
		this.downloadModalOpen = false;
		if (ready.ok) await downloadRunner.single(this.#service, ready.folder, r);
		this.selectedRevision = undefined;
	}

	handleBulkDownload(rids: readonly number[]): void {
		if (rids.length === 0) {
			toastStore.info('No fixture selected');
			return;
		}
		this.bulkDownloadModalOpen = true;
	}

	async confirmBulkDownload(rids: readonly number[], clearSelection: () => void): Promise<void> {
		if (rids.length === 0) return;
		const ready = await readyFolder();
		this.bulkDownloadModalOpen = false;
		if (!ready.ok) return;
		const taken = [...rids];
		try {
			await downloadRunner.bulk(this.#service, ready.folder, taken, this.#revisions);
		} finally {
			clearSelection();
		}
	}
}

export function createShareDownloads(
	revisions: () => readonly ShareRevision[],
	service?: GDTFShareService
): ShareDownloads {
	return new ShareDownloads(revisions, service);
}
