// "Import MVR" into the open show and "Export MVR" of it, with the notices that sum up what each did.
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import type { ShowIndexEntry } from '$lib/model/showsIndex';
import { importMvr, readMvr, type MvrRead } from '$lib/document/mvrImport';
import { exportMvr } from '$lib/document/mvrExport';
import { pageYield } from '$lib/model/pageSlices';
import { MAX_UNIVERSE } from '$lib/model/universes';
import { clearScaleReview } from '$lib/model/imported/scaleReview';
import { currentDataPaths, errorMessage } from './support';

/** The page state an import reads and writes. */
export interface MvrHost {
	readonly sceneManager: SceneManager | null;
	readonly showEntry: ShowIndexEntry | null;
	readonly destroyed: boolean;
	importing: boolean;
	/** Set by an import: until the show is saved, leaving takes its entry away. */
	imported: boolean;
	hasUnsavedChanges: boolean;
	planReplaced(sm: SceneManager): void;
	/** Frames the imported plan. */
	takeFirstView(sm: SceneManager): Promise<void>;
	readonly drawers: { openDrawer(id: string): void };
}

/** Refused archive files are named every one, in one notice; other deviations are summed up. */
function announceWarnings(all: readonly string[]): void {
	const refused = all.filter((w) => /^(GDTF|Model) file refused: /.test(w));
	const warnings = all.filter((w) => !refused.includes(w));
	if (refused.length > 0) {
		console.warn(refused.join('\n'));
		toastStore.error(
			`${refused.length} ${refused.length === 1 ? 'file' : 'files'} of the archive refused — ${refused.join('; ')}`
		);
	}
	if (warnings.length > 0 && warnings.length <= 3) for (const w of warnings) toastStore.info(w);
	else if (warnings.length > 3) toastStore.info(`${warnings[0]} … and ${warnings.length - 1} more deviations`);
}

export class MvrExchange {
	readonly #host: MvrHost;
	/** A reading started before the plan was there to take it. */
	#ahead: { path: string; read: Promise<MvrRead> } | null = null;

	constructor(host: MvrHost) {
		this.#host = host;
	}

	/**
	 * Starts the native reading of the file the show was made for, so that it runs while the page builds
	 * the engine; `importMvrIntoShow` of the same path then takes it up.
	 */
	readAhead(path: string): void {
		const paths = currentDataPaths();
		const read = readMvr(path, paths?.gdtfFiles ?? '', paths?.showsMVR, paths?.files3d);
		// A page left before the import took it up: the failure is nobody's to report.
		read.catch(() => {});
		this.#ahead = { path, read };
	}

	async importMvrIntoShow(path: string): Promise<void> {
		const host = this.#host;
		const sm = host.sceneManager;
		const entry = host.showEntry;
		const started = this.#ahead?.path === path ? this.#ahead.read : undefined;
		this.#ahead = null;
		if (host.importing || !sm || !entry) return;
		host.importing = true;
		host.imported = true;
		// The overlay covers the canvas: the half-built plan is not drawn, and the rig draws once at the end.
		sm.viewport.drawingPaused = true;
		// Notices wait until the overlay is gone and the rig's first frame drawn, then come a frame apart: a
		// notice card appearing stops the window's frames for a while, which would stall the overlay's
		// progress or lengthen that first frame.
		const releaseNotices = toastStore.hold();
		clearScaleReview();
		try {
			const paths = currentDataPaths();
			const result = await importMvr(
				path,
				sm,
				paths?.gdtfFiles ?? '',
				entry.name,
				paths?.showsMVR,
				paths?.files3d,
				started
			);
			if (!result.success) {
				toastStore.error(`Import failed: ${result.error || 'unknown error'}`);
				return;
			}
			if (host.destroyed) return;
			host.planReplaced(sm);
			sm.syncViewportSize();
			await host.takeFirstView(sm);
			toastStore.success(`MVR imported — ${result.fixtureCount} fixtures, ${result.layerCount} layers`);
			if (result.skippedTypes.length > 0)
				toastStore.info(`Skipped unsupported node types: ${result.skippedTypes.join(', ')}`);
			announceWarnings(result.warnings);
			// Only fixtures that really are placeholders: a type with its models is drawn as itself.
			const placeholders = result.placeholderCount ?? 0;
			if (placeholders > 0)
				toastStore.info(
					`${placeholders} ${placeholders === 1 ? 'fixture' : 'fixtures'} loaded with placeholder geometry — open Library to load GDTF models`,
					{ action: { label: 'Open Library', fn: () => host.drawers.openDrawer('library') } }
				);
			sm.files.markDirty();
			host.hasUnsavedChanges = true;
		} catch (error) {
			toastStore.error(`Import failed: ${errorMessage(error)}`);
		} finally {
			host.importing = false;
			sm.viewport.drawingPaused = false;
			const twoFrames = async () => {
				await pageYield();
				await pageYield();
			};
			await twoFrames();
			await releaseNotices(twoFrames);
		}
	}

	async exportShowMvr(): Promise<void> {
		const sm = this.#host.sceneManager;
		const entry = this.#host.showEntry;
		if (!sm || !entry) return;
		try {
			const paths = currentDataPaths();
			const result = await exportMvr(sm, entry, {
				gdtfDir: paths?.gdtfFiles,
				mvrDir: paths?.showsMVR,
				files3dDir: paths?.files3d ?? ''
			});
			if (!result) return;
			if (!result.success) {
				toastStore.error(`Export failed: ${result.error || 'unknown error'}`);
				return;
			}
			const fileName = result.filePath ? (result.filePath.split(/[/\\]/).pop() ?? 'show.mvr') : 'show.mvr';
			// A file the scene names that did not go into the archive is no plain success: the export says which.
			const missing = result.missingGdtf ?? [];
			if (missing.length > 0) {
				const shown = missing.length > 8 ? [...missing.slice(0, 8), `and ${missing.length - 8} more`] : missing;
				toastStore.error(
					`MVR ${fileName} exported with ${missing.length} missing ${missing.length === 1 ? 'file' : 'files'}: ${shown.join(', ')}`
				);
				console.warn('[export_mvr] missing files:', missing);
			} else toastStore.success(`MVR exported: ${fileName}`);
			const unwritten = result.unwrittenAddresses;
			if (unwritten.length > 0) {
				const shown = unwritten.length > 8 ? [...unwritten.slice(0, 8), `and ${unwritten.length - 8} more`] : unwritten;
				toastStore.info(
					`Not written to the MVR file (universes are whole numbers from 1 to ${MAX_UNIVERSE}): ${shown.join(', ')}`
				);
				console.warn('[export_mvr] addresses not written:', unwritten);
			}
		} catch (error) {
			toastStore.error(`Export failed: ${errorMessage(error)}`);
		}
	}
}
