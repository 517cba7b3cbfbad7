// Dropping a fixture type from the library browser onto the canvas: where the pointer meets the plan (a
// truss, else the floor), the type's model placed there, and the fixture that wraps it.
import { Camera, PerspectiveCamera, Plane, Raycaster, Vector2, Vector3, type Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { errorText } from '$lib/common/errors';
import { layerColorOf, tintObject } from '$lib/model/coloring';
import { applyFixtureAnchor } from '$lib/model/gdtf/anchors';
import { listModeEntries } from '$lib/model/gdtf/fixtureModel';
import { GDTFBridgeService, type GdtfLoadResult } from '$lib/model/gdtf/services';
import { createMissingModelPlaceholder } from '$lib/model/imported/primitives';
import { MVRFixture } from '$lib/model/objects';
import { loadUserLibrary } from '$lib/model/userLibrary';
import {
	DRAG_DATA_TYPE,
	libraryFilePaths,
	readDragPayload,
	type FixtureDragPayload
} from '$lib/panels/library/fixtureLibrary';

export interface DropTarget {
	position: Vector3;
	parentTruss: Object3D | null;
	attachmentType: 'truss' | 'ground';
}

export interface DropInfo {
	fixture: FixtureDragPayload['fixture'];
	mode: FixtureDragPayload['mode'];
	filePath: string;
	shortName: string;
}

/** What the drop needs of the engine. */
export interface DropHost extends Object3D {
	patchManager: { onFixtureAdded(object: Object3D): void };
	files: { markDirty(): void };
}

/** The services of a drop; the unit tests hand in their own loader and library. */
export interface DropServices {
	loadFixture(path: string, mode: string): Promise<GdtfLoadResult | null>;
	libraryPaths(): Promise<ReadonlySet<string>>;
	configureLighting(object: Object3D): void;
}

export const defaultDropServices: DropServices = {
	loadFixture: (path, mode) => GDTFBridgeService.loadFixture(path, mode),
	libraryPaths: async () => libraryFilePaths(await loadUserLibrary()),
	configureLighting: (object) => GDTFBridgeService.configureLighting(object)
};

interface PointerLike {
	clientX: number;
	clientY: number;
}

export function resolveDropTarget(
	event: PointerLike,
	canvas: HTMLCanvasElement,
	scene: Object3D,
	camera: Camera | null
): DropTarget {
	const rect = canvas.getBoundingClientRect();
	const width = rect.width || 1;
	const height = rect.height || 1;
	const ndc = new Vector2(
		((event.clientX - rect.left) / width) * 2 - 1,
		-((event.clientY - rect.top) / height) * 2 + 1
	);
	let cam = camera;
	if (!cam) {
		const fallback = new PerspectiveCamera(75, width / height, 0.1, 1000);
		fallback.position.set(0, 5, 10);
		fallback.updateMatrixWorld();
		cam = fallback;
	}
	const ray = new Raycaster();
	ray.setFromCamera(ndc, cam);

	const trusses: Object3D[] = [];
	scene.traverse((node) => {
		if (node.type === 'MVRTruss') trusses.push(node);
	});
	if (trusses.length > 0) {
		const hit = ray.intersectObjects(trusses, true)[0];
		if (hit) {
			let truss: Object3D | null = hit.object;
			while (truss && truss.type !== 'MVRTruss') truss = truss.parent;
			if (truss)
				return { position: truss.worldToLocal(hit.point.clone()), parentTruss: truss, attachmentType: 'truss' };
		}
	}
	const point = new Vector3();
	if (!ray.ray.intersectPlane(new Plane(new Vector3(0, 1, 0), 0), point)) {
		ray.ray.at(5, point);
		point.y = 0;
	}
	if (point.y < 0) point.y = 0;
	return { position: point, parentTruss: null, attachmentType: 'ground' };
}

const part = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : 'Unknown').trim().replaceAll('@', '-');

/** The fixture's name and type reference from the payload's manufacturer and name. */
export function fixtureIdentity(
	fixture: { manufacturer?: unknown; name?: unknown },
	filePath: string
): { name: string; gdtfSpec: string } {
	const manufacturer = part(fixture.manufacturer);
	const name = part(fixture.name);
	const gdtfSpec =
		manufacturer === 'Unknown' && name === 'Unknown'
			? filePath.slice(Math.max(filePath.lastIndexOf('/'), filePath.lastIndexOf('\\')) + 1)
			: `${manufacturer}@${name}.gdtf`;
	return { name: `${manufacturer} ${name}`, gdtfSpec };
}

