// Reads and writes show files through the shell's file and dialog plugins and holds the plan's dirty
// flag. Every failure goes through one handler (`handleError`) and the operation gives false or null;
// the current file and the flag change only after a read or write has succeeded.
import { dialog, fs } from '$lib/bridge';
import { buildDataPaths, getDataDirectory } from '$lib/common/dataPaths';
import { asciiFileStem, cutToBytes, visibleName } from '$lib/common/fileNames';
import { documentLoadNotes, parseShowText, toShowText } from '$lib/model/showText';
import { isShowFileInShowsFolder } from '$lib/model/showsIndex';

export interface FileManagerOptions {
	onFileLoaded?: (document: unknown, fileName: string) => void;
	onFileSaved?: (fileName: string) => void;
	onError?: (error: unknown, operationName: string) => void;
	onMarkDirty?: () => void;
}

export const RECENT_FILES_KEY = 'quarv_recent_files';
const MAX_RECENT_FILES = 10;
const JSON_FILTER = [{ name: 'JSON Files', extensions: ['json'] }];

/** "<name>.json" for the save dialog: blanks to "_", only ASCII letters, digits, "_" and "-", lower case. */
export function proposedShowFileName(name: string | undefined): string {
	return `${asciiFileStem(name)}.json`;
}

/** A show name made safe to stand inside one file name: no separator, no "..", no control character, bounded. */
export function fileNamePart(name: string): string {
	return cutToBytes(
		visibleName(name)
			.replace(/[/\\]/g, '_')
			.replace(/\.{2,}/g, '_')
	);
}

/**
 * A show file read and parsed, with a note when it ends early. Started on its own, it runs while the
 * editor builds its engine; `loadFromJSON` then takes it as read.
 */
export async function readShowFile(path: string): Promise<unknown> {
	const text = await fs.readTextFileStreamed(path);
	const parsed = parseShowText(text);
	const document = parsed.value;
	if (parsed.truncatedAt !== undefined && document && typeof document === 'object') {
		documentLoadNotes.set(document, [
			`the file ends early (after ${parsed.truncatedAt} characters): only its complete part was read`
		]);
	}
	return document;
}

function storage(): Storage | null {
	try {
		return globalThis.localStorage ?? null;
	} catch {
		return null;
	}
}

function pngBytes(dataUrl: string): Uint8Array {
	const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
	const raw = atob(base64);
	const bytes = new Uint8Array(raw.length);
	for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
	return bytes;
}

export class FileManager {
	onFileLoaded?: (document: unknown, fileName: string) => void;
	onFileSaved?: (fileName: string) => void;
	onError?: (error: unknown, operationName: string) => void;
	readonly onMarkDirty?: () => void;
	currentFilePath: string | null = null;
	currentFileName: string | null = null;
	isDirty = false;
	// Counts edits, so a save that completes after further edits leaves the plan marked changed.
	#edits = 0;
	// Set after a damaged file was restored: its original text is kept aside before it is overwritten.
	#keepOriginalOf: string | null = null;

	constructor(options: FileManagerOptions = {}) {
		this.onFileLoaded = options.onFileLoaded;
		this.onFileSaved = options.onFileSaved;
		this.onError = options.onError;
		this.onMarkDirty = options.onMarkDirty;
	}

	/** Sets the flag, then notifies (the scene manager's change listeners). */
	markDirty = (): void => {
		this.#edits += 1;
		this.isDirty = true;
		this.onMarkDirty?.();
	};

	/** Clears the flag; notifies nobody. */
	markClean(): void {
		this.isDirty = false;
	}

	hasUnsavedChanges(): boolean {
		return this.isDirty;
	}

	getCurrentFile(): { path: string | null; name: string | null; isDirty: boolean } {
		return { path: this.currentFilePath, name: this.currentFileName, isDirty: this.isDirty };
	}

	reset(): void {
		this.currentFilePath = null;
		this.currentFileName = null;
		this.isDirty = false;
		this.#keepOriginalOf = null;
	}

