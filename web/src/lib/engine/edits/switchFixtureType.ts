// Switching placed fixtures to another GDTF type and mode: load the target once, check the mode, then
// one undoable command; the outcome is told through notifications.
import type { Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { errorText } from '$lib/common/errors';
import { applyFixtureAnchor } from '$lib/model/gdtf/anchors';
import { GDTFBridgeService, instantiateGdtfModel, type GdtfLoadResult } from '$lib/model/gdtf/services';
import {
	SwitchFixtureTypeCommand,
	type FixtureTypeSwitchPlan,
	type SwitchableFixture
} from '../commands/SwitchFixtureTypeCommand';
import type { CommandHistory } from '../history/CommandHistory';

/** The GDTF services the switch uses; tests hand in their own loader. */
export interface SwitchServices {
	loadFixture(filePath: string, modeName: string): Promise<GdtfLoadResult | null>;
	instantiateGdtfModel: typeof instantiateGdtfModel;
	applyFixtureAnchor(instance: Object3D, gdtfSpec: string): void;
}

export const defaultSwitchServices: SwitchServices = {
	loadFixture: (path, mode) => GDTFBridgeService.loadFixture(path, mode),
	instantiateGdtfModel,
	applyFixtureAnchor: (instance, spec) => applyFixtureAnchor(instance, spec)
};

/** What the switch needs of the scene manager. */
export interface SwitchHost {
	history: CommandHistory;
	files: { markDirty: () => void };
	patchManager: { getCollisionsForFixture(fixture: never): readonly unknown[] };
	/** The plan's colours, so the new models take their fixtures' layer, class or type colour. */
	applyColors?(): void;
	/** The current render mode, so the new models are drawn like everything else. */
	applyRenderModeTo?(object: Object3D): void;
}

/** The text after the last "/" or "\", or the whole path. */
export const specOfPath = (path: string): string =>
	path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

const plural = (n: number) => (n > 1 ? 's' : '');

export async function planFixtureTypeSwitch(
	fixtures: readonly SwitchableFixture[],
	filePath: string,
	modeName: string,
	services: SwitchServices = defaultSwitchServices
): Promise<FixtureTypeSwitchPlan | null> {
	const spec = specOfPath(filePath);
	const template = await services.loadFixture(filePath, modeName);
	if (!template) {
		toastStore.error(`Failed to load "${spec}" — the switch was not applied.`);
		return null;
	}
	const index = (template.fixture.dmxModes ?? []).findIndex((m) => m.name === modeName);
	if (index < 0) {
		toastStore.error(`Mode "${modeName}" was not found on the reloaded "${spec}" — the switch was not applied.`);
		return null;
	}
	return {
		template,
		targetPath: filePath,
		targetSpec: spec,
		targetModeName: modeName,
		targetModeIndex: index,
		fixtures: [...fixtures]
	};
}

export async function switchFixtureType(
	sm: SwitchHost,
	fixtures: readonly SwitchableFixture[],
	filePath: string,
	modeName: string,
	services: SwitchServices = defaultSwitchServices
): Promise<void> {
	try {
		const plan = await planFixtureTypeSwitch(fixtures, filePath, modeName, services);
		if (!plan) return;
		const template = plan.template as GdtfLoadResult;
		const command = new SwitchFixtureTypeCommand(plan, sm.files.markDirty, {
			instantiate: (fixture, old) =>
				services.instantiateGdtfModel(template, {
					id: typeof old?.userData.id === 'string' ? old.userData.id : fixture.uuid,
					filePath: plan.targetPath,
					fixtureData: { manufacturer: template.fixture.manufacturer, name: template.fixture.name, modes: [] },
					modeIndex: plan.targetModeIndex,
					attachment: {
						type: typeof old?.userData.attachmentType === 'string' ? old.userData.attachmentType : 'ground',
						parentObjectName: old?.userData.parentObjectName
					}
				}),
			applyFixtureAnchor: services.applyFixtureAnchor,
			getCollisionsForFixture: (f) => sm.patchManager.getCollisionsForFixture(f as never)
		});
		sm.history.do(command);
		sm.applyColors?.();
		for (const fixture of plan.fixtures) sm.applyRenderModeTo?.(fixture);
		if (!command.hadCollision) {
			const n = fixtures.length;
			toastStore.success(`Switched ${n} fixture${plural(n)} to ${plan.targetSpec} — ${plan.targetModeName}`);
		}
	} catch (error) {
		toastStore.error(`Switch failed — no fixtures were changed. ${errorText(error, String(error))}`);
	}
}