/** Wraps a dropped model in a new fixture; false when that failed (its error toast was shown). */
export function wrapDroppedFixture(
	sm: DropHost,
	model: Object3D,
	info: DropInfo,
	activeLayer: Object3D | null
): MVRFixture | null {
	try {
		const parent = model.parent;
		const onTruss = parent?.type === 'MVRTruss';
		const { name, gdtfSpec } = fixtureIdentity(info.fixture, info.filePath);
		const fixture = new MVRFixture(name);
		fixture.gdtfSpec = gdtfSpec;
		fixture.gdtfMode = info.mode?.name ?? '';
		if (info.shortName) fixture.shortName = info.shortName;
		fixture.position.copy(model.position);
		fixture.rotation.copy(model.rotation);
		parent?.remove(model);
		applyFixtureAnchor(model, gdtfSpec);
		fixture.add(model);
		(onTruss ? parent! : (activeLayer ?? sm)).add(fixture);
		const color = layerColorOf(fixture);
		if (color) tintObject(fixture, color);
		sm.patchManager.onFixtureAdded(fixture);
		sm.files.markDirty();
		return fixture;
	} catch (error) {
		toastStore.error(`Failed to add fixture: ${errorText(error, 'unknown error')}`);
		return null;
	}
}

/** Handles one drop: load, place, mark, wrap; every outcome is told through a notification. */
export async function dropFixture(
	raw: string,
	point: PointerLike,
	canvas: HTMLCanvasElement,
	sm: DropHost,
	camera: Camera | null,
	wrap: (model: Object3D, info: DropInfo) => MVRFixture | null,
	services: DropServices = defaultDropServices
): Promise<MVRFixture | null> {
	try {
		const payload = readDragPayload(raw, await services.libraryPaths());
		if (!payload) return null;
		const loaded = await services.loadFixture(payload.filePath, payload.mode.name);
		const target = resolveDropTarget(point, canvas, sm, camera);
		const model = loaded ? loaded.sceneObject : createMissingModelPlaceholder();
		model.position.copy(target.position);
		(target.parentTruss ?? sm).add(model);
		if (loaded) {
			services.configureLighting(model);
			const modes = listModeEntries(loaded.fixture);
			const index = modes.findIndex((m) => m.name === payload.mode.name);
			Object.assign(model.userData, {
				isGDTFFixture: true,
				gdtfFilePath: payload.filePath,
				fixtureData: { manufacturer: payload.fixture.manufacturer, name: payload.fixture.name, modes },
				modeIndex: index < 0 ? 0 : index,
				attachmentType: target.attachmentType,
				...(target.parentTruss ? { parentObjectName: target.parentTruss.name } : {})
			});
		}
		const shortName = loaded?.fixture.shortName ?? '';
		const fixture = wrap(model, {
			fixture: payload.fixture,
			mode: payload.mode,
			filePath: payload.filePath,
			shortName
		});
		if (!fixture) return null;
		if (loaded) toastStore.success(`${loaded.fixture.name} placed (${target.attachmentType})`);
		else toastStore.info(`GDTF geometry not found for "${payload.fixture.name}" — fixture placed as placeholder`);
		return fixture;
	} catch (error) {
		toastStore.error(`Failed to drop fixture: ${errorText(error, 'unknown error')}`);
		return null;
	}
}

/** Attaches the drag feedback and the drop to the canvas; returns the function that detaches them. */
export function installFixtureDrop(
	canvas: HTMLCanvasElement,
	sm: DropHost,
	onDropped: (model: Object3D, info: DropInfo) => MVRFixture | null,
	getCamera: () => Camera | null
): () => void {
	const over = (e: DragEvent) => {
		e.preventDefault();
		if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
		canvas.style.opacity = '0.7';
	};
	const leave = () => (canvas.style.opacity = '1');
	const drop = (e: DragEvent) => {
		e.preventDefault();
		canvas.style.opacity = '1';
		const raw = e.dataTransfer?.getData(DRAG_DATA_TYPE) ?? '';
		if (!raw) return;
		void dropFixture(raw, { clientX: e.clientX, clientY: e.clientY }, canvas, sm, getCamera(), onDropped);
	};
	canvas.addEventListener('dragover', over);
	canvas.addEventListener('dragleave', leave);
	canvas.addEventListener('drop', drop);
	return () => {
		canvas.removeEventListener('dragover', over);
		canvas.removeEventListener('dragleave', leave);
		canvas.removeEventListener('drop', drop);
	};
}
