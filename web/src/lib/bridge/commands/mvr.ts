// The MVR commands: reading an MVR file into flat scene records, and writing
// a show as an MVR file. Both report their own failures inside the result and
// reject only with the dispatcher's argument errors.
import { Channel } from '../core';
import { nativeCommand } from './registry';

// What import_mvr answers. Keys marked optional are left out when absent.

/** An element of the file that the plan does not model, kept as written to go back on export. */
export interface KeptElement {
	name: string;
	attributes: { name: string; value: string }[];
	text?: string;
	children: KeptElement[];
}

export interface ImportedGeometry {
	fileName: string;
	matrix: string;
	instanceKey: string;
}

export interface ImportedAddress {
	universe: number;
	address: number;
	breakId: number;
}

/** CIE 1931 xyY; `y` and `Y` are two keys. A component that is not finite comes as null. */
export interface ImportedColor {
	x: number | null;
	y: number | null;
	Y: number | null;
}

export interface PositionEntry {
	uuid: string;
	name: string;
}

/** One scene object; the tree is given by `parentId` (null at the top). */
export interface MvrImportObject {
	id: string;
	parentId: string | null;
	name: string;
	type: string;
	/** MVR matrix text as the file has it, or the identity "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}". */
	matrix: string;
	gdtfSpec?: string;
	gdtfMode?: string;
	fixtureId?: string;
	fixtureIdNumeric: number;
	addresses: ImportedAddress[];
	classing?: string;
	geometryFile?: string;
	geometries: ImportedGeometry[];
	geometrySourceName?: string;
	unitNumber?: number;
	focusUuid?: string;
	positionUuid?: string;
	color?: ImportedColor;
	dmxInvertPan?: boolean;
	dmxInvertTilt?: boolean;
	function?: string;
	customId?: number;
	multipatch?: string;
	/** What kind of ID `customId` is (MVR's CustomIdType). */
	customIdType?: number;
	/** Its elements that no field stands for (custom commands, alignments, mappings, sources, …). */
	keptElements?: KeptElement[];
	/** The Symbol elements of its Geometries, as written. */
	symbols?: KeptElement[];
	/** Breaks the file lists with the address 0. */
	unpatchedBreaks?: number[];
	chainLength?: number;
}

export interface MvrImportResult {
	success: boolean;
	objects: MvrImportObject[];
	positions: PositionEntry[];
	fixtureCount: number;
	layerCount: number;
	warnings: string[];
	skippedTypes: string[];
	/** The scene's Symdef and MappingDefinition elements. */
	auxElements?: KeptElement[];
	/** The Data elements of its UserData. */
	userData?: KeptElement[];
	/** Present exactly when `success` is false. */
	error?: string;
}

/** One progress message: "preparing" and "extracting" come bare, every "parsing" with both counts. */
export interface MvrImportProgress {
	stage: 'preparing' | 'extracting' | 'parsing';
	completed?: number;
	total?: number;
}

export interface ImportMvrOptions {
	/** Where the archive's GDTF files, the copy of the MVR file and its models go; absent means not written. */
	gdtfOutputDir?: string;
	mvrOutputDir?: string;
	modelsOutputDir?: string;
	/** Called with each progress message, in order, while the import runs. */
	onProgress?: (progress: MvrImportProgress) => void;
}

const importMvrCall = nativeCommand<
	{
		filePath: string;
		gdtfOutputDir?: string;
		mvrOutputDir?: string;
		modelsOutputDir?: string;
		onProgress: Channel<MvrImportProgress>;
	},
	MvrImportResult
>('import_mvr');
/**
 * "import_mvr" {filePath, gdtfOutputDir?, mvrOutputDir?, modelsOutputDir?,
 * onProgress}: the channel is always sent (the command requires it).
 */
export function importMvr(filePath: string, options: ImportMvrOptions = {}): Promise<MvrImportResult> {
	const { onProgress, gdtfOutputDir, mvrOutputDir, modelsOutputDir } = options;
	return importMvrCall({
		filePath,
		gdtfOutputDir,
		mvrOutputDir,
		modelsOutputDir,
		onProgress: new Channel<MvrImportProgress>(onProgress)
	});
}

// What export_mvr reads. Keys spell differently from the import's in places
// (`uuid`, `fixtureID`, `fixtureIDNumeric`, `focus`, `mvrPosition`, nested `children`).

export interface MvrColor {
	x: number;
	y: number;
	Y: number;
}

export interface MvrAddress {
	universe: number;
	address: number;
	breakId?: number | null;
}

export interface GeometryPart {
	fileName: string;
	matrix?: string | null;
}

/** One scene object; optional keys also take null. Several are read only to be type-checked. */
export interface MvrData {
	type: string;
	uuid: string;
	name: string;
	/** MVR matrix text, translation in millimetres. */
	matrix: string;
	classing?: string | null;
	children?: MvrData[];
	gdtfSpec?: string | null;
	gdtfMode?: string | null;
	fixtureID?: string | null;
	fixtureIDNumeric?: number | null;
	addresses?: MvrAddress[];
	layerColor?: string | null;
	length?: number | null;
	classColor?: string | null;
	classVisible?: boolean | null;
	geometryFile?: string | null;
	geometries?: GeometryPart[];
	unitNumber?: number | null;
	focus?: string | null;
	mvrPosition?: string | null;
	color?: MvrColor | null;
	dmxInvertPan?: boolean | null;
	dmxInvertTilt?: boolean | null;
	function?: string | null;
	customId?: number | null;
	multipatch?: string | null;
	/** What kind of ID `customId` is (MVR's CustomIdType). */
	customIdType?: number | null;
	keptElements?: KeptElement[];
	symbols?: KeptElement[];
	unpatchedBreaks?: number[];
	chainLength?: number | null;
}

/** One class of the show; objects name it by `classing`. */
export interface ClassEntry {
	uuid: string;
	name: string;
}

/** The show to export: one tree per layer (only "MVRLayer" entries are written). */
export interface ShowData {
	name: string;
	objects: MvrData[];
	positions?: PositionEntry[];
	/** Written as the scene's classes; absent means the show has none. */
	classes?: ClassEntry[];
	auxElements?: KeptElement[];
	userData?: KeptElement[];
}

/** One file to put into the archive. */
export interface EmbedEntry {
	archiveName: string;
	sourcePath: string;
}

export interface MvrExportResult {
	success: boolean;
	filePath: string | null;
	/** Archive names of the files left out (unreadable, or a name that could leave the archive's folder). */
	missingGdtf: string[];
	/** The type of every object MVR cannot hold where it stands (left out with its subtree), each once. */
	skippedTypes: string[];
	error: string | null;
}

const exportMvrCall = nativeCommand<
	{ showJson: string; outputPath: string; filesToEmbed: EmbedEntry[] },
	MvrExportResult
>('export_mvr');
/**
 * "export_mvr" {showJson, outputPath, filesToEmbed}: `showJson` is the show's
 * JSON text. Writes "{outputPath}.tmp" and renames it into place.
 */
export function exportMvr(
	show: ShowData,
	outputPath: string,
	filesToEmbed: readonly EmbedEntry[]
): Promise<MvrExportResult> {
	return exportMvrCall({ showJson: JSON.stringify(show), outputPath, filesToEmbed: [...filesToEmbed] });
}
