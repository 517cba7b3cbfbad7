// The technical file: the print layout of the open show, as pages of blocks placed in millimetres on
// A4 portrait. One observable store holds it; every change builds a new value and shares the pages
// and blocks it did not touch, so a value handed out is never altered and may be kept as a snapshot.
import { get, writable, type Writable } from 'svelte/store';
import { newUuid } from '$lib/model/ids';

export type BlockKind = 'viewport-image' | 'scene-table' | 'text-field' | 'legend';

export interface BlockRect {
	x: number;
	y: number;
	w: number;
	h: number;
}

export interface ViewportImageConfig {
	viewId: string | null;
	viewName: string | null;
}

export interface SceneTableConfig {
	setupId: string | null;
	setupName: string | null;
	fontSize?: number;
}

export interface RichTextRun {
	text: string;
	[key: string]: unknown;
}

export interface RichParagraph {
	runs: RichTextRun[];
	fontSize: string;
	align: string;
	[key: string]: unknown;
}

export interface TextFieldConfig {
	paragraphs: RichParagraph[];
}

export interface LegendConfig {
	showLayers: boolean;
	showClasses: boolean;
	showFixtureTypes: boolean;
	showUniverses: boolean;
	showFixtureImages: boolean;
	showPowerSummary: boolean;
	fontSize?: number;
}

export type BlockConfig = ViewportImageConfig | SceneTableConfig | TextFieldConfig | LegendConfig;

export interface TechnicalFileBlock {
	id: string;
	/** One of the four kinds; a block of any other kind is kept and saved as it is. */
	type: BlockKind | string;
	rect: BlockRect;
	config: BlockConfig | Record<string, unknown>;
}

export interface TechnicalFilePage {
	id: string;
	blocks: TechnicalFileBlock[];
}

export interface TechnicalFile {
	pages: TechnicalFilePage[];
}

export function defaultTextFieldConfig(): TextFieldConfig {
	return { paragraphs: [{ runs: [{ text: '' }], fontSize: 'normal', align: 'left' }] };
}

/** The kinds offered by the "Add Block" dialog, with the configuration a new block of each receives. */
export const BLOCK_KINDS: readonly {
	type: BlockKind;
	label: string;
	description: string;
	defaultConfig: () => BlockConfig;
}[] = [
	{
		type: 'viewport-image',
		label: 'Viewport Image',
		description: 'Capture of the 3D scene',
		defaultConfig: () => ({ viewId: null, viewName: null })
	},
	{
		type: 'scene-table',
		label: 'Scene Table',
		description: 'Fixture list with columns',
		defaultConfig: () => ({ setupId: null, setupName: null })
	},
	{
		type: 'text-field',
		label: 'Text Field',
		description: 'Free text or title',
		defaultConfig: defaultTextFieldConfig
	},
	{
		type: 'legend',
		label: 'Legend',
		description: 'Layer / class color key',
		defaultConfig: () => ({
			showLayers: true,
			showClasses: false,
			showFixtureTypes: true,
			showUniverses: true,
			showFixtureImages: false,
			showPowerSummary: false
		})
	}
];

/** A new page; the store is not touched. */
export function createPage(): TechnicalFilePage {
	return { id: newUuid(), blocks: [] };
}

/** A new block holding the given rectangle and configuration objects themselves; the store is not touched. */
export function createBlock(
	type: BlockKind | string,
	rect: BlockRect,
	config: TechnicalFileBlock['config']
): TechnicalFileBlock {
	return { id: newUuid(), type, rect, config };
}

/** The value a newly opened show starts with: one empty page. */
export function initialTechnicalFile(): TechnicalFile {
	return { pages: [createPage()] };
}

export const technicalFileStore: Writable<TechnicalFile> = writable(initialTechnicalFile());

/** The current value, read once (the show save and the export). */
export function currentTechnicalFile(): TechnicalFile {
	return get(technicalFileStore);
}

/** Puts the store back to one empty page; the editor does this each time it opens a show. */
export function resetTechnicalFile(): void {
	technicalFileStore.set(initialTechnicalFile());
}

// A show file written elsewhere may hold a layout without a page list, pages without a block list, or
// blocks without a rectangle or settings. The store keeps such a value as it came, and the save writes
// it back; the editor and the export read it through these two, which see no page where there is no
// page record and leave out blocks that cannot be placed. Edits keep what they do not touch as it is.
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isPlaced = (block: unknown): block is TechnicalFileBlock =>
	isRecord(block) &&
	isRecord(block.config) &&
	isRecord(block.rect) &&
	['x', 'y', 'w', 'h'].every((k) => Number.isFinite((block.rect as Record<string, unknown>)[k]));

