import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ShowIndexEntry } from '$lib/model/showsIndex';
import { announcementKind, fetchAnnouncements, FEED_TIMEOUT_MS, openableLink } from '$lib/pages/home/feed';
import { GlitchPlayer } from '$lib/pages/home/glitch.svelte';
import { homeCountLine, searchShows } from '$lib/pages/home/homeSearch';
import { filterLibrary, formatLibraryDate, formatLibrarySize } from '$lib/pages/home/libraryPanel';
import type { UserLibraryEntry } from '$lib/model/userLibrary';

afterEach(() => vi.useRealTimers());

describe('the show search', () => {
	const shows = [
		{ id: 'a', name: 'Main Stage', description: 'Summer tour' },
		{ id: 'b', name: 'Club Night' },
		{ id: 'c', name: 'Theatre', description: 'Opera house, main hall' }
	] as ShowIndexEntry[];

	it.each([
		['', ['a', 'b', 'c']],
		['   ', ['a', 'b', 'c']],
		['MAIN', ['a', 'c']],
		[' main', ['c']],
		[' tour', ['a']],
		['night', ['b']],
		['stage ', []]
	])('%j leaves %j', (text, ids) => {
		expect(searchShows(shows, text).map((s) => s.id)).toEqual(ids);
	});

	it.each([
		[0, 'No shows yet — hit + to create one'],
		[1, '1 show'],
		[2, '2 shows']
	])('%i shows: %s', (count, line) => {
		expect(homeCountLine(count)).toBe(line);
	});
});

describe('the announcement feed', () => {
	let server: http.Server;
	let base: string;
	const answers = new Map<string, { status?: number; body: string }>();
	const held: http.ServerResponse[] = [];

	beforeAll(async () => {
		server = http.createServer((req, res) => {
			if (req.url === '/held') {
				held.push(res);
				return;
			}
			const a = answers.get(req.url ?? '') ?? { status: 404, body: '{}' };
			res.writeHead(a.status ?? 200, { 'content-type': 'application/json' });
			res.end(a.body);
		});
		await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
		base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
		const entry = (i: number, extra = {}) => ({ id: String(i), type: 'info', message: `entry ${i}`, ...extra });
		answers.set('/five', { body: JSON.stringify([1, 2, 3, 4, 5].map((i) => entry(i))) });
		answers.set('/object', { body: JSON.stringify(entry(1)) });
		answers.set('/not-json', { body: '<html>maintenance</html>' });
		answers.set('/failed', { status: 503, body: JSON.stringify([entry(1)]) });
		answers.set('/odd', { body: JSON.stringify([null, entry(2, { url: 'https://x.org' }), 'text']) });
	});
	afterAll(async () => {
		for (const res of held) res.destroy();
		server.closeAllConnections();
		await new Promise((resolve) => server.close(resolve));
	});

	it.each([
		['/five', ['entry 1', 'entry 2', 'entry 3']],
		['/object', []],
		['/not-json', []],
		['/failed', []],
		['/odd', ['entry 2']]
	])('%s gives %j', async (path, messages) => {
		expect((await fetchAnnouncements(base + path)).map((e) => e.message)).toEqual(messages);
	});

	it('gives up on a reply that has not come after 4000 ms, silently', async () => {
		expect(FEED_TIMEOUT_MS).toBe(4000);
		// The real server holds its answer; a short limit stands for the 4000 ms.
		expect(await fetchAnnouncements(`${base}/held`, fetch, 50)).toEqual([]);
	});

	it('aborts exactly at the limit', async () => {
		vi.useFakeTimers();
		let aborted = false;
		const pending = (_url: RequestInfo | URL, init?: RequestInit) =>
			new Promise<Response>((_resolve, reject) =>
				init?.signal?.addEventListener('abort', () => {
					aborted = true;
					reject(new DOMException('aborted', 'AbortError'));
				})
			);
		const result = fetchAnnouncements('http://feed', pending as typeof fetch);
		await vi.advanceTimersByTimeAsync(3999);
		expect(aborted).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		expect(await result).toEqual([]);
	});

	it.each([
		['release', 'bg-violet-500', 'New release'],
		['info', 'bg-blue-500', 'Info'],
		['tip', 'bg-amber-500', 'Tip'],
		['maintenance', 'bg-gray-400', 'maintenance'],
		['toString', 'bg-gray-400', 'toString']
	])('kind %s: dot %s, label %s', (type, dot, label) => {
		expect(announcementKind(type)).toEqual({ dot, label });
	});

	it.each([
		['https://example.org/news', true],
		['http://example.org', true],
		['javascript:alert(1)', false],
		['file:///etc/passwd', false],
		['mailto:team@example.org', false],
		['not a url', false],
		[undefined, false]
	])('opens %s: %s', (url, opened) => {
		expect(openableLink(url) !== null).toBe(opened);
	});
});

