// Fixture and truss labels: text panels around each object, one per slot of the configuration, each
// line a scene-table column formatted as the table shows it. Sprites are rebuilt on refresh and only
// re-placed each frame; they are display-only children and never saved.
import {
	CanvasTexture,
	LinearFilter,
	Sprite,
	SpriteMaterial,
	Vector3,
	type Camera,
	type Object3D,
	type Scene
} from 'three';
import { formatCellValue, getColumn, type TableObject } from '$lib/model/tableColumns';

export type LabelSlotPosition = 'top' | 'bottom' | 'left' | 'right';

export interface LabelColumnEntry {
	id: string;
	color: string;
}

export interface LabelSlot {
	position: LabelSlotPosition | string;
	columns: LabelColumnEntry[];
}

export interface LabelConfig {
	enabled: boolean;
	slots: LabelSlot[];
}

export const LABEL_NAME = '__quarv_label__';

const FONT_PX = 44;
/**
 * What one label may hold: a show file or an MVR names the slots, the columns and the texts, and each
 * label is a canvas as wide as its longest line and as tall as its lines, for every labelled fixture.
 */
export const MAX_LABEL_SLOTS = 8;
export const MAX_LABEL_LINES = 16;
export const MAX_LABEL_CHARACTERS = 120;
const LINE_PX = Math.round(FONT_PX * 1.4);
const MARGIN_PX = Math.round(FONT_PX * 0.5);
const METRES_PER_LINE = 0.2;

export const SLOT_OFFSETS: Readonly<Record<string, readonly [number, number]>> = {
	top: [0, 0.6],
	bottom: [0, -0.6],
	left: [-0.6, 0],
	right: [0.6, 0]
};

export function defaultLabelConfig(): LabelConfig {
	return {
		enabled: false,
		slots: ['top', 'bottom', 'left', 'right'].map((position) => ({ position, columns: [] }))
	};
}

/** A deep copy through JSON: label configurations are plain data. */
export function copyLabelConfig(config: LabelConfig): LabelConfig {
	return JSON.parse(JSON.stringify(config)) as LabelConfig;
}

/** Older files: {position, color, columnIds}; each id becomes an entry in the slot's colour. */
function convertSlot(slot: unknown): LabelSlot {
	if (slot === null || typeof slot !== 'object' || Array.isArray(slot)) throw new Error('Invalid label slot');
	const s = slot as Record<string, unknown>;
	if (Array.isArray(s.columns)) return s as unknown as LabelSlot;
	const color = typeof s.color === 'string' && s.color ? s.color : '#ffffff';
	const ids = Array.isArray(s.columnIds) ? s.columnIds : [];
	return { position: s.position as string, columns: ids.map((id) => ({ id: id as string, color })) };
}

/** A shallow copy with every slot in the current form; a record without a slot list is refused. */
export function normalizeLabelConfig(config: unknown): LabelConfig {
	const c = config as Partial<LabelConfig> | null;
	if (!c || typeof c !== 'object' || !Array.isArray(c.slots)) throw new Error('Invalid label configuration');
	const slots = c.slots
		.slice(0, MAX_LABEL_SLOTS)
		.map(convertSlot)
		.map((slot) =>
			slot.columns.length > MAX_LABEL_LINES ? { ...slot, columns: slot.columns.slice(0, MAX_LABEL_LINES) } : slot
		);
	return { ...c, enabled: c.enabled === true, slots } as LabelConfig;
}

/** Whether `normalizeLabelConfig` keeps only part of the configuration's slots or lines. */
export function labelConfigIsCut(config: unknown): boolean {
	const slots = (config as { slots?: unknown } | null)?.slots;
	if (!Array.isArray(slots)) return false;
	const lines = (slot: unknown) => {
		const s = slot as { columns?: unknown; columnIds?: unknown } | null;
		const list = Array.isArray(s?.columns) ? s.columns : Array.isArray(s?.columnIds) ? s.columnIds : [];
		return list.length;
	};
	return slots.length > MAX_LABEL_SLOTS || slots.slice(0, MAX_LABEL_SLOTS).some((s) => lines(s) > MAX_LABEL_LINES);
}

interface ActiveLabel {
	sprite: Sprite;
	object: Object3D;
	dx: number;
	dy: number;
}

interface LabelLine {
	text: string;
	color: string;
}

function releaseSprite(sprite: Sprite): void {
	sprite.parent?.remove(sprite);
	const material = sprite.material as SpriteMaterial | undefined;
	material?.map?.dispose();
	material?.dispose();
}

