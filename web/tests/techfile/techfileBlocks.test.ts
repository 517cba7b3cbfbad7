import { afterEach, describe, expect, it } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial } from 'three';
import { MVRFixture } from '$lib/model/objects';
import { collectLegendData, formatWatts, nextFontPt, powerSummary, storedFontPt } from '$lib/techfile/legend';
import { captureViewImage } from '$lib/techfile/viewCapture';
import { blockAspect, pictureTiles, previewKey, previewSize } from '$lib/techfile/viewCapture';
import { blockToPdfNode, pdfFileName, pdfPlaceholder, PT_PER_MM } from '$lib/techfile/pdfExport';
import { createBlock } from '$lib/model/technicalFileStore';
import { buildSceneTableBlockModel, countLine } from '$lib/techfile/sceneTableBlockModel';
import { makeSceneManager } from '../support/scene';
import type { SceneManager } from '$lib/engine';

const disposers: (() => void)[] = [];
afterEach(() => {
	while (disposers.length) disposers.pop()!();
});

function scene(): SceneManager {
	const { sm } = makeSceneManager();
	disposers.push(() => sm.dispose());
	return sm;
}

function fixture(sm: SceneManager, spec: string | undefined, extra: Partial<MVRFixture> = {}): MVRFixture {
	const f = new MVRFixture('F');
	f.gdtfSpec = spec;
	Object.assign(f, extra);
	sm.add(f);
	return f;
}

const physical = (power: number | null) => ({
	weight: null,
	legHeight: null,
	power,
	powerFactor: null,
	connectors: []
});

describe('legend data', () => {
	it('folds fixtures into sorted types, names them and collects universe ranges', () => {
		const sm = scene();
		sm.settings.setFixtureTypeColor('Lib/Acme Spot.gdtf', '#123456');
		fixture(sm, 'Lib/Acme Spot.gdtf', { addresses: [{ break: 0, universe: 2, address: 5 }] });
		fixture(sm, ' Lib/Acme Spot.gdtf ', {
			fixturePhysical: physical(575),
			addresses: [{ break: 0, universe: 1, address: 17 }]
		});
		fixture(sm, '', { addresses: [{ break: 0, universe: 1, address: 1 }] });
		fixture(sm, undefined);
		fixture(sm, 'Wash.gdtf');
		fixture(sm, 'Wash.gdtf', { shortName: ' WASH ', fixturePhysical: physical(0) });
		const data = collectLegendData(sm as never);
		expect(data.fixtureTypes).toEqual([
			{ gdtfSpec: 'Lib/Acme Spot.gdtf', typeName: 'Acme Spot', count: 2, power: 575, color: '#123456', thumbnails: [] },
			{ gdtfSpec: 'Unknown', typeName: 'Unknown', count: 2, power: null, color: '', thumbnails: [] },
			{ gdtfSpec: 'Wash.gdtf', typeName: 'WASH', count: 2, power: 0, color: '', thumbnails: [] }
		]);
		expect(data.universes).toEqual([
			{ universe: 1, minAddress: 1, maxAddress: 17 },
			{ universe: 2, minAddress: 5, maxAddress: 5 }
		]);
	});

	it('gives each layer and class the colour the plan paints it with, and none to one the plan does not paint', () => {
		const sm = scene();
		const [red, bare] = [sm.createLayer('Red', '#ff0000'), sm.createLayer('Bare')];
		delete bare.userData.layerColor;
		const cls = sm.createClass('Wash', '#00ff00');
		delete sm.createClass('Spots').userData.classColor;
		const spots = [red, bare].map((layer) => {
			const f = new MVRFixture('F');
			f.add(new Mesh(new BoxGeometry(), new MeshStandardMaterial({ color: '#123456' })));
			layer.add(f);
			return f;
		});
		sm.applyColors();
		const painted = spots.map(
			(f) => `#${((f.children[0] as Mesh).material as MeshStandardMaterial).color.getHexString()}`
		);
		const data = collectLegendData(sm as never);
		const legend = new Map(data.layers.map((l) => [l.name, l.color]));
		expect([legend.get('Red'), legend.get('Bare')]).toEqual(['#ff0000', '']);
		expect(painted).toEqual(['#ff0000', '#123456']);
		expect(data.classes.map((c) => [c.name, c.color])).toEqual(
			expect.arrayContaining([
				[cls.name, '#00ff00'],
				['Spots', '']
			])
		);
	});

	it('sums power, marks a total with a type missing its power, and rounds sums for display', () => {
		const types = [
			{ gdtfSpec: 'a', typeName: 'a', count: 10, power: 575, color: '', thumbnails: [] },
			{ gdtfSpec: 'b', typeName: 'b', count: 2, power: null, color: '', thumbnails: [] }
		];
		expect(powerSummary(types)).toEqual({ total: 5750, incomplete: true });
		expect(formatWatts(3 * 0.1)).toBe('0.3');
		expect(formatWatts(0.1 + 0.2)).toBe('0.3');
		expect(formatWatts(1234.5)).toBe('1234.5');
		expect([storedFontPt(7.6, 9), storedFontPt(undefined, 9), storedFontPt(Number.NaN, 8)]).toEqual([7.6, 9, 8]);
		expect([nextFontPt(7.6 + 1), nextFontPt(4), nextFontPt(20 - 1)]).toEqual([9, 5, 14]);
	});
});

