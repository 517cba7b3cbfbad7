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

// Pages and blocks that do not change keep their identity; ids that match nothing still give a new, equal value.
function mapPage(pageId: string, change: (page: TechnicalFilePage) => TechnicalFilePage): void {
	technicalFileStore.update((file) => ({
		...file,
		pages: file.pages.map((page) => (page.id === pageId ? change(page) : page))
	}));
}

export function addPage(): void {
	technicalFileStore.update((file) => ({ ...file, pages: [...file.pages, createPage()] }));
}

/** The last page is never removed. */
export function removePage(pageId: string): void {
	const file = get(technicalFileStore);
	if (file.pages.length <= 1) return;
	technicalFileStore.set({ ...file, pages: file.pages.filter((p) => p.id !== pageId) });
}

export function addBlock(pageId: string, block: TechnicalFileBlock): void {
	mapPage(pageId, (page) => ({ ...page, blocks: [...page.blocks, block] }));
}

/** Each key of the patch replaces the block's value of that key as a whole. */
export function updateBlock(
	pageId: string,
	blockId: string,
	patch: Partial<Pick<TechnicalFileBlock, 'rect' | 'config'>>
): void {
	mapPage(pageId, (page) => ({
		...page,
		blocks: page.blocks.map((b) => (b.id === blockId ? { ...b, ...patch } : b))
	}));
}

export function removeBlock(pageId: string, blockId: string): void {
	mapPage(pageId, (page) => ({ ...page, blocks: page.blocks.filter((b) => b.id !== blockId) }));
}
