// A real scene manager on the fake page, looking straight down the -Z axis from (0, 0, 20) at a plan
// laid out around the origin, with helpers that turn world points into client positions and send the
// canvas the pointer events a user's mouse would.
import { vi } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial, Vector3, type Object3D } from 'three';
import { SceneManager, type SceneManagerConfig } from '$lib/engine';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { MVRFixture } from '$lib/model/objects/kinds';
import { installFakePage, type FakePage } from './fakeDom';

export const WIDTH = 1200;
export const HEIGHT = 800;

export interface Mods {
	ctrlKey?: boolean;
	metaKey?: boolean;
	shiftKey?: boolean;
}

export interface Editor {
	sm: SceneManager;
	page: FakePage;
	/** Client position of a world point. */
	clientOf(point: Vector3 | Object3D): { x: number; y: number };
	move(x: number, y: number, buttons?: number, mods?: Mods): void;
	press(x: number, y: number, mods?: Mods): void;
	release(x: number, y: number, mods?: Mods): void;
	/** Press, release and the browser's click, all at one place (or released `travel` pixels away). */
	click(at: Vector3 | Object3D | { x: number; y: number }, mods?: Mods, travel?: number): void;
	/** Two clicks and the double click; `travel` moves each release that far from its press. */
	doubleClick(at: Vector3 | Object3D, mods?: Mods, travel?: number): void;
	key(key: string, mods?: Mods & { target?: unknown; repeat?: boolean }): { prevented: boolean };
	dispose(): void;
}

const shared = { geometry: new BoxGeometry(0.5, 0.5, 0.5), material: new MeshStandardMaterial() };

/** A fixture with a box body, named, at a position. */
export function fixtureAt(name: string, x: number, y: number, z = 0): MVRFixture {
	const fixture = new MVRFixture(name);
	fixture.position.set(x, y, z);
	fixture.add(new Mesh(shared.geometry, shared.material));
	return fixture;
}

export function layerNamed(name: string, sm: Object3D): MVRLayer {
	const layer = new MVRLayer(name);
	sm.add(layer);
	return layer;
}

export function makeEditor(config: Partial<SceneManagerConfig> = {}): Editor {
	const page = installFakePage(WIDTH, HEIGHT);
	const canvas = page.canvas as unknown as { getBoundingClientRect(): DOMRect };
	canvas.getBoundingClientRect = () =>
		({ left: 0, top: 0, width: WIDTH, height: HEIGHT, right: WIDTH, bottom: HEIGHT, x: 0, y: 0 }) as DOMRect;
	// The gizmo asks the document whether the pointer is locked.
	vi.stubGlobal('document', { pointerLockElement: null });
	const sm = new SceneManager({ canvas: page.htmlCanvas, createRenderer: page.createRenderer, ...config });
	const camera = sm.viewport.camera;
	camera.aspect = WIDTH / HEIGHT;
	camera.position.set(0, 0, 20);
	sm.viewport.controls.target.set(0, 0, 0);
	camera.lookAt(0, 0, 0);
	camera.updateProjectionMatrix();
	camera.updateMatrixWorld();

	// Casts use the world matrices of the last drawn frame; the fake renderer draws nothing, so every
	// pointer event here first brings them up to date as a drawn frame would.
	const pointer = (x: number, y: number, button: number, buttons: number, mods: Mods = {}) => {
		sm.updateMatrixWorld();
		return {
			clientX: x,
			clientY: y,
			button,
			buttons,
			pointerId: 1,
			pointerType: 'mouse',
			ctrlKey: !!mods.ctrlKey,
			metaKey: !!mods.metaKey,
			shiftKey: !!mods.shiftKey,
			preventDefault() {},
			stopPropagation() {}
		};
	};

	const toClient = (at: Vector3 | Object3D | { x: number; y: number }) => {
		if ((at as Object3D).isObject3D || (at as Vector3).isVector3) return editor.clientOf(at as Vector3);
		return at as { x: number; y: number };
	};

	const editor: Editor = {
		sm,
		page,
		clientOf(point) {
			const world = (point as Object3D).isObject3D
				? (point as Object3D).getWorldPosition(new Vector3())
				: (point as Vector3).clone();
			const ndc = world.project(camera);
			return { x: ((ndc.x + 1) / 2) * WIDTH, y: ((1 - ndc.y) / 2) * HEIGHT };
		},
		move(x, y, buttons = 0, mods) {
			page.canvas.dispatch('pointermove', pointer(x, y, -1, buttons, mods));
		},
		press(x, y, mods) {
			page.canvas.dispatch('pointerdown', pointer(x, y, 0, 1, mods));
		},
		release(x, y, mods) {
			page.canvas.dispatch('pointerup', pointer(x, y, 0, 0, mods));
			page.window.dispatch('pointerup', pointer(x, y, 0, 0, mods));
		},
		click(at, mods = {}, travel = 0) {
			const { x, y } = toClient(at);
			editor.press(x, y, mods);
			editor.release(x + travel, y, mods);
			page.canvas.dispatch('click', pointer(x + travel, y, 0, 0, mods));
		},
		doubleClick(at, mods = {}, travel = 0) {
			const { x, y } = toClient(at);
			editor.click({ x, y }, mods, travel);
			editor.click({ x, y }, mods, travel);
			page.canvas.dispatch('dblclick', pointer(x, y, 0, 0, mods));
		},
		key(key, mods = {}) {
			const result = { prevented: false };
			page.window.dispatch('keydown', {
				key,
				ctrlKey: !!mods.ctrlKey,
				metaKey: !!mods.metaKey,
				shiftKey: !!mods.shiftKey,
				repeat: !!mods.repeat,
				target: mods.target ?? null,
				preventDefault() {
					result.prevented = true;
				}
			});
			return result;
		},
		dispose() {
			sm.dispose();
			vi.unstubAllGlobals();
		}
	};
	return editor;
}