describe('view capture', () => {
	it('sizes previews at 800 on the long side and keys them by view and two-decimal aspect', () => {
		expect(previewSize(blockAspect(100, 50))).toEqual({ width: 800, height: 400 });
		expect(previewSize(blockAspect(50, 100))).toEqual({ width: 400, height: 800 });
		expect(previewSize(blockAspect(60, 90))).toEqual({ width: 533, height: 800 });
		expect(blockAspect(0, 10)).toBeCloseTo(4 / 3);
		expect(previewKey('v', 1.331)).toBe(previewKey('v', 1.334));
		expect(previewKey('v', 1.334)).not.toBe(previewKey('v', 1.336));
	});

	it.each([
		{ name: 'a picture inside one tile', out: [800, 571], tile: [1200, 800] },
		{ name: 'a picture a tile tall and wide', out: [1196, 796], tile: [1200, 800] },
		{ name: 'a picture one pixel past the tile', out: [1197, 797], tile: [1200, 800] },
		{ name: 'a full page at three times', out: [2154, 3060], tile: [1200, 800] },
		{ name: 'a tile narrower than the margins allow a row of', out: [10, 3], tile: [5, 5] }
	])('lays $name out in tiles covering each pixel once', ({ out: [w, h], tile: [tw, th] }) => {
		const tiles = pictureTiles(w!, h!, tw!, th!, 2);
		const hits = new Uint8Array(w! * h!);
		for (const t of tiles) {
			// A tile copies no more than the canvas holds inside its margins.
			expect(t.w).toBeGreaterThan(0);
			expect(t.h).toBeGreaterThan(0);
			expect(t.w).toBeLessThanOrEqual(tw! - 4);
			expect(t.h).toBeLessThanOrEqual(th! - 4);
			for (let y = t.y; y < t.y + t.h; y++) for (let x = t.x; x < t.x + t.w; x++) hits[y * w! + x]! += 1;
		}
		expect(hits.every((n) => n === 1)).toBe(true);
		expect(tiles.length).toBe(Math.ceil(w! / (tw! - 4)) * Math.ceil(h! / (th! - 4)));
	});

	it('answers null for a missing view and puts the whole editor back when rendering fails', async () => {
		const sm = scene();
		const shown = sm.createLayer('Shown');
		const hidden = sm.createLayer('Hidden');
		const cls = sm.createClass('Spots');
		const member = fixture(sm, 'x.gdtf');
		(member as unknown as { classing: string }).classing = cls.uuid;
		sm.cameraManager.restoreView({ x: 1, y: 2, z: 3 }, { x: 0, y: 0, z: 0 }, 1, 'perspective');
		const view = sm.saveView('Top');
		// The view shows other things than the editor does now.
		sm.viewManager.views[0] = {
			...view,
			camera: {
				...view.camera,
				position: { x: 0, y: 50, z: 0 },
				projection: 'orthographic',
				renderMode: 'wireframe',
				zoom: 3
			},
			layers: [
				{ uuid: shown.uuid, name: 'Shown', visible: false, locked: true },
				{ uuid: hidden.uuid, name: 'Hidden', visible: true, locked: false }
			],
			classes: [{ uuid: cls.uuid, name: 'Spots', classVisible: false }]
		};
		hidden.visible = false;
		sm.viewManager.setActiveViewId(null);
		const before = {
			position: sm.cameraManager.getPosition().toArray(),
			target: sm.cameraManager.getTarget().toArray(),
			projection: sm.getCameraProjection(),
			aspect: sm.camera.aspect,
			mode: sm.getRenderMode(),
			layers: sm.layerManager.getLayers().map((l) => [l.visible, l.userData.locked]),
			classVisible: cls.userData.classVisible,
			member: member.visible,
			labels: JSON.stringify(sm.labelManager.getConfig()),
			size: sm.renderer
				.getSize(new (sm.camera.position.constructor as never as typeof import('three').Vector2)())
				.toArray()
		};
		expect(await captureViewImage(sm, 'no-such-view', 100, 100)).toBeNull();
		(sm.renderer as unknown as { render: () => void }).render = () => {
			throw new Error('context lost');
		};
		await expect(captureViewImage(sm, view.id, 400, 300, 3)).rejects.toThrow('context lost');
		const after = {
			position: sm.cameraManager.getPosition().toArray(),
			target: sm.cameraManager.getTarget().toArray(),
			projection: sm.getCameraProjection(),
			aspect: sm.camera.aspect,
			mode: sm.getRenderMode(),
			layers: sm.layerManager.getLayers().map((l) => [l.visible, l.userData.locked]),
			classVisible: cls.userData.classVisible,
			member: member.visible,
			labels: JSON.stringify(sm.labelManager.getConfig()),
			size: sm.renderer
				.getSize(new (sm.camera.position.constructor as never as typeof import('three').Vector2)())
				.toArray()
		};
		expect(after).toEqual(before);
		expect(sm.viewManager.getActiveViewId()).toBeNull();
		// The queue goes on after a failure.
		expect(await captureViewImage(sm, 'no-such-view', 1, 1)).toBeNull();
	});
});

