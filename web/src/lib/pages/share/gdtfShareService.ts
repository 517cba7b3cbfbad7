// The web side of the GDTF Share conversation. The session cookie, the
// network and the one-at-a-time lock live on the native side; this client
// remembers whether a log-in succeeded, turns every outcome (a rejected call
// included) into a result record, and normalises the list's revisions.
import { share, type GdtfRevision as ListedRevision } from '$lib/bridge';
import { errorText } from '$lib/common/errors';
import type { GdtfMode, GdtfRevision } from '$lib/model/userLibrary';

/** A revision of the list with every missing key at its default. */
export type ShareRevision = GdtfRevision & { filesize: number; modes: GdtfMode[] };

export interface LoginResult {
	result: boolean;
	notice?: string;
	error?: string;
}

export interface ListResult {
	result: boolean;
	timestamp?: number;
	list?: ShareRevision[];
	error?: string;
}

export interface DownloadResult {
	result: boolean;
	filePath?: string;
	error?: string;
}

export const NOT_AUTHENTICATED = "Non authentifié. Veuillez vous connecter d'abord.";

const text = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);
const integer = (value: unknown, fallback: number): number =>
	typeof value === 'number' && Number.isFinite(value) ? value : fallback;

export class GDTFShareService {
	isAuthenticated = false;

	async login(user: string, password: string): Promise<LoginResult> {
		try {
			const reply = await share.gdtfLogin(user, password);
			if (reply?.result === true) this.isAuthenticated = true;
			return reply;
		} catch (error) {
			console.error('Erreur lors du login GDTF Share:', error);
			return { result: false, error: errorText(error, 'Erreur de connexion') };
		}
	}

	normalizeRevision(raw: Partial<ListedRevision> | Partial<Record<keyof GdtfRevision, unknown>>): ShareRevision {
		const r = (raw ?? {}) as Partial<Record<keyof GdtfRevision, unknown>>;
		const revision: ShareRevision = {
			rid: integer(r.rid, 0),
			fixture: text(r.fixture, 'Unknown'),
			manufacturer: text(r.manufacturer, 'Unknown'),
			revision: text(r.revision, '0.0'),
			uploader: text(r.uploader, 'User'),
			rating: text(r.rating, '0'),
			version: text(r.version, '0.0'),
			filesize: integer(r.filesize, 0),
			modes: (Array.isArray(r.modes) ? r.modes : []).map((m: Partial<Record<keyof GdtfMode, unknown>>) => ({
				name: text(m?.name, 'Unknown'),
				dmxfootprint: integer(m?.dmxfootprint, 0)
			}))
		};
		if (typeof r.creationDate === 'number') revision.creationDate = r.creationDate;
		if (typeof r.lastModified === 'number') revision.lastModified = r.lastModified;
		if (typeof r.creator === 'string') revision.creator = r.creator;
		if (typeof r.uuid === 'string') revision.uuid = r.uuid;
		return revision;
	}

	async getList(): Promise<ListResult> {
		if (!this.isAuthenticated) return { result: false, error: NOT_AUTHENTICATED };
		try {
			const reply = await share.gdtfGetList();
			if (reply?.result === true && Array.isArray(reply.list))
				return { ...reply, list: reply.list.map((r) => this.normalizeRevision(r)) };
			return { ...reply, list: undefined };
		} catch (error) {
			console.error('Erreur lors de la récupération de la liste:', error);
			return { result: false, error: errorText(error, 'Erreur de récupération') };
		}
	}

	async downloadFile(rid: number, outputPath: string): Promise<DownloadResult> {
		if (!this.isAuthenticated) return { result: false, error: NOT_AUTHENTICATED };
		try {
			return await share.gdtfDownloadFile(rid, outputPath);
		} catch (error) {
			console.error('Erreur lors du téléchargement:', error);
			return { result: false, error: errorText(error, 'Erreur de téléchargement') };
		}
	}

	async logout(): Promise<void> {
		try {
			await share.gdtfLogout();
			this.isAuthenticated = false;
		} catch (error) {
			console.error('Erreur lors de la déconnexion:', error);
		}
	}

	isLoggedIn(): boolean {
		return this.isAuthenticated;
	}

	getManufacturers(list: readonly { manufacturer: string }[]): string[] {
		return [...new Set(list.map((r) => r.manufacturer))].sort();
	}

	formatFileSize(bytes: number | undefined | null): string {
		if (!bytes) return '0 B';
		const units = ['B', 'KB', 'MB', 'GB'];
		const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), units.length - 1);
		return `${(bytes / 1024 ** i).toFixed(2)} ${units[i]}`;
	}
}

/** The one client of the page: it lives as long as the page, across visits of the browser. */
export const gdtfShareService = new GDTFShareService();

/** The service's sign-up page, opened by "Create an account". */
export const SHARE_SIGN_UP_URL = 'https://gdtf-share.com/';