describe('the library panel', () => {
	const entry = (over: Partial<UserLibraryEntry>): UserLibraryEntry => ({
		rid: 1,
		fixture: 'Beam 7R',
		manufacturer: 'Acme',
		revision: 'R1',
		uploader: 'User',
		rating: '4',
		version: '1.2',
		filesize: 0,
		filePath: '/f.gdtf',
		downloadedAt: 0,
		...over
	});
	const fixtures = [
		entry({ rid: 1 }),
		entry({ rid: 2, manufacturer: 'Zen', fixture: 'Wash', revision: 'Beta' }),
		entry({ rid: 3, manufacturer: 'Acme', fixture: 'Spot', revision: 'Local' })
	];

	it.each([
		['all', '', [1, 2, 3]],
		['Acme', '', [1, 3]],
		['all', 'BETA', [2]],
		['Acme', 'beam', [1]],
		['Zen', 'spot', []]
	])('manufacturer %s and search %j leave %j', (manufacturer, search, rids) => {
		expect(filterLibrary(fixtures, manufacturer, search).map((f) => f.rid)).toEqual(rids);
	});

	it.each([
		[undefined, '0 B'],
		[0, '0 B'],
		[1023, '1023 B'],
		[1024, '1.0 KB'],
		[1536, '1.5 KB'],
		[1536000, '1.5 MB']
	])('size %s: %s', (bytes, text) => {
		expect(formatLibrarySize(bytes)).toBe(text);
	});

	it('dates read as day/month/year and 24-hour time, in local time', () => {
		expect(formatLibraryDate(new Date(2025, 2, 5, 14, 7).getTime())).toBe('05/03/2025 14:07');
	});
});

describe('GlitchText timing', () => {
	it('plays once 80 ms after it appears, for its time plus 20 ms, ignoring requests meanwhile', () => {
		vi.useFakeTimers();
		const brand = new GlitchPlayer('brand', () => false);
		brand.mounted();
		vi.advanceTimersByTime(79);
		expect(brand.playing).toBe(false);
		vi.advanceTimersByTime(1);
		expect(brand.playing).toBe(true);
		vi.advanceTimersByTime(400);
		brand.play(); // while playing: ignored, the end stays where it was
		vi.advanceTimersByTime(19);
		expect(brand.playing).toBe(true);
		vi.advanceTimersByTime(1);
		expect(brand.playing).toBe(false);

		const short = new GlitchPlayer('short', () => false);
		short.play();
		vi.advanceTimersByTime(270);
		expect(short.playing).toBe(false);
	});

	it('does not play once gone, nor when the user asks for reduced motion', () => {
		vi.useFakeTimers();
		const gone = new GlitchPlayer('short', () => false);
		gone.mounted();
		gone.dispose();
		vi.advanceTimersByTime(200);
		expect(gone.playing).toBe(false);
		const calm = new GlitchPlayer('short', () => true);
		calm.play();
		expect(calm.playing).toBe(false);
	});
});