/** Records with an id text, each id once (the first holder keeps it). */
function identified<T extends { id: string }>(list: readonly unknown[], keep: (v: unknown) => v is T): T[] {
	const seen = new Set<string>();
	return list.filter((v): v is T => {
		if (!keep(v) || typeof v.id !== 'string' || seen.has(v.id)) return false;
		seen.add(v.id);
		return true;
	});
}

export const pagesOf = (file: TechnicalFile | null | undefined): TechnicalFilePage[] =>
	Array.isArray(file?.pages) ? identified(file.pages, (v): v is TechnicalFilePage => isRecord(v)) : [];

export const blocksOf = (page: TechnicalFilePage): TechnicalFileBlock[] =>
	Array.isArray(page.blocks) ? identified(page.blocks, isPlaced) : [];

const rawPages = (file: TechnicalFile): TechnicalFilePage[] => (Array.isArray(file.pages) ? file.pages : []);
const rawBlocks = (page: TechnicalFilePage): TechnicalFileBlock[] => (Array.isArray(page.blocks) ? page.blocks : []);

// Pages and blocks that do not change keep their identity; ids that match nothing still give a new, equal value.
function mapPage(pageId: string, change: (page: TechnicalFilePage) => TechnicalFilePage): void {
	technicalFileStore.update((file) => ({
		...file,
		pages: rawPages(file).map((page) => (isRecord(page) && page.id === pageId ? change(page) : page))
	}));
}

export function addPage(): void {
	technicalFileStore.update((file) => ({ ...file, pages: [...rawPages(file), createPage()] }));
}

/** The last page is never removed. */
export function removePage(pageId: string): void {
	const file = get(technicalFileStore);
	if (pagesOf(file).length <= 1) return;
	technicalFileStore.set({ ...file, pages: rawPages(file).filter((p) => !isRecord(p) || p.id !== pageId) });
}

export function addBlock(pageId: string, block: TechnicalFileBlock): void {
	mapPage(pageId, (page) => ({ ...page, blocks: [...rawBlocks(page), block] }));
}

/** Each key of the patch replaces the block's value of that key as a whole. */
export function updateBlock(
	pageId: string,
	blockId: string,
	patch: Partial<Pick<TechnicalFileBlock, 'rect' | 'config'>>
): void {
	mapPage(pageId, (page) => ({
		...page,
		blocks: rawBlocks(page).map((b) => (isRecord(b) && b.id === blockId ? { ...b, ...patch } : b))
	}));
}

export function removeBlock(pageId: string, blockId: string): void {
	mapPage(pageId, (page) => ({ ...page, blocks: rawBlocks(page).filter((b) => !isRecord(b) || b.id !== blockId) }));
}

// ---- reading a show file's layout ----

/**
 * How much of a technical file a show file may hand the editor. The page lays every text run out as an
 * element of its own, and laying out a paragraph of 60,000 of them stalled the page for most of a minute;
 * 8,000 pages took as long. An A4 page holds about seventy lines of 12 pt text, so a block never shows
 * more than a hundred or so paragraphs, and the real files seen hold tens of pages of a handful of blocks,
 * each paragraph a few runs; these bounds are far above that. A paragraph counts as one run at least.
 */
export const TECHNICAL_FILE_BOUNDS = {
	pages: 200,
	blocksPerPage: 50,
	paragraphsPerBlock: 500,
	runsPerParagraph: 500,
	runsPerBlock: 1000,
	runsPerPage: 2000
} as const;

const sameMarks = (a: Record<string, unknown>, b: Record<string, unknown>): boolean => {
	const keys = Object.keys(a).filter((k) => k !== 'text');
	return (
		keys.length === Object.keys(b).length - 1 &&
		keys.every((k) => k in b && (a[k] === b[k] || JSON.stringify(a[k]) === JSON.stringify(b[k])))
	);
};

/** Neighbouring runs of one look joined into one, as the editor joins them; the same list when none join. */
export function joinedRuns(runs: readonly unknown[]): unknown[] {
	const out: unknown[] = [];
	let joined = false;
	for (const run of runs) {
		const last = out[out.length - 1];
		if (
			isRecord(run) &&
			isRecord(last) &&
			typeof run.text === 'string' &&
			typeof last.text === 'string' &&
			sameMarks(run, last)
		) {
			out[out.length - 1] = { ...last, text: last.text + run.text };
			joined = true;
		} else out.push(run);
	}
	return joined ? out : (runs as unknown[]);
}