/** The canvas, or none where the page offers no 2D drawing (the label is then built without a picture). */
function drawLines(lines: LabelLine[]): { width: number; height: number; texture: CanvasTexture | null } {
	const font = `${FONT_PX}px monospace`;
	const height = LINE_PX * lines.length + 2 * MARGIN_PX;
	const canvas = globalThis.document?.createElement?.('canvas') as HTMLCanvasElement | undefined;
	const measure = canvas?.getContext('2d') ?? null;
	if (!canvas || !measure) {
		const widest = Math.max(...lines.map((l) => l.text.length));
		return { width: Math.ceil(widest * FONT_PX * 0.6) + 2 * MARGIN_PX, height, texture: null };
	}
	measure.font = font;
	const widest = Math.max(...lines.map((l) => measure.measureText(l.text).width));
	const width = Math.ceil(widest) + 2 * MARGIN_PX;
	canvas.width = width;
	canvas.height = height;
	const ctx = canvas.getContext('2d')!;
	ctx.font = font;
	ctx.textAlign = 'center';
	ctx.textBaseline = 'middle';
	lines.forEach((line, i) => {
		ctx.fillStyle = line.color;
		ctx.fillText(line.text, width / 2, MARGIN_PX + LINE_PX * (i + 0.5));
	});
	const texture = new CanvasTexture(canvas);
	texture.minFilter = LinearFilter;
	texture.generateMipmaps = false;
	return { width, height, texture };
}

/** How the labels walk the plan (through the transform tool's display children) and face the camera. */
export interface LabelSources {
	childrenOf(node: Object3D): readonly Object3D[];
	getCamera(): Camera;
}

export class LabelManager {
	#config: LabelConfig = defaultLabelConfig();
	#active: ActiveLabel[] = [];
	readonly #p = new Vector3();
	readonly #r = new Vector3();
	readonly #u = new Vector3();

	constructor(
		readonly sceneManager: Scene,
		readonly sources: LabelSources
	) {}

	/** The configuration itself; callers that keep it take a copy. */
	getConfig(): LabelConfig {
		return this.#config;
	}

	/** Throws on a record without a slot list; the current configuration then stays. */
	setConfig(config: LabelConfig | unknown): void {
		this.#config = normalizeLabelConfig(config);
	}

	setVisible(enabled: boolean): void {
		this.#config = { ...this.#config, enabled };
	}

	get activeLabelCount(): number {
		return this.#active.length;
	}

	#lines(object: Object3D, slot: LabelSlot): LabelLine[] {
		const lines: LabelLine[] = [];
		for (const entry of Array.isArray(slot.columns) ? slot.columns : []) {
			const column = entry && typeof entry.id === 'string' ? getColumn(entry.id) : undefined;
			if (!column) continue;
			const value = column.get(object as TableObject);
			if (value === undefined || value === null || value === '') continue;
			const full = formatCellValue(column, value);
			if (full === '') continue;
			const text = full.length > MAX_LABEL_CHARACTERS ? `${full.slice(0, MAX_LABEL_CHARACTERS - 1)}…` : full;
			lines.push({ text, color: entry.color });
		}
		return lines;
	}

	/** Rebuilds every label of the plan's fixtures and trusses, in tree order. */
	refresh(): void {
		// Labels off: no fixture needs gathering, only labels copied in with objects are taken away.
		if (!this.#config.enabled) {
			this.clearAllLabels();
			return;
		}
		const objects: Object3D[] = [];
		const visit = (node: Object3D) => {
			if (node.type === 'MVRFixture' || node.type === 'MVRTruss') objects.push(node);
			for (const child of this.sources.childrenOf(node)) visit(child);
		};
		for (const child of this.sources.childrenOf(this.sceneManager)) visit(child);
		this.updateFixtures(objects, this.sources.getCamera());
	}

	updateFixtures(objects: readonly Object3D[], camera: Camera): void {
		this.clearAllLabels();
		if (!this.#config.enabled) return;
		for (const object of objects) {
			for (const slot of this.#config.slots) {
				const lines = this.#lines(object, slot);
				if (lines.length === 0) continue;
				const { width, height, texture } = drawLines(lines);
				const material = new SpriteMaterial({ map: texture, transparent: true, depthTest: false, depthWrite: false });
				const sprite = new Sprite(material);
				sprite.name = LABEL_NAME;
				sprite.renderOrder = 999;
				const h = (METRES_PER_LINE * height) / LINE_PX;
				sprite.scale.set((h * width) / height, h, 1);
				object.add(sprite);
				const [dx, dy] = SLOT_OFFSETS[slot.position as string] ?? [0, 0];
				this.#active.push({ sprite, object, dx, dy });
			}
		}
		this.orientLabels(camera);
	}

	/** Puts each label at its slot offset along the camera's right and up directions. */
	orientLabels(camera: Camera): void {
		if (this.#active.length === 0) return;
		camera.updateMatrixWorld();
		const e = camera.matrixWorld.elements;
		this.#r.set(e[0]!, e[1]!, e[2]!).normalize();
		this.#u.set(e[4]!, e[5]!, e[6]!).normalize();
		for (const label of this.#active) {
			label.object.updateWorldMatrix(true, false);
			label.object.getWorldPosition(this.#p);
			this.#p.addScaledVector(this.#r, label.dx).addScaledVector(this.#u, label.dy);
			label.sprite.position.copy(label.object.worldToLocal(this.#p));
		}
	}

	/** Also removes stray label children (copies made while labels were shown). */
	clearAllLabels(): void {
		for (const label of this.#active) releaseSprite(label.sprite);
		this.#active = [];
		const strays: Sprite[] = [];
		this.sceneManager.traverse((node) => {
			if (node.name === LABEL_NAME && node !== this.sceneManager) strays.push(node as Sprite);
		});
		for (const s of strays) releaseSprite(s);
	}

	dispose(): void {
		this.clearAllLabels();
	}
}
