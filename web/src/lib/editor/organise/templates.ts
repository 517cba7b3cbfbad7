// Camera and layer templates built from the open show, and the entries of a template the user ticked.
import type { CameraPreset } from '$lib/engine';
import type { CameraTemplate, CameraTemplatePreset, LayerTemplate } from '$lib/model/sceneLibrary';

export type LayerTemplateEntry = LayerTemplate['layers'][number];

interface LayerLike {
	name: string;
	userData: Record<string, unknown>;
}

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** Deep copies of the presets without their ids. */
export function cameraTemplateOf(name: string, cameras: readonly CameraPreset[]): CameraTemplate {
	return {
		name,
		cameras: cameras.map((c) => {
			const { id: _id, ...rest } = copy(c);
			return rest as CameraTemplatePreset;
		})
	};
}

/** One entry per layer in the show's order; a layer without a colour is kept as "#888". */
export function layerTemplateOf(name: string, layers: readonly LayerLike[]): LayerTemplate {
	return {
		name,
		layers: layers.map((l) => ({
			name: l.name,
			color: typeof l.userData.layerColor === 'string' && l.userData.layerColor ? l.userData.layerColor : '#888',
			locked: l.userData.locked === true
		}))
	};
}

/** The entries whose index (as text) was ticked, in the template's order whatever the order of ticking. */
export function tickedEntries<T>(entries: readonly T[], ticked: readonly string[]): T[] {
	const wanted = new Set(ticked);
	return entries.filter((_, i) => wanted.has(String(i))).map(copy);
}