	setCallbacks(callbacks: Pick<FileManagerOptions, 'onFileLoaded' | 'onFileSaved' | 'onError'>): void {
		if (callbacks.onFileLoaded) this.onFileLoaded = callbacks.onFileLoaded;
		if (callbacks.onFileSaved) this.onFileSaved = callbacks.onFileSaved;
		if (callbacks.onError) this.onError = callbacks.onError;
	}

	extractFileName(path: string): string {
		const last = path.split(/[/\\]/).pop() ?? '';
		return last === '' ? path : last;
	}

	handleError(error: unknown, operationName: string): void {
		console.error(`FileManager error in ${operationName}:`, error);
		this.onError?.(error, operationName);
	}

	/**
	 * The file last loaded could not be restored whole: before the next save replaces it, its text is
	 * copied beside it, so nothing the designer saved is lost to a partial restore.
	 */
	keepOriginalBeforeNextSave(): void {
		this.#keepOriginalOf = this.currentFilePath;
	}

	/** "<folder>/<stem>.damaged-<time>.json" beside a show file. */
	originalCopyPath(path: string, now = new Date()): string {
		const stamp = now.toISOString().replace(/[:.]/g, '-');
		const stem = path.replace(/\.json$/i, '');
		return `${stem}.damaged-${stamp}.json`;
	}

	async #keepOriginal(path: string): Promise<void> {
		if (this.#keepOriginalOf === null || this.#keepOriginalOf !== path) return;
		let text: string | null = null;
		try {
			text = await fs.readTextFile(path);
		} catch {
			text = null; // nothing left to keep
		}
		if (text !== null) await fs.writeFile(this.originalCopyPath(path), new TextEncoder().encode(text));
		this.#keepOriginalOf = null;
	}

