// Creating rulers: from a specification (the Add Ruler dialog) or by two clicks on a plane through the
// origin. Each ruler is one undoable step "Create ruler" into the layer "measurement".
import type { Camera, Object3D, Vector3 } from 'three';
import { MVRSceneObject } from '$lib/model/objects/kinds';
import type { MVRLayer } from '$lib/model/objects/MVRLayer';
import { CreateRulerCommand } from '../commands/CreateRulerCommand';
import { buildRulerGeometry } from './rulerGeometry';
import { drawRulerSpec, type RulerRecord, type RulerSpec } from './rulerSpec';
import type { CommandHistory } from '../history/CommandHistory';
import type { RulerTool } from './RulerTool';

export const MEASUREMENT_LAYER_NAME = 'measurement';
export const MEASUREMENT_LAYER_COLOR = '#FFD700';

export type ToolMode = 'normal' | 'ruler';

export interface RulerServiceConfig {
	scene: Object3D;
	rulerTool: RulerTool;
	canvas: HTMLCanvasElement;
	cameraManager: { setView(view: string): void; getActiveCamera(): Camera };
	layerManager: { getLayers(): MVRLayer[]; createLayer(name: string, color?: string): MVRLayer };
	history: CommandHistory;
	settings: { getRulerTickSpacing(): number; setRulerTickSpacing(spacing: number): void };
	events: { suspend(): void; resume(): void; suppressNextClickEvent(): void };
	viewport: { setControlsEnabled(enabled: boolean): void };
	markDirty: () => void;
}

const VIEW_OF_PLANE: Record<string, string> = { xz: 'top', xy: 'front', yz: 'side' };

const toArray = (v: Vector3): [number, number, number] => [v.x, v.y, v.z];

function makeRuler(record: RulerRecord, drawing: Object3D): MVRSceneObject {
	const ruler = new MVRSceneObject(`Ruler_${Date.now()}`);
	ruler.userData.quarvine = record;
	ruler.add(drawing);
	return ruler;
}

export class RulerService {
	mode: ToolMode = 'normal';
	readonly cfg: RulerServiceConfig;

	constructor(cfg: RulerServiceConfig) {
		this.cfg = cfg;
	}

	get toolMode(): ToolMode {
		return this.mode;
	}

	createFromSpec(spec: RulerSpec): void {
		const { record, drawing } = drawRulerSpec(spec);
		this.commitRuler(makeRuler(record, drawing));
		this.cfg.settings.setRulerTickSpacing(spec.majorTickSpacing);
	}

	#leaveRulerMode(): void {
		this.cfg.viewport.setControlsEnabled(true);
		this.cfg.events.resume();
		this.mode = 'normal';
	}

	startInteractive(planeName: string): void {
		if (this.mode === 'ruler') return;
		const { cameraManager, viewport, events, settings, rulerTool, canvas } = this.cfg;
		cameraManager.setView(VIEW_OF_PLANE[planeName] ?? 'top');
		viewport.setControlsEnabled(false);
		events.suspend();
		this.mode = 'ruler';
		const spacing = settings.getRulerTickSpacing();
		rulerTool.activate(
			planeName,
			cameraManager.getActiveCamera(),
			canvas,
			(a, b, plane) => {
				this.#leaveRulerMode();
				// The click that follows the second press must not select what lies under it.
				events.suppressNextClickEvent();
				this.buildInteractiveRuler(a, b, plane, spacing);
			},
			() => this.#leaveRulerMode()
		);
	}

	stopInteractive(): void {
		if (this.mode !== 'ruler') return;
		this.cfg.rulerTool.deactivate();
		this.#leaveRulerMode();
	}

	buildInteractiveRuler(a: Vector3, b: Vector3, planeName: string, tickSpacing: number): void {
		const record: RulerRecord = {
			isRuler: true,
			plane: planeName,
			startPoint: toArray(a),
			endPoint: toArray(b),
			length: Math.round(a.distanceTo(b) * 1000) / 1000,
			tickSpacing
		};
		this.commitRuler(makeRuler(record, buildRulerGeometry(a, b, planeName, tickSpacing)));
	}

	commitRuler(ruler: Object3D): void {
		const layer = this.getOrCreateMeasurementLayer();
		this.cfg.history.do(new CreateRulerCommand(ruler, layer, this.cfg.markDirty));
	}

	getOrCreateMeasurementLayer(): MVRLayer {
		const existing = this.cfg.layerManager.getLayers().find((l) => l.name === MEASUREMENT_LAYER_NAME);
		return existing ?? this.cfg.layerManager.createLayer(MEASUREMENT_LAYER_NAME, MEASUREMENT_LAYER_COLOR);
	}
}
