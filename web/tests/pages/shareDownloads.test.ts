// Downloads into a real "gdtf-files" folder: the native download command is
// stood in for by one that writes the file where it is told, as it does.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { GDTFShareService, type ShareRevision } from '$lib/pages/share/gdtfShareService';
import { createShareDownloads, downloadPathFor, downloadRunner } from '$lib/pages/share/shareDownloads.svelte';
import { installDiskNative, readJson, type DiskNative } from '../support/diskNative';
import { installStorage, setDataDirectory, type MemoryStorage } from '../support/storage';

let disk: DiskNative;
let local: MemoryStorage;
let gdtfDir: string;
let service: GDTFShareService;
let errors: MockInstance<typeof console.error>;
/** rids whose download the service refuses, and downloads held until released. */
let missing: Set<number>;
let held: (() => void)[];
let holding: boolean;

const FOLDERS = [
	'fixture library/custom fixtures',
	'fixture library/gdtf-files',
	'3d files',
	'settings',
	'shows/MVR',
	'shows/json'
];

function revision(rid: number, over: Partial<ShareRevision> = {}): ShareRevision {
	return {
		rid,
		fixture: 'Beam 7R',
		manufacturer: 'Acme Lights',
		revision: `R${rid}`,
		uploader: 'Manuf.',
		rating: '4',
		version: '1.2',
		filesize: 100,
		modes: [],
		...over
	};
}

beforeEach(() => {
	({ local } = installStorage());
	disk = installDiskNative();
	setDataDirectory(local, disk.root, { gdtfName: 'alice' });
	for (const f of FOLDERS) mkdirSync(join(disk.root, 'QUARVINE_data', f), { recursive: true });
	gdtfDir = join(disk.root, 'QUARVINE_data', 'fixture library', 'gdtf-files');
	missing = new Set();
	held = [];
	holding = false;
	disk.fake
		.on('check_data_directory_structure', (a) => {
			const ok = FOLDERS.every((f) => existsSync(join(a.rootPath as string, 'QUARVINE_data', f)));
			return ok ? { success: true, error: null } : { success: false, error: 'Missing directory: settings' };
		})
		.on('gdtf_download_file', async (a) => {
			if (holding) await new Promise<void>((resolve) => held.push(resolve));
			if (missing.has(a.rid as number)) return { result: false, error: 'Fichier introuvable.' };
			writeFileSync(a.outputPath as string, `file of ${a.rid}`);
			return { result: true, filePath: a.outputPath };
		});
	service = new GDTFShareService();
	service.isAuthenticated = true;
	errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
	holding = false;
	for (const release of held) release();
	setBridgeForTests(null);
	disk.cleanup();
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	vi.restoreAllMocks();
});

const messages = () => toastStore.toasts.map((t) => t.message);
const library = async () =>
	(
		(await readJson(join(disk.root, 'QUARVINE_data', 'fixture library', 'user-library-index.json'))) as {
			fixtures: { rid: number; filePath: string }[];
		}
	).fixtures.map((f) => [f.rid, f.filePath]);
const inFolder = (name: string) => `${gdtfDir}/${name}`;
const until = async (check: () => boolean) => {
	for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
	expect(check()).toBe(true);
};

describe('a single download', () => {
	it('writes the file into "gdtf-files", lists it in the library and says so', async () => {
		const downloads = createShareDownloads(() => [], service);
		downloads.handleDownload(revision(1));
		expect(downloads.downloadModalOpen).toBe(true);
		await downloads.confirmDownload();
		expect(readFileSync(inFolder('Acme_Lights_Beam_7R_R1.gdtf'), 'utf8')).toBe('file of 1');
		expect(await library()).toEqual([[1, inFolder('Acme_Lights_Beam_7R_R1.gdtf')]]);
		expect(messages()).toEqual(['GDTF downloaded: Beam 7R']);
		expect([downloads.downloadModalOpen, downloads.selectedRevision, downloads.isDownloading]).toEqual([
			false,
			undefined,
			false
		]);
		missing.add(2);
		downloads.handleDownload(revision(2));
		await downloads.confirmDownload();
		expect(messages().at(-1)).toBe('Download failed: Fichier introuvable.');
	});

	it.each([
		['no data directory', () => local.setItem('quarvine_settings', '{}'), 'Répertoire de données non configuré'],
		[
			'an incomplete structure',
			() => rmSync(join(disk.root, 'QUARVINE_data', 'settings'), { recursive: true }),
			"La structure de répertoires n'existe pas"
		]
	])('with %s is refused before anything is fetched', async (_case, spoil, reason) => {
		spoil();
		const downloads = createShareDownloads(() => [], service);
		downloads.handleDownload(revision(1));
		await downloads.confirmDownload();
		expect(messages()).toEqual([`Download unavailable: ${reason} — check data directory in settings.`]);
		expect(downloads.downloadModalOpen).toBe(false);
		expect(disk.fake.callsOf('gdtf_download_file')).toEqual([]);
	});
});

