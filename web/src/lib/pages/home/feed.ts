// The home page's announcement feed: a JSON list served at the feed address;
// up to three entries are shown. Every failure is silent.
import { announcements } from '$lib/bridge';

export interface Announcement {
	id: string;
	type: string;
	message: string;
	url?: string;
}

export const FEED_TIMEOUT_MS = 4000;
export const FEED_ENTRIES = 3;

const KINDS: Record<string, { dot: string; label: string }> = {
	release: { dot: 'bg-violet-500', label: 'New release' },
	info: { dot: 'bg-blue-500', label: 'Info' },
	tip: { dot: 'bg-amber-500', label: 'Tip' }
};

/** The dot colour class and the label of a kind; other kinds show grey with their own text. */
export function announcementKind(type: string): { dot: string; label: string } {
	return Object.hasOwn(KINDS, type) ? KINDS[type]! : { dot: 'bg-gray-400', label: type };
}

/** Only web pages are opened from the feed: a served link to anything else gets no button. */
export function openableLink(url: unknown): string | null {
	if (typeof url !== 'string') return null;
	try {
		const parsed = new URL(url);
		return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? url : null;
	} catch {
		return null;
	}
}

function asAnnouncement(value: unknown): Announcement | null {
	if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
	const v = value as Record<string, unknown>;
	const entry: Announcement = {
		id: typeof v.id === 'string' ? v.id : String(v.id ?? ''),
		type: typeof v.type === 'string' ? v.type : '',
		message: typeof v.message === 'string' ? v.message : ''
	};
	if (typeof v.url === 'string') entry.url = v.url;
	return entry;
}

/**
 * Fetches the feed with a plain GET, given up after 4000 ms; the first three
 * entries of a list in the order served, nothing for anything else.
 */
export async function fetchAnnouncements(
	url: string,
	fetcher: typeof fetch = fetch,
	timeoutMs = FEED_TIMEOUT_MS
): Promise<Announcement[]> {
	const controller = new AbortController();
	const timer = setTimeout(() => controller.abort(), timeoutMs);
	try {
		const response = await fetcher(url, { method: 'GET', signal: controller.signal });
		if (!response.ok) return [];
		const body: unknown = JSON.parse(await response.text());
		if (!Array.isArray(body)) return [];
		return body
			.slice(0, FEED_ENTRIES)
			.map(asAnnouncement)
			.filter((e): e is Announcement => e !== null);
	} catch {
		return [];
	} finally {
		clearTimeout(timer);
	}
}

/** The entries to show: the feed address from the native side, then the feed; nothing on any failure. */
export async function loadAnnouncements(): Promise<Announcement[]> {
	let url: string;
	try {
		url = await announcements.announcementFeedUrl();
	} catch {
		return [];
	}
	return fetchAnnouncements(url);
}