interface Cuts {
	pages: number;
	blocks: number;
	paragraphs: number;
	runs: number;
}

/** A text block's paragraphs within the bounds and the runs the page has left; the same value when nothing changed. */
function boundedParagraphs(list: readonly unknown[], pageBudget: { runs: number }, cuts: Cuts): unknown[] {
	const B = TECHNICAL_FILE_BOUNDS;
	let changed = false;
	let blockRuns = 0;
	const out: unknown[] = [];
	for (const [index, paragraph] of list.entries()) {
		const left = Math.min(B.runsPerBlock - blockRuns, pageBudget.runs);
		if (index >= B.paragraphsPerBlock || left <= 0) {
			cuts.paragraphs += list.length - index;
			changed = true;
			break;
		}
		if (!isRecord(paragraph) || !Array.isArray(paragraph.runs)) {
			out.push(paragraph);
			blockRuns += 1;
			pageBudget.runs -= 1;
			continue;
		}
		const joined = joinedRuns(paragraph.runs);
		const keep = Math.min(joined.length, B.runsPerParagraph, left);
		cuts.runs += joined.length - keep;
		const runs = keep < joined.length ? joined.slice(0, Math.max(1, keep)) : joined;
		if (runs !== paragraph.runs) changed = true;
		out.push(runs === paragraph.runs ? paragraph : { ...paragraph, runs });
		blockRuns += Math.max(1, runs.length);
		pageBudget.runs -= Math.max(1, runs.length);
	}
	return changed ? out : (list as unknown[]);
}

/**
 * A technical file read from a show file, within `TECHNICAL_FILE_BOUNDS`: what lies past a bound is left
 * out, and each kind of cut is named in `notes`. Neighbouring runs of one look are joined first (nothing
 * is lost by that). Everything else is kept as it came, values the editor cannot read included.
 */
export function boundedTechnicalFile(file: Record<string, unknown>, notes: string[]): TechnicalFile {
	const B = TECHNICAL_FILE_BOUNDS;
	const cuts: Cuts = { pages: 0, blocks: 0, paragraphs: 0, runs: 0 };
	if (!Array.isArray(file.pages)) return file as unknown as TechnicalFile;
	let changed = false;
	const pages = file.pages.slice(0, B.pages).map((page) => {
		if (!isRecord(page) || !Array.isArray(page.blocks)) return page;
		cuts.blocks += Math.max(0, page.blocks.length - B.blocksPerPage);
		const budget = { runs: B.runsPerPage };
		let pageChanged = page.blocks.length > B.blocksPerPage;
		const blocks = page.blocks.slice(0, B.blocksPerPage).map((block) => {
			const config = isRecord(block) ? block.config : undefined;
			if (!isRecord(config) || !Array.isArray(config.paragraphs)) return block;
			const paragraphs = boundedParagraphs(config.paragraphs, budget, cuts);
			if (paragraphs === config.paragraphs) return block;
			pageChanged = true;
			return { ...(block as Record<string, unknown>), config: { ...config, paragraphs } };
		});
		if (!pageChanged) return page;
		changed = true;
		return { ...page, blocks };
	});
	cuts.pages = Math.max(0, file.pages.length - B.pages);
	const count = (n: number, one: string, many: string) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
	if (cuts.pages > 0)
		notes.push(`technical file: ${count(cuts.pages, 'page', 'pages')} past the first ${B.pages} left out`);
	if (cuts.blocks > 0)
		notes.push(`technical file: ${count(cuts.blocks, 'block', 'blocks')} past ${B.blocksPerPage} on a page left out`);
	if (cuts.paragraphs > 0)
		notes.push(
			`technical file: ${count(cuts.paragraphs, 'paragraph', 'paragraphs')} left out (at most ${B.paragraphsPerBlock} in a text block, ${B.runsPerBlock.toLocaleString('en')} runs a block, ${B.runsPerPage.toLocaleString('en')} a page)`
		);
	if (cuts.runs > 0)
		notes.push(
			`technical file: ${count(cuts.runs, 'text run', 'text runs')} left out (at most ${B.runsPerParagraph} in a paragraph, ${B.runsPerBlock.toLocaleString('en')} in a block, ${B.runsPerPage.toLocaleString('en')} on a page)`
		);
	return (changed || cuts.pages > 0 ? { ...file, pages } : file) as unknown as TechnicalFile;
}