describe('file names that are already taken', () => {
	it('a revision whose names give the same file name gets its rid added; its own file is replaced in place, also once removed', async () => {
		const first = revision(10, { revision: 'R2 beta' });
		const twin = revision(11, { revision: 'R2 beta' });
		writeFileSync(inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf'), 'a file the user put there');
		expect(await downloadPathFor(gdtfDir, first)).toBe(inFolder('Acme_Lights_Beam_7R_R2_beta_10.gdtf'));
		rmSync(inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf'));

		const downloads = createShareDownloads(() => [first, twin], service);
		await downloads.confirmBulkDownload([10, 11], () => {});
		await downloads.confirmBulkDownload([11, 10], () => {});
		expect(await library()).toEqual([
			[10, inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf')],
			[11, inFolder('Acme_Lights_Beam_7R_R2_beta_11.gdtf')]
		]);
		expect(readFileSync(inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf'), 'utf8')).toBe('file of 10');
		expect(readFileSync(inFolder('Acme_Lights_Beam_7R_R2_beta_11.gdtf'), 'utf8')).toBe('file of 11');

		// The first file removed by hand: its name still belongs to its library entry.
		rmSync(inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf'));
		await downloads.confirmBulkDownload([11, 10], () => {});
		expect(await library()).toEqual([
			[10, inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf')],
			[11, inFolder('Acme_Lights_Beam_7R_R2_beta_11.gdtf')]
		]);
		expect(readFileSync(inFolder('Acme_Lights_Beam_7R_R2_beta.gdtf'), 'utf8')).toBe('file of 10');
	});
});

describe('a bulk download', () => {
	it.each([
		[[1, 2, 3], [], 'success', 'Download complete: 3 fixtures added to library'],
		[[1], [], 'success', 'Download complete: 1 fixture added to library'],
		[[1, 2, 99, 3], [2], 'info', 'Download complete: 2 succeeded, 2 failed']
	])('of %j with %j refused reports %s: %s', async (selection, refused, variant, message) => {
		for (const rid of refused) missing.add(rid);
		const listed = [revision(1), revision(2), revision(3)]; // 99 went away in a refresh
		const downloads = createShareDownloads(() => listed, service);
		const clear = vi.fn();
		downloads.handleBulkDownload(selection);
		expect(downloads.bulkDownloadModalOpen).toBe(true);
		await downloads.confirmBulkDownload(selection, clear);
		expect(toastStore.toasts.map((t) => [t.variant, t.message])).toEqual([[variant, message]]);
		expect(clear).toHaveBeenCalledOnce();
		expect(disk.fake.callsOf('gdtf_download_file').map((c) => c.args.rid)).toEqual(selection.filter((r) => r !== 99));
		const logged = errors.mock.calls.filter((c) => c[0] === 'Download error RID').map((c) => c[1]);
		expect(logged).toEqual(refused);
	});

	it('with nothing selected says so and opens no dialog', () => {
		const downloads = createShareDownloads(() => [], service);
		downloads.handleBulkDownload([]);
		expect([downloads.bulkDownloadModalOpen, messages()]).toEqual([false, ['No fixture selected']]);
	});

	it('runs one file after another, reports progress, and a second one waits for the first', async () => {
		holding = true;
		const listed = [1, 2, 3, 4].map((rid) => revision(rid));
		const page = createShareDownloads(() => listed, service);
		const first = page.confirmBulkDownload([1, 2], () => {});
		await until(() => held.length === 1);
		expect([page.isDownloading, page.isBulkRunning, page.downloadProgress]).toEqual([
			true,
			true,
			{ current: 1, total: 2 }
		]);
		// The browser shown again (a new page store) sees the same download and may start another.
		const again = createShareDownloads(() => listed, service);
		expect(again.isDownloading).toBe(true);
		const second = again.confirmBulkDownload([3, 4], () => {});
		held.shift()!();
		await until(() => held.length === 1 && page.downloadProgress.current === 2);
		expect(disk.fake.callsOf('gdtf_download_file').map((c) => c.args.rid)).toEqual([1, 2]);
		holding = false;
		held.shift()!();
		await Promise.all([first, second]);
		expect(disk.fake.callsOf('gdtf_download_file').map((c) => c.args.rid)).toEqual([1, 2, 3, 4]);
		expect((await library()).map(([rid]) => rid)).toEqual([1, 2, 3, 4]);
		expect(messages()).toEqual([
			'Download complete: 2 fixtures added to library',
			'Download complete: 2 fixtures added to library'
		]);
		expect([downloadRunner.isDownloading, downloadRunner.isBulkRunning]).toEqual([false, false]);
	});
});
