// Reads and writes show files and holds the plan's dirty flag. The dirty flag and its notification
// work now; the show-file operations arrive with show documents.

export interface FileManagerOptions {
	onFileLoaded?: (document: unknown, fileName: string) => void;
	onFileSaved?: (fileName: string) => void;
	onError?: (error: unknown, operationName: string) => void;
	onMarkDirty: () => void;
}

export class FileManager {
	readonly onFileLoaded?: (document: unknown, fileName: string) => void;
	readonly onFileSaved?: (fileName: string) => void;
	readonly onError?: (error: unknown, operationName: string) => void;
	readonly onMarkDirty: () => void;
	currentFilePath: string | null = null;
	currentFileName: string | null = null;
	isDirty = false;

	constructor(options: FileManagerOptions) {
		this.onFileLoaded = options.onFileLoaded;
		this.onFileSaved = options.onFileSaved;
		this.onError = options.onError;
		this.onMarkDirty = options.onMarkDirty;
	}

	/** Sets the flag, then notifies (the scene manager's change listeners). */
	markDirty = (): void => {
		this.isDirty = true;
		this.onMarkDirty();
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
	}
}
