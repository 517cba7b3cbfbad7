import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Sprite } from 'three';
import { LABEL_NAME, normalizeLabelConfig, type LabelConfig } from '$lib/engine/organise/LabelManager';
import { MVRFixture, MVRTruss } from '$lib/model/objects';
import type { SceneManager } from '$lib/engine/SceneManager';
import { makeSceneManager } from '../support/scene';

let sm: SceneManager;

beforeEach(() => {
	({ sm } = makeSceneManager());
});

afterEach(() => {
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('saved views', () => {
	it('captures, recalls by uuid then by first name, and leaves later layers alone', () => {
		const a = sm.createLayer('A');
		const b = sm.createLayer('B');
		sm.cameraManager.setPosition({ x: 1, y: 2, z: 3 });
		sm.setLayerVisibility(b.uuid, false);
		sm.setLayerLocked(a.uuid, true);
		const first = sm.saveView('One');
		const second = sm.saveView('Two');
		expect(first.id).not.toBe(second.id);
		expect(first.camera.id).not.toBe(first.id);
		expect(sm.activeViewId).toBe(second.id);

		sm.renameLayer(a.uuid, 'A renamed');
		sm.layerManager.deleteLayer(b.uuid);
		const again = sm.createLayer('B');
		const b2 = sm.createLayer('B');
		const later = sm.createLayer('Later');
		sm.setLayerVisibility(later.uuid, false);
		sm.setLayerLocked(a.uuid, false);
		sm.cameraManager.setPosition({ x: 9, y: 9, z: 9 });
		sm.markClean();

		sm.recallView(first.id);
		expect(
			sm
				.getCameraPosition()
				.toArray()
				.map((n) => Math.round(n))
		).toEqual([1, 2, 3]);
		expect(sm.layerManager.isLocked(a)).toBe(true);
		expect([again.visible, b2.visible, later.visible]).toEqual([false, true, false]);
		expect(sm.activeViewId).toBe(first.id);
		expect(sm.hasUnsavedChanges()).toBe(true);
	});

	it('switches to the orthographic camera a view was stored with, for every consumer', () => {
		sm.cameraManager.setProjection('orthographic');
		const view = sm.saveView('Plan');
		sm.cameraManager.setProjection('perspective');
		sm.recallView(view.id);
		const camera = sm.cameraManager.getActiveCamera();
		expect(sm.cameraManager.getProjection()).toBe('orthographic');
		expect([sm.events.camera, sm.transform.transformControls.camera]).toEqual([camera, camera]);
	});

	it('overwrites in place, deletes and clears the active view, and refuses a view without camera', () => {
		const one = sm.saveView('One');
		const two = sm.saveView('Two');
		const cameraId = one.camera.id;
		sm.overwriteView(one.id);
		const list = sm.viewManager.getAll();
		expect(list.map((v) => [v.id, v.name, v.createdAt])).toEqual([
			[one.id, 'One', one.createdAt],
			[two.id, 'Two', two.createdAt]
		]);
		expect(list[0]!.camera.id).not.toBe(cameraId);
		expect(sm.activeViewId).toBe(one.id);
		sm.viewManager.rename(one.id, 'Renamed');
		expect([list[0]!.name, list[0]!.camera.name]).toEqual(['Renamed', 'One']);
		sm.viewManager.delete(two.id);
		expect(sm.activeViewId).toBe(one.id);
		sm.viewManager.delete(one.id);
		expect(sm.activeViewId).toBeNull();

		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const broken = { ...two, id: 'x', camera: { ...two.camera, target: undefined } } as never;
		sm.viewManager.loadAll([broken]);
		sm.recallView('x');
		expect(warn.mock.calls[0]![0]).toBe('ViewManager: ignoring malformed view (missing camera state)');
		expect(sm.activeViewId).toBe('x');
		// A damaged label setup in a view leaves the labels as they are and applies the rest.
		const labels = sm.labelManager.getConfig();
		sm.viewManager.loadAll([{ ...two, id: 'y', labels: { enabled: true } as never }]);
		sm.recallView('y');
		expect(sm.labelManager.getConfig()).toBe(labels);
		expect(sm.activeViewId).toBe('y');
	});

	it('recalls the last view of a loaded show without marking it changed', () => {
		const snapshot = sm.viewManager.captureSnapshot();
		expect(snapshot.name).toBe('__snapshot__');
		expect(sm.viewManager.getAll()).toEqual([]);
		let notified = 0;
		sm.subscribeToChanges(() => (notified += 1));
		sm.recallLastViewState(snapshot);
		expect([notified, sm.hasUnsavedChanges(), sm.activeViewId]).toEqual([1, false, null]);
	});
});

describe('labels', () => {
	const config = (columns: { id: string; color: string }[], position = 'top'): LabelConfig => ({
		enabled: true,
		slots: [{ position, columns }]
	});
	const labels = () => {
		const out: Sprite[] = [];
		sm.traverse((o) => o.name === LABEL_NAME && out.push(o as Sprite));
		return out;
	};

	it.each<[string, (f: MVRFixture) => void, number]>([
		['a patched fixture', (f) => (f.addresses = [{ break: 0, universe: 1, address: 5 }]), 1],
		['an unpatched fixture', () => {}, 0]
	])('puts a patch label on %s', (_case, patch, count) => {
		const f = new MVRFixture('F');
		patch(f);
		sm.add(f);
		sm.labelManager.setConfig(config([{ id: 'patch', color: '#ff0' }]));
		sm.refreshLabels();
		expect(labels()).toHaveLength(count);
	});

	it('sizes a label by its lines and keeps it 0.6 m to the camera side of its object', () => {
		const f = new MVRFixture('F');
		f.unitNumber = 0;
		f.fixtureIDNumeric = 0;
		f.position.set(2, 1, 0);
		f.scale.set(2, 2, 2);
		sm.add(f);
		const truss = MVRTruss.build({ name: 'T', length: 6 });
		sm.add(truss);
		sm.labelManager.setConfig(
			config(
				[
					{ id: 'fixtureID', color: '#fff' },
					{ id: 'unitNumber', color: '#0ff' },
					{ id: 'mvrName', color: '#f0f' },
					{ id: 'trussLength', color: '#f00' },
					{ id: 'noSuchColumn', color: '#f00' }
				],
				'left'
			)
		);
		sm.cameraManager.setPosition({ x: 0, y: 0, z: 10 });
		sm.cameraManager.setTarget({ x: 0, y: 0, z: 0 });
		sm.refreshLabels();
		const [onFixture, onTruss] = labels();
		// Unit number 0 and the name: two lines; an ID of 0 gives none.
		expect(onFixture!.scale.y).toBeCloseTo((0.2 * (62 * 2 + 44)) / 62, 6);
		expect(onTruss!.scale.y).toBeCloseTo((0.2 * (62 * 2 + 44)) / 62, 6);
		const world = onFixture!.getWorldPosition(onFixture!.position.clone());
		expect([world.x, world.y]).toEqual([expect.closeTo(1.4, 6), expect.closeTo(1, 6)]);

		// Labels off: a refresh leaves none, also on a copy made while they were shown.
		sm.add(f.clone());
		sm.labelManager.setVisible(false);
		sm.refreshLabels();
		expect(labels()).toEqual([]);
		expect(sm.toggleLabels()).toBe(true);
		expect(labels().length).toBeGreaterThan(0);
	});

	it('converts older slots and refuses a configuration without slots', () => {
		expect(
			normalizeLabelConfig({
				enabled: true,
				slots: [
					{ position: 'top', color: '#ff0000', columnIds: ['patch', 'mvrName'] },
					{ position: 'left', columnIds: ['unitNumber'] },
					{ position: 'right', color: '#00ff00', columnIds: 'x' }
				]
			}).slots
		).toEqual([
			{
				position: 'top',
				columns: [
					{ id: 'patch', color: '#ff0000' },
					{ id: 'mvrName', color: '#ff0000' }
				]
			},
			{ position: 'left', columns: [{ id: 'unitNumber', color: '#ffffff' }] },
			{ position: 'right', columns: [] }
		]);
		const before = sm.labelManager.getConfig();
		expect(() => sm.labelManager.setConfig({ enabled: true })).toThrow();
		expect(sm.labelManager.getConfig()).toBe(before);
	});

	it('applies labels edited on the active view at once', () => {
		const f = new MVRFixture('F');
		sm.add(f);
		const view = sm.saveView('V');
		sm.setViewLabels(view.id, config([{ id: 'mvrName', color: '#fff' }]));
		expect(labels()).toHaveLength(1);
		expect(view.labels!.slots[0]!.columns).toHaveLength(1);
	});
});