	/**
	 * A show file lives in the data folder's "shows" folder: the editor opens no other (the shows index is
	 * outside input), so a show saved anywhere else could not be opened again. Such a target is refused
	 * before anything is written.
	 */
	#checkShowTarget(path: string): void {
		if (isShowFileInShowsFolder(path)) return;
		const root = getDataDirectory();
		const shows = root ? buildDataPaths(root).shows : null;
		throw new Error(
			shows
				? `${path} is not a .json file in the shows folder ${shows}: shows are saved there, so they can be opened again — nothing was written`
				: 'no data folder is set, so there is no shows folder to save in — nothing was written'
		);
	}

	async #write(path: string, data: unknown): Promise<string> {
		this.#checkShowTarget(path);
		await this.#keepOriginal(path);
		await fs.writeFile(path, new TextEncoder().encode(toShowText(data)));
		return this.extractFileName(path);
	}

	#afterSave(path: string, fileName: string, editsAtStart: number): void {
		this.currentFilePath = path;
		this.currentFileName = fileName;
		if (this.#edits === editsAtStart) this.isDirty = false;
		this.onFileSaved?.(fileName);
	}

	#askSavePath(data: unknown): Promise<string | null> {
		const root = getDataDirectory();
		const name = proposedShowFileName((data as { name?: string } | null)?.name);
		const defaultPath = root ? `${buildDataPaths(root).showsJSON}/${name}` : name;
		return dialog.save({ defaultPath, filters: JSON_FILTER });
	}

	async saveAsJSON(data: unknown, path?: string): Promise<boolean> {
		const editsAtStart = this.#edits;
		try {
			const target = path ?? (await this.#askSavePath(data));
			if (!target) return false;
			const fileName = await this.#write(target, data);
			this.#afterSave(target, fileName, editsAtStart);
			return true;
		} catch (error) {
			this.handleError(error, 'saveAsJSON');
			return false;
		}
	}

	async save(data: unknown): Promise<boolean> {
		if (!this.currentFilePath) return this.saveAsJSON(data);
		const editsAtStart = this.#edits;
		const target = this.currentFilePath;
		try {
			const fileName = await this.#write(target, data);
			this.#afterSave(target, fileName, editsAtStart);
			return true;
		} catch (error) {
			this.handleError(error, 'save');
			return false;
		}
	}

	/** The parsed document, or null. A file whose end is missing gives what it holds, with a note. */
	/** The show file at `path`; `read` is its reading when it was started already (`readShowFile`). */
	async loadFromJSON(path?: string, read?: Promise<unknown>): Promise<unknown> {
		try {
			if (!path) throw new Error('File picker not implemented yet');
			const document = await (read ?? readShowFile(path));
			const fileName = this.extractFileName(path);
			this.currentFilePath = path;
			this.currentFileName = fileName;
			this.isDirty = false;
			this.#keepOriginalOf = null;
			this.onFileLoaded?.(document, fileName);
			return document;
		} catch (error) {
			this.handleError(error, 'loadFromJSON');
			return null;
		}
	}

	/** A copy under the application-data folder; never touches the current file or the flag. */
	async autoSave(data: unknown): Promise<boolean> {
		try {
			const name = fileNamePart(String((data as { name?: unknown } | null)?.name ?? ''));
			const time = new Date().toISOString().replace(/[:.]/g, '-');
			await fs.mkdir('quarv/autosaves', { baseDir: fs.BaseDirectory.AppData, recursive: true });
			const path = `quarv/autosaves/autosave_${name}_${time}.json`;
			await fs.writeFile(path, new TextEncoder().encode(toShowText(data)), { baseDir: fs.BaseDirectory.AppData });
			return true;
		} catch (error) {
			console.error('Auto-save failed:', error);
			return false;
		}
	}

	/** A relative path is taken from the home folder; any failure gives false. */
	async fileExists(path: string): Promise<boolean> {
		try {
			return await fs.exists(path, { baseDir: fs.BaseDirectory.Home });
		} catch {
			return false;
		}
	}

	async exportScreenshot(canvas: HTMLCanvasElement, path?: string): Promise<boolean> {
		try {
			const target =
				path ??
				(await dialog.save({ defaultPath: 'screenshot.png', filters: [{ name: 'PNG Images', extensions: ['png'] }] }));
			if (!target) return false;
			await fs.writeFile(target, pngBytes(canvas.toDataURL('image/png')));
			return true;
		} catch (error) {
			this.handleError(error, 'exportScreenshot');
			return false;
		}
	}

	async exportObjects(
		objects: readonly {
			name: string;
			type: string;
			position: { toArray(): number[] };
			rotation: { x: number; y: number; z: number; order: string };
			scale: { toArray(): number[] };
			userData: Record<string, unknown>;
		}[],
		path?: string
	): Promise<boolean> {
		let record: unknown;
		try {
			record = {
				version: '1.0',
				exportedAt: new Date().toISOString(),
				objectCount: objects.length,
				objects: objects.map((o) => ({
					name: o.name,
					type: o.type,
					position: o.position.toArray(),
					rotation: [o.rotation.x, o.rotation.y, o.rotation.z, o.rotation.order],
					scale: o.scale.toArray(),
					userData: o.userData
				}))
			};
		} catch (error) {
			this.handleError(error, 'exportObjects');
			return false;
		}
		try {
			const target = path ?? (await this.#askSavePath({ name: 'objects' }));
			if (!target) return false;
			await fs.writeFile(target, new TextEncoder().encode(toShowText(record)));
			return true;
		} catch (error) {
			this.handleError(error, 'saveAsJSON');
			return false;
		}
	}

	// ---- recent files (kept in local storage, most recent first) ----

	getRecentFiles(): string[] {
		try {
			const text = storage()?.getItem(RECENT_FILES_KEY);
			if (!text) return [];
			const list: unknown = JSON.parse(text);
			return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
		} catch {
			return [];
		}
	}

	addToRecentFiles(path: string): void {
		const list = [path, ...this.getRecentFiles().filter((p) => p !== path)].slice(0, MAX_RECENT_FILES);
		try {
			storage()?.setItem(RECENT_FILES_KEY, JSON.stringify(list));
		} catch {
			// Storage full or refused: the list is only a convenience.
		}
	}

	clearRecentFiles(): void {
		try {
			storage()?.removeItem(RECENT_FILES_KEY);
		} catch {
			// as above
		}
	}
}
