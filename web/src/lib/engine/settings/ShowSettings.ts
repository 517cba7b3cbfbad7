// The per-show settings record: grids, light, background, colour source, patching defaults, per-type
// colours, names and thumbnails and the fixture-ID numbering. A passive store: no checks, no events.
import type { ColorSource } from '$lib/model/coloring';

export interface PatchNumberingTypeEntry {
	typeNumber: number;
	nextFree?: number;
	extraBlocks?: number[];
}

export interface PatchNumberingRecord {
	scheme: 'X00Y' | 'X0Y' | 'XY' | string;
	types: Record<string, PatchNumberingTypeEntry>;
}

export interface ShowSettingsRecord {
	gridSize: number;
	gridSpacing: number;
	gridXVisible: boolean;
	gridYVisible: boolean;
	gridZVisible: boolean;
	ambientLightIntensity: number;
	backgroundColor: string;
	colorSource: ColorSource | string;
	autoPatchOnAdd: boolean;
	defaultUniverseCount: number;
	rulerTickSpacing: number;
	fixtureTypeColors?: Record<string, string>;
	fixtureTypeCustomNames?: Record<string, string>;
	fixtureTypeThumbnails?: Record<string, string[] | string>;
	patchNumbering?: PatchNumberingRecord;
	patchTypeHundreds?: Record<string, number>;
	// Keys no reader knows are kept and saved whole.
	[key: string]: unknown;
}

export const DEFAULT_SHOW_SETTINGS: Readonly<ShowSettingsRecord> = Object.freeze({
	gridSize: 10,
	gridSpacing: 0.5,
	gridXVisible: true,
	gridYVisible: true,
	gridZVisible: true,
	ambientLightIntensity: 1,
	backgroundColor: '#1a1a1a',
	colorSource: 'layer',
	autoPatchOnAdd: true,
	defaultUniverseCount: 8,
	rulerTickSpacing: 1
});

type Axis = 'x' | 'y' | 'z';
const axisKey = (axis: Axis | string) => `grid${axis.toUpperCase()}Visible`;

export class ShowSettings {
	#record: ShowSettingsRecord;

	constructor(initial?: Partial<ShowSettingsRecord>) {
		this.#record = { ...DEFAULT_SHOW_SETTINGS, ...(initial ?? {}) };
	}

	// A missing or null key reads as its default.
	#read<K extends keyof typeof DEFAULT_SHOW_SETTINGS>(key: K): ShowSettingsRecord[K] {
		const v = this.#record[key];
		return v === undefined || v === null ? DEFAULT_SHOW_SETTINGS[key] : v;
	}

	getGridSize(): number {
		return this.#read('gridSize');
	}
	getGridSpacing(): number {
		return this.#read('gridSpacing');
	}
	getBackgroundColor(): string {
		return this.#read('backgroundColor');
	}
	getAmbientLightIntensity(): number {
		return this.#read('ambientLightIntensity');
	}
	getColorSource(): ColorSource | string {
		return this.#read('colorSource');
	}
	getDefaultUniverseCount(): number {
		return this.#read('defaultUniverseCount');
	}
	getRulerTickSpacing(): number {
		return this.#read('rulerTickSpacing');
	}
	isAutoPatchOnAdd(): boolean {
		return this.#read('autoPatchOnAdd');
	}
	isGridAxisVisible(axis: Axis | string): boolean {
		const v = this.#record[axisKey(axis)];
		return v === undefined || v === null ? true : (v as boolean);
	}

	getFixtureTypeColors(): Record<string, string> {
		return this.#record.fixtureTypeColors ?? {};
	}
	getFixtureTypeCustomNames(): Record<string, string> {
		return this.#record.fixtureTypeCustomNames ?? {};
	}
	getFixtureTypeColor(type: string): string | undefined {
		return this.#record.fixtureTypeColors?.[type];
	}
	getFixtureTypeCustomName(type: string): string | undefined {
		return this.#record.fixtureTypeCustomNames?.[type];
	}
	getFixtureTypeThumbnails(type: string): string[] {
		const v = this.#record.fixtureTypeThumbnails?.[type];
		if (v === undefined || v === null) return [];
		return typeof v === 'string' ? [v] : v;
	}

	/** The live numbering record, created on first use; older shows' `patchTypeHundreds` seed it once. */
	getPatchNumbering(): PatchNumberingRecord {
		if (!this.#record.patchNumbering) {
			const types: Record<string, PatchNumberingTypeEntry> = {};
			for (const [type, hundreds] of Object.entries(this.#record.patchTypeHundreds ?? {})) {
				types[type] = { typeNumber: hundreds / 100 };
			}
			this.#record.patchNumbering = { scheme: 'X0Y', types };
		}
		return this.#record.patchNumbering;
	}

	setGridSize(v: number): void {
		this.#record.gridSize = v;
	}
	setGridSpacing(v: number): void {
		this.#record.gridSpacing = v;
	}
	setBackgroundColor(v: string): void {
		this.#record.backgroundColor = v;
	}
	setAmbientLightIntensity(v: number): void {
		this.#record.ambientLightIntensity = v;
	}
	setColorSource(v: ColorSource | string): void {
		this.#record.colorSource = v;
	}
	setAutoPatchOnAdd(v: boolean): void {
		this.#record.autoPatchOnAdd = v;
	}
	setDefaultUniverseCount(v: number): void {
		this.#record.defaultUniverseCount = v;
	}
	setRulerTickSpacing(v: number): void {
		this.#record.rulerTickSpacing = v;
	}
	setGridAxisVisibility(axis: Axis | string, visible: boolean): void {
		this.#record[axisKey(axis)] = visible;
	}
	setFixtureTypeColor(type: string, color: string): void {
		(this.#record.fixtureTypeColors ??= {})[type] = color;
	}
	setFixtureTypeCustomName(type: string, name: string): void {
		(this.#record.fixtureTypeCustomNames ??= {})[type] = name;
	}
	addFixtureTypeThumbnail(type: string, dataUrl: string): void {
		const map = (this.#record.fixtureTypeThumbnails ??= {});
		map[type] = [...this.getFixtureTypeThumbnails(type), dataUrl];
	}
	removeFixtureTypeThumbnail(type: string, index: number): void {
		const map = this.#record.fixtureTypeThumbnails;
		if (!map) return;
		const left = this.getFixtureTypeThumbnails(type).filter((_, i) => i !== index);
		if (left.length === 0) delete map[type];
		else map[type] = left;
	}
	clearFixtureTypeThumbnails(type: string): void {
		if (this.#record.fixtureTypeThumbnails) delete this.#record.fixtureTypeThumbnails[type];
	}

	/** A shallow copy holding every key, legacy ones included. */
	toJSON(): ShowSettingsRecord {
		return { ...this.#record };
	}

	/** The defaults overlaid with the record: its keys win, optional keys it lacks are gone. */
	fromJSON(record: Partial<ShowSettingsRecord> | null | undefined): void {
		this.#record = { ...DEFAULT_SHOW_SETTINGS, ...(record ?? {}) };
	}
}
