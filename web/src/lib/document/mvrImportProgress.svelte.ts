// The progress of a running MVR import, for the overlay that covers the canvas meanwhile: the native
// stages' messages, then "building" while the scene is rebuilt.
import type { MvrImportProgress } from '$lib/bridge/commands/mvr';

/** A progress message of the native stages, or "building" while the scene is rebuilt. */
export interface ImportProgress {
	stage: MvrImportProgress['stage'] | 'building';
	completed?: number;
	total?: number;
}

/** The last progress message of the running import; null when none runs. */
class ImportProgressStore {
	#current = $state.raw<ImportProgress | null>(null);
	get current(): ImportProgress | null {
		return this.#current;
	}
	set(progress: ImportProgress): void {
		this.#current = progress;
	}
	clear(): void {
		this.#current = null;
	}
}
export const mvrImportProgress = new ImportProgressStore();

const STAGE_LABELS: Record<string, string> = {
	preparing: 'Preparing import…',
	extracting: 'Extracting resources…',
	parsing: 'Parsing scene',
	building: 'Building geometry'
};

export function formatImportProgress(progress: ImportProgress | null | undefined): string {
	const label = (progress && STAGE_LABELS[progress.stage]) ?? 'Importing MVR…';
	if (progress && progress.total !== undefined && progress.total > 0 && progress.completed !== undefined) {
		return `${label} ${progress.completed} / ${progress.total}`;
	}
	return label;
}

export function importProgressPercent(progress: ImportProgress | null | undefined): number | null {
	if (!progress || progress.total === undefined || progress.total <= 0 || progress.completed === undefined) return null;
	return Math.min(100, Math.round((progress.completed / progress.total) * 100));
}
