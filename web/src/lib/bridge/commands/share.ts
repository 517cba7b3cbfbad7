// The share-service commands. The session (a cookie store) lives on the
// native side; the commands that use it run one at a time under its lock.
// They resolve with `result` false for a refusal the service explains (HTTP
// 401 "Non autorisé. Veuillez vous connecter.", 404 "Fichier introuvable.")
// and reject on transport, parsing and file errors.
import { nativeCommand } from './registry';

/** Keys absent from the service's reply are left out. */
export interface GdtfLoginResponse {
	result: boolean;
	notice?: string;
	error?: string;
}

/** A mode of a revision as the service lists it; absent values come as null. */
export interface GdtfMode {
	name: string;
	dmxfootprint: number | null;
}

/** A fixture revision as the service lists it; absent values come as null. */
export interface GdtfRevision {
	rid: number;
	fixture: string;
	manufacturer: string;
	revision: string;
	/** Unix seconds. */
	creationDate: number | null;
	lastModified: number | null;
	/** "Manuf." for a manufacturer's upload. */
	uploader: string;
	/** Decimal text. */
	rating: string;
	version: string;
	creator: string | null;
	uuid: string | null;
	/** Bytes. */
	filesize: number | null;
	modes: GdtfMode[] | null;
}

export interface GdtfListResponse {
	result: boolean;
	/** Unix seconds. */
	timestamp?: number;
	list?: GdtfRevision[];
	error?: string;
}

export interface DownloadResult {
	result: boolean;
	filePath?: string;
	error?: string;
}

const gdtfLoginCall = nativeCommand<{ user: string; password: string }, GdtfLoginResponse>('gdtf_login');
/** "gdtf_login" {user, password}: the reply's cookies become the session. */
export function gdtfLogin(user: string, password: string): Promise<GdtfLoginResponse> {
	return gdtfLoginCall({ user, password });
}

const gdtfLogoutCall = nativeCommand<Record<string, never>, null>('gdtf_logout');
/** "gdtf_logout" (no arguments): forgets the session's cookies; sends no request. */
export async function gdtfLogout(): Promise<void> {
	await gdtfLogoutCall({});
}

const gdtfGetListCall = nativeCommand<Record<string, never>, GdtfListResponse>('gdtf_get_list');
/** "gdtf_get_list" (no arguments): the revisions, with the session's cookies. */
export function gdtfGetList(): Promise<GdtfListResponse> {
	return gdtfGetListCall({});
}

const gdtfDownloadFileCall = nativeCommand<{ rid: number; outputPath?: string }, DownloadResult>('gdtf_download_file');
/**
 * "gdtf_download_file" {rid, outputPath?}: writes the file there; without a
 * path, to "fixture_{rid}.gdtf" in the process's current folder.
 */
export function gdtfDownloadFile(rid: number, outputPath?: string): Promise<DownloadResult> {
	return gdtfDownloadFileCall({ rid, outputPath });
}

const testGdtfConnectionCall = nativeCommand<{ email: string; password: string }, GdtfLoginResponse>(
	'test_gdtf_connection'
);
/** "test_gdtf_connection" {email, password}: a log-in that touches no session. */
export function testGdtfConnection(email: string, password: string): Promise<GdtfLoginResponse> {
	return testGdtfConnectionCall({ email, password });
}
