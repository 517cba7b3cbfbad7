// The GDTF commands: the fixture summary, files inside an archive, primitive
// models, fixture references, and the data folder's layout.
import { nativeCommand } from './registry';

/**
 * Answer of `parse_gdtf_file`: `data` is the fixture summary as JSON text
 * (parse it a second time). The command resolves only with `success` true and
 * `error` null; every failure rejects.
 */
export interface GdtfParseResult {
	success: boolean;
	data: string | null;
	error: string | null;
}

/** Answer of `read_gdtf_file` and `read_primitive_model`: `data` holds the file's byte values. */
export interface GdtfBytesResult {
	success: boolean;
	data?: number[];
	error: string | null;
}

export interface GdtfResources {
	/** Entry names beginning with "models/". */
	models: string[];
	/** Entry names beginning with "wheels/". */
	wheels: string[];
	/** Always empty. */
	textures: string[];
	/** A root entry "thumbnail.png" or "thumbnail.svg", or null. */
	thumbnail: string | null;
	/** Each model entry's size in bytes, as its entry declares it (the reader never gives more). */
	modelSizes?: Record<string, number>;
}

export interface GdtfResourcesResult {
	success: boolean;
	/** The archive path given, echoed. */
	extractDir: string | null;
	resources: GdtfResources;
	error: string | null;
}

/** Answer of the data-folder structure commands: `error` is there only when a creation failed. */
export type DataDirResult = { success: true } | { success: false; error?: string };

const parseGdtfFileCall = nativeCommand<{ path: string }, GdtfParseResult>('parse_gdtf_file');
/**
 * "parse_gdtf_file" {path} → GdtfParseResult. Rejects with "Failed to open GDTF
 * file: {}", "Failed to read GDTF archive: {}", "description.xml not found in
 * GDTF file", "Failed to read description.xml: {}" or "Failed to parse GDTF XML: {}".
 */
export function parseGdtfFile(path: string): Promise<GdtfParseResult> {
	return parseGdtfFileCall({ path });
}

const readGdtfFileCall = nativeCommand<{ gdtfPath: string; filePath: string }, GdtfBytesResult>('read_gdtf_file');
/** "read_gdtf_file" {gdtfPath, filePath}: one entry's bytes. Rejects with "File not found in GDTF: {}" and others. */
export function readGdtfFile(gdtfPath: string, filePath: string): Promise<GdtfBytesResult> {
	return readGdtfFileCall({ gdtfPath, filePath });
}

const readPrimitiveModelCall = nativeCommand<{ name: string }, GdtfBytesResult>('read_primitive_model');
/**
 * "read_primitive_model" {name}: a file below "resources/gdtf-primitives"
 * ("1.0/primitivetype_base.3ds"). Rejects with "Invalid primitive model name: {}" and others.
 */
export function readPrimitiveModel(name: string): Promise<GdtfBytesResult> {
	return readPrimitiveModelCall({ name });
}

const extractGdtfResourcesCall = nativeCommand<{ path: string }, GdtfResourcesResult>('extract_gdtf_resources');
/** "extract_gdtf_resources" {path}: lists the archive's models, wheels and thumbnail; extracts nothing. */
export function extractGdtfResources(path: string): Promise<GdtfResourcesResult> {
	return extractGdtfResourcesCall({ path });
}

const resolveGdtfSpecsCall = nativeCommand<{ dir: string; specs: string[] }, Record<string, string>>(
	'resolve_gdtf_specs'
);
/** "resolve_gdtf_specs" {dir, specs} → each found reference mapped to its file's path; never rejects. */
export function resolveGdtfSpecs(dir: string, specs: readonly string[]): Promise<Record<string, string>> {
	return resolveGdtfSpecsCall({ dir, specs: [...specs] });
}

const checkDataDirectoryStructureCall = nativeCommand<{ rootPath: string }, DataDirResult>(
	'check_data_directory_structure'
);
/** "check_data_directory_structure" {rootPath}: `success` when the folders of the layout exist; never rejects. */
export function checkDataDirectoryStructure(rootPath: string): Promise<DataDirResult> {
	return checkDataDirectoryStructureCall({ rootPath });
}

const createDataDirectoryStructureCall = nativeCommand<{ rootPath: string }, DataDirResult>(
	'create_data_directory_structure'
);
/**
 * "create_data_directory_structure" {rootPath}: makes the layout under
 * rootPath/QUARVINE_data ("Failed to create directory {}: {}"); never rejects.
 */
export function createDataDirectoryStructure(rootPath: string): Promise<DataDirResult> {
	return createDataDirectoryStructureCall({ rootPath });
}
