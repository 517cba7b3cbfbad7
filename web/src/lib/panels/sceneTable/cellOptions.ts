// The choices of a select cell: the plan's layers, classes, positions and focus points, a fixture's modes,
// and the cache that gathers the shared lists once per table refresh.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import type { TableColumn, TableObject } from '$lib/model/tableColumns';

export interface SelectOption {
	value: string;
	label: string;
}

/** The columns whose value names another object of the plan. */
export const REFERENCE_COLUMN_IDS: readonly string[] = ['layer', 'class', 'position', 'positionName', 'focusPoint'];

/** The mode names of the fixture's GDTF model child, empty names left out. */
export function fixtureModes(object: Object3D): string[] {
	for (const child of object.children) {
		if (child.userData?.isGDTFFixture !== true) continue;
		const modes = (child.userData.fixtureData as { modes?: unknown } | undefined)?.modes;
		if (!Array.isArray(modes)) continue;
		return modes
			.map((m) => (typeof m === 'object' && m !== null ? (m as { name?: unknown }).name : m))
			.map((n) => (n === undefined || n === null ? '' : String(n)))
			.filter((n) => n !== '');
	}
	return [];
}

/** Every focus point of the plan, depth first. */
export function listFocusPoints(scene: Object3D): SelectOption[] {
	const out: SelectOption[] = [];
	scene.traverse((node) => {
		if (node.type === 'MVRFocusPoint') out.push({ value: node.uuid, label: node.name });
	});
	return out;
}

const asOptions = (list: readonly { uuid: string; name: string }[]): SelectOption[] =>
	list.map((o) => ({ value: o.uuid, label: o.name }));

export function selectOptions(
	column: TableColumn,
	sm: SceneManager | null | undefined,
	object?: Object3D
): SelectOption[] {
	if (!sm) return [];
	switch (column.id) {
		case 'layer':
			return asOptions(sm.layerManager.getLayers());
		case 'class':
			return asOptions(sm.classManager.getClasses());
		case 'position':
		case 'positionName':
			return asOptions(sm.positionManager.getPositions());
		case 'focusPoint':
			return listFocusPoints(sm);
		case 'gdtfMode':
			return object ? fixtureModes(object).map((m) => ({ value: m, label: m })) : [];
		default:
			return [];
	}
}

/** The options of a bulk select: for the mode the union of the objects' modes in first-seen order. */
export function selectOptionsForMany(
	column: TableColumn,
	sm: SceneManager | null | undefined,
	objects: readonly Object3D[]
): SelectOption[] {
	if (column.id !== 'gdtfMode') return selectOptions(column, sm);
	const seen = new Set<string>();
	for (const object of objects) for (const mode of fixtureModes(object)) seen.add(mode);
	return [...seen].map((m) => ({ value: m, label: m }));
}

export function isOptionValidFor(column: TableColumn, object: Object3D, value: string | null | undefined): boolean {
	if (column.id !== 'gdtfMode' || !value) return true;
	return fixtureModes(object).includes(value);
}

export function isReferenceColumn(column: TableColumn): boolean {
	return column.cellKind === 'select' && REFERENCE_COLUMN_IDS.includes(column.id);
}

/** The option list of a select column for an object (a table gathers the shared lists once per refresh). */
export type OptionsOf = (column: TableColumn, object: TableObject) => readonly SelectOption[];

/**
 * The option lists of one table refresh: the layer, class, position and focus-point lists are the same
 * for every row, and gathering focus points walks the whole plan, so each is gathered once per refresh.
 */
export class CellOptionCache {
	#lists = new Map<string, SelectOption[]>();
	#version = -1;

	constructor(readonly sceneManager: () => SceneManager | null | undefined) {}

	/** Forgets the lists when the table's version moved. */
	at(version: number): this {
		if (version !== this.#version) {
			this.#version = version;
			this.#lists.clear();
		}
		return this;
	}

	/** The lists of the given table version, as a cell reads them. */
	optionsAt(version: number): OptionsOf {
		this.at(version);
		return this.#optionsOf;
	}

	#optionsOf: OptionsOf = (column, object) => this.options(column, object);

	options(column: TableColumn, object: Object3D): SelectOption[] {
		const sm = this.sceneManager();
		if (column.id === 'gdtfMode' || !isReferenceColumn(column)) return selectOptions(column, sm, object);
		let list = this.#lists.get(column.id);
		if (!list) this.#lists.set(column.id, (list = selectOptions(column, sm, object)));
		return list;
	}
}