describe('PDF pieces', () => {
	it('names the file after the show and the local date', () => {
		const day = new Date(2026, 0, 5, 23, 30);
		expect(pdfFileName('My Show: Act 1', day)).toBe('my-show--act-1-2026-01-05.pdf');
		expect(pdfFileName('a/b\\c*d?e"f<g>h|i  j', day)).toBe('a-b-c-d-e-f-g-h-i-j-2026-01-05.pdf');
		expect(pdfFileName('', day)).toBe('-2026-01-05.pdf');
	});

	it('leaves out unset blocks and places pictures and placeholders at the block', async () => {
		const sm = scene();
		const rect = { x: 210, y: 10, w: 105, h: 75 };
		const none = async () => null;
		const png = async () => 'data:image/png;base64,AA==';
		expect(
			await blockToPdfNode(createBlock('viewport-image', rect, { viewId: null, viewName: null }), sm, none)
		).toBeNull();
		expect(
			await blockToPdfNode(createBlock('scene-table', rect, { setupId: '', setupName: null }), sm, none)
		).toBeNull();
		expect(await blockToPdfNode(createBlock('other', rect, {}), sm, none)).toBeNull();
		const missing = await blockToPdfNode(
			createBlock('viewport-image', rect, { viewId: 'gone', viewName: 'Stage' }),
			sm
		);
		expect(missing).toEqual(pdfPlaceholder(rect, 'View not found — Stage'));
		const legend = await blockToPdfNode(createBlock('legend', rect, {}), sm, png);
		expect(legend).toMatchObject({ image: 'data:image/png;base64,AA==', width: 297.633, height: 212.595 });
		expect((legend!.absolutePosition as { x: number }).x).toBeCloseTo(595.266, 6);
		const failed = await blockToPdfNode(createBlock('scene-table', rect, { setupId: 's', setupName: 'Rig' }), sm, none);
		expect(failed).toEqual(pdfPlaceholder(rect, 'Table could not be rendered — Rig'));
		expect(PT_PER_MM).toBe(2.8346);
	});
});

describe('table block model', () => {
	it('groups by layer with Unassigned last, drops unknown columns, totals and counts with spaced separators', () => {
		const sm = scene();
		const front = sm.createLayer('Front');
		sm.createLayer('Empty');
		for (const [name, short, layer] of [
			['A', 'SPOT', front],
			['B', 'SPOT', front],
			['C', '', front],
			['D', 'WASH', null],
			['E', 'WASH', null],
			['F', '', null]
		] as const) {
			const f = new MVRFixture(name);
			f.shortName = short;
			f.fixturePhysical = physical(null);
			(f.fixturePhysical as { weight: number | null }).weight = 1.5;
			(layer ?? sm).add(f);
		}
		const setup = sm.tableSetupManager.save({
			id: '',
			name: 'Rig',
			visibleColumnIds: ['mvrName', 'no-such-column', 'gdtfWeight'],
			sort: [],
			filters: {},
			aggregates: {
				columns: [
					{ columnId: 'gdtfWeight', fn: 'sum' },
					{ columnId: 'gdtfWeight', fn: 'count' },
					{ columnId: 'shortName', fn: 'count' }
				],
				groupByColumnId: 'shortName'
			}
		});
		const model = buildSceneTableBlockModel(sm, { setupId: setup.id, setupName: 'Rig' })!;
		expect(model.headers).toEqual(['Name', 'Weight (kg)']);
		expect(model.groups.map((g) => [g.layerName, g.items.map((i) => i.name)])).toEqual([
			['Front', ['A', 'B', 'C']],
			['Empty', []],
			['Unassigned', ['D', 'E', 'F']]
		]);
		expect(model.aggregateCells).toEqual(['', '9 kg · 6']);
		expect(model.hasAggregateRow).toBe(true);
		expect(countLine(model)).toBe('6 fixtures — 3 layers · By Short Name: SPOT × 2 · WASH × 2 · (none) × 2');

		const flat = sm.tableSetupManager.save({ ...setup, filters: { typeIn: ['MVRFixture'] }, aggregates: undefined });
		const filtered = buildSceneTableBlockModel(sm, { setupId: flat.id, setupName: null })!;
		expect([filtered.groupedByLayer, filtered.groups.length, filtered.hasAggregateRow]).toEqual([false, 1, false]);
		expect(countLine(filtered)).toBe('6 fixtures');
		expect(buildSceneTableBlockModel(sm, { setupId: 'gone', setupName: 'Old' })).toBeNull();
		expect(buildSceneTableBlockModel(null, { setupId: setup.id, setupName: null })).toBeNull();
	});
});
