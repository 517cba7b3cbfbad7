// The scene's fixed furniture: two lights and three reference grids, and the rule that decides which
// scene objects are helpers (never picked, counted or restyled, left in place by a show restore).
import { AmbientLight, DirectionalLight, GridHelper, type Object3D, type Scene } from 'three';
import { disposeObjectTree, isPlanObject } from '$lib/model/tree';
import type { ShowSettingsRecord } from '../settings/ShowSettings';

export type GridAxis = 'x' | 'y' | 'z';

export interface GridSet {
	horizontal: GridHelper;
	verticalFront: GridHelper;
	verticalSide: GridHelper;
}

/**
 * Lights, and furniture whose name contains "Grid" or "Helper". A plan object is never a helper,
 * whatever its name: "Mother Grid" is an everyday truss or layer name and must stay pickable,
 * counted and exported.
 */
export function isHelperObject(object: Object3D): boolean {
	if ((object as { isLight?: boolean }).isLight === true) return true;
	if (isPlanObject(object)) return false;
	const name = object.name ?? '';
	return name.includes('Grid') || name.includes('Helper');
}

/** First values of the grids and the ambient light, as the show settings hold them. */
export type HelperStart = Pick<
	ShowSettingsRecord,
	'gridSize' | 'gridSpacing' | 'gridXVisible' | 'gridYVisible' | 'gridZVisible' | 'ambientLightIntensity'
>;

export class SceneHelpers {
	readonly scene: Scene;
	gridHelper!: GridHelper;
	verticalGridFront!: GridHelper;
	verticalGridSide!: GridHelper;
	gridSize = 20;
	gridSpacing = 1;
	gridXVisible = true;
	gridYVisible = true;
	gridZVisible = true;
	ambientLight: AmbientLight | null;
	directionalLight: DirectionalLight | null;

	/** `start` gives the grids and ambient light their first values (the scene manager passes the show settings). */
	constructor({ scene, start }: { scene: Scene; start?: HelperStart }) {
		this.scene = scene;
		if (start) {
			this.gridSize = start.gridSize;
			this.gridSpacing = Math.max(0.1, Math.min(start.gridSpacing, start.gridSize));
			this.gridXVisible = start.gridXVisible;
			this.gridYVisible = start.gridYVisible;
			this.gridZVisible = start.gridZVisible;
		}
		this.ambientLight = new AmbientLight(0xffffff, start?.ambientLightIntensity ?? 0.5);
		this.ambientLight.name = 'AmbientLight';
		this.directionalLight = new DirectionalLight(0xffffff, 1);
		this.directionalLight.name = 'DirectionalLight';
		this.directionalLight.position.set(5, 10, 5);
		scene.add(this.ambientLight, this.directionalLight);
		this.recreateGrids();
	}

	/** Cells along a side: never fewer than one. */
	#cells(): number {
		return Math.max(1, Math.round(this.gridSize / this.gridSpacing));
	}

	recreateGrids(): void {
		for (const grid of [this.gridHelper, this.verticalGridFront, this.verticalGridSide]) {
			if (!grid) continue;
			this.scene.remove(grid);
			disposeObjectTree(grid);
		}
		const size = this.gridSize;
		const cells = this.#cells();
		this.gridHelper = new GridHelper(size, cells, 0x444444, 0x222222);
		this.gridHelper.name = 'GridHelper';
		this.verticalGridFront = new GridHelper(size, cells, 0x444488, 0x222244);
		this.verticalGridFront.name = 'VerticalGridFront';
		this.verticalGridFront.rotation.x = Math.PI / 2;
		// The upright grids stand on the floor: nothing of the plan's furniture reaches under it.
		this.verticalGridFront.position.set(0, size / 2, -size / 2);
		this.verticalGridSide = new GridHelper(size, cells, 0x444488, 0x222244);
		this.verticalGridSide.name = 'VerticalGridSide';
		this.verticalGridSide.rotation.z = Math.PI / 2;
		this.verticalGridSide.position.set(-size / 2, size / 2, 0);
		this.#applyVisibility();
		this.scene.add(this.gridHelper, this.verticalGridFront, this.verticalGridSide);
	}

	#applyVisibility(): void {
		this.gridHelper.visible = this.gridYVisible;
		this.verticalGridFront.visible = this.gridZVisible;
		this.verticalGridSide.visible = this.gridXVisible;
	}

	/** The spacing is not re-clamped to the new size. */
	setGridSize(size: number): void {
		this.gridSize = size;
		this.recreateGrids();
	}

	setGridSpacing(spacing: number): void {
		this.gridSpacing = Math.max(0.1, Math.min(spacing, this.gridSize));
		this.recreateGrids();
	}

	/** Each axis flag shows the grid lying across that axis. */
	setGridAxisVisibility(axis: GridAxis | string, visible: boolean): void {
		if (axis === 'x') this.gridXVisible = visible;
		else if (axis === 'y') this.gridYVisible = visible;
		else if (axis === 'z') this.gridZVisible = visible;
		else return;
		this.#applyVisibility();
	}

	setGridsVisible(visible: boolean): void {
		this.gridXVisible = this.gridYVisible = this.gridZVisible = visible;
		this.#applyVisibility();
	}

	toggleGrids(): void {
		this.setGridsVisible(!this.areGridsVisible());
	}

	areGridsVisible(): boolean {
		return this.gridXVisible && this.gridYVisible && this.gridZVisible;
	}

	getGridAxisVisibility(): { x: boolean; y: boolean; z: boolean } {
		return { x: this.gridXVisible, y: this.gridYVisible, z: this.gridZVisible };
	}

	getGridSize(): number {
		return this.gridSize;
	}

	getGridSpacing(): number {
		return this.gridSpacing;
	}

	setAmbientLightIntensity(intensity: number): void {
		if (this.ambientLight) this.ambientLight.intensity = intensity;
	}

	getAmbientLightIntensity(): number {
		return this.ambientLight ? this.ambientLight.intensity : 0.5;
	}

	setDirectionalLightIntensity(intensity: number): void {
		if (this.directionalLight) this.directionalLight.intensity = intensity;
	}

	getAmbientLight(): AmbientLight | null {
		return this.ambientLight;
	}

	getDirectionalLight(): DirectionalLight | null {
		return this.directionalLight;
	}

	getGrids(): GridSet {
		return { horizontal: this.gridHelper, verticalFront: this.verticalGridFront, verticalSide: this.verticalGridSide };
	}

	isHelper(object: Object3D): boolean {
		return isHelperObject(object);
	}

	/** Drops the references; the lights and grids stay in the scene, whose own disposal frees them. */
	dispose(): void {
		this.ambientLight = null;
		this.directionalLight = null;
	}
}
