import { describe, expect, it } from 'vitest';
import { Group } from 'three';
import { MVRClass, MVRFixture, MVRLayer, MVRPosition, MVRSupport, MVRTruss } from '$lib/model/objects';
import {
	defaultColumnsForType,
	formatCellValue,
	getColumn,
	isCellEditable,
	isTableObject,
	tableColumns,
	type CellValue,
	type TableObject
} from '$lib/model/tableColumns';
import { TableSetupManager, defaultTableSetup, type TableSetup } from '$lib/model/tableSetups';

const col = (id: string) => getColumn(id)!;
const get = (id: string, o: object) => col(id).get(o as TableObject);
const set = (id: string, o: object, v: CellValue) => col(id).set!(o as TableObject, v);

describe('column registry', () => {
	it('holds the 28 columns in registry order, with the two "Position" columns apart', () => {
		expect(tableColumns.map((c) => c.id)).toEqual([
			'mvrName', 'uuid', 'type', 'layer', 'class', 'function', 'position', 'fixtureID', 'unitNumber', 'gdtfSpec',
			'shortName', 'gdtfMode', 'gdtfWeight', 'gdtfPower', 'gdtfPowerFactor', 'gdtfConnectors', 'patch', 'color',
			'focusPoint', 'positionName', 'trussLength', 'chainLength', 'positionX', 'positionY', 'positionZ',
			'rotationX', 'rotationY', 'rotationZ'
		]); // prettier-ignore
		expect(tableColumns.filter((c) => c.label === 'Position').map((c) => c.id)).toEqual(['position', 'positionName']);
		expect([col('rotationY').label, col('positionZ').label, col('fixtureID').label]).toEqual([
			'Rot Y (°)',
			'Pos Z',
			'ID#'
		]);
		expect(getColumn('nope')).toBeUndefined();
		expect(defaultColumnsForType('MVRLayer').map((c) => c.id)).toEqual(['mvrName']);
		expect(defaultColumnsForType('MVRTruss').map((c) => c.id)).toEqual([
			'mvrName',
			'function',
			'trussLength',
			'position',
			'layer'
		]);
	});

	it('reads the values of a fixture in a layer', () => {
		const layer = new MVRLayer('Rig');
		const f = new MVRFixture('Spot 1');
		layer.add(f);
		Object.assign(f, {
			classing: 'cls',
			function: 'Key',
			mvrPosition: 'pos',
			unitNumber: 3,
			gdtfSpec: 'M@S.gdtf',
			shortName: 'S',
			gdtfMode: 'Basic',
			focus: 'fp',
			color: { x: 0.3127, y: 0.329, Y: 1 },
			addresses: [{ break: 1, universe: 2, address: 5 }],
			fixturePhysical: { weight: 12.5, legHeight: null, power: 0, powerFactor: 0.9, connectors: ['DMX In', 'Power'] }
		});
		f.fixtureIDNumeric = 101;
		f.rotation.set(Math.PI / 2, 0, 0);
		f.position.set(1, 2, 3);
		const values = Object.fromEntries(tableColumns.map((c) => [c.id, c.get(f)]));
		expect(values).toEqual({
			mvrName: 'Spot 1',
			uuid: f.uuid,
			type: 'MVRFixture',
			layer: layer.uuid,
			class: 'cls',
			function: 'Key',
			position: 'pos',
			fixtureID: 101,
			unitNumber: 3,
			gdtfSpec: 'M@S.gdtf',
			shortName: 'S',
			gdtfMode: 'Basic',
			gdtfWeight: 12.5,
			gdtfPower: 0,
			gdtfPowerFactor: 0.9,
			gdtfConnectors: 'DMX In, Power',
			patch: { universe: 2, address: 5 },
			color: { x: 0.3127, y: 0.329, Y: 1 },
			focusPoint: 'fp',
			positionName: 'pos',
			trussLength: undefined,
			chainLength: undefined,
			positionX: 1,
			positionY: 2,
			positionZ: 3,
			rotationX: 90,
			rotationY: 0,
			rotationZ: 0
		});
		const bare = new MVRFixture();
		expect([
			get('fixtureID', bare),
			get('patch', bare),
			get('gdtfWeight', bare),
			get('gdtfConnectors', bare),
			get('layer', bare)
		]).toEqual([undefined, undefined, undefined, undefined, undefined]);
		// A layer's own row names no layer.
		expect(get('layer', layer)).toBeUndefined();
	});

	it('writes through the setters with their conversions', () => {
		const f = new MVRFixture();
		set('fixtureID', f, '12.7');
		expect([f.fixtureIDNumeric, f.fixtureID]).toEqual([12, '12']);
		set('fixtureID', f, -4);
		expect([f.fixtureIDNumeric, f.fixtureID, get('fixtureID', f)]).toEqual([0, '', undefined]);
		set('patch', f, { universe: 0, address: 600 });
		expect(f.addresses).toEqual([{ break: 0, universe: 1, address: 512 }]);
		f.addresses.push({ break: 2, universe: 9, address: 9 });
		set('patch', f, { universe: 3, address: Number.NaN });
		expect(f.addresses).toEqual([
			{ break: 0, universe: 3, address: 1 },
			{ break: 2, universe: 9, address: 9 }
		]);
		set('rotationZ', f, 45);
		expect(f.rotation.z).toBeCloseTo(Math.PI / 4);
		set('unitNumber', f, '42px');
		set('class', f, '');
		set('mvrName', f, null);
		expect([f.unitNumber, f.classing, f.name]).toEqual([42, undefined, '']);
		const s = new MVRSupport();
		set('chainLength', s, '');
		expect(s.chainLength).toBe(0);
		set('chainLength', s, '12.5 m');
		expect(s.chainLength).toBe(12.5);
		set('layer', f, 'layer-uuid');
		expect(f.userData.pendingLayerUuid).toBe('layer-uuid');
	});

	it('a truss length edit rebuilds the lattice; an imported truss refuses it', () => {
		const t = new MVRTruss();
		set('trussLength', t, '4');
		expect([t.length, t.userData.trussLength, t.userData.quarvine.length]).toEqual([4, 4, 4]);
		const imported = MVRTruss.build({ trussSource: 'mvr-geometry', length: 3 });
		expect(isCellEditable(col('trussLength'), imported)).toBe(false);
		set('trussLength', imported, 9);
		expect(imported.length).toBe(3);
		const rigged = new MVRFixture();
		expect(isCellEditable(col('positionName'), rigged)).toBe(true);
		rigged.rigging = { trussUuid: t.uuid, localPosition: { x: 0, y: 0, z: 0 }, localRotation: { x: 0, y: 0, z: 0 } };
		expect(isCellEditable(col('positionName'), rigged)).toBe(false);
	});

	it.each([
		['patch', { universe: 2, address: 5 }, '2.005'],
		['patch', { universe: 2, address: 512 }, '2.512'],
		['patch', { universe: 10, address: 1 }, '10.001'],
		['color', { x: 0.3127, y: 0.329, Y: 1 }, 'xyY(0.313, 0.329, 1.000)'],
		['gdtfWeight', 12.5, '12.5 kg'],
		['gdtfPower', 0, '0 W'],
		['mvrName', '', ''],
		['mvrName', null, ''],
		['unitNumber', undefined, ''],
		['positionX', 0.5, '0.5'],
		['fixtureID', 101, '101'],
		['positionY', 0.1 + 0.2, '0.30000000000000004']
	] as const)('formatCellValue(%s, %j) is %o', (id, value, text) => {
		expect(formatCellValue(col(id), value as CellValue)).toBe(text);
	});

	it('counts plan objects and GDTF model children as table rows, never classes, positions or grids', () => {
		const model = new Group();
		model.userData.isGDTFFixture = true;
		const grid = new Group();
		grid.name = 'GridHelper';
		expect(
			[new MVRFixture(), new MVRLayer(), model, new MVRClass(), new MVRPosition(), grid, null, 'x'].map(isTableObject)
		).toEqual([true, true, true, false, false, false, false, false]);
	});
});

describe('table setups', () => {
	it('saves copies under new ids, recalls, renames and deletes by id', () => {
		const store = new TableSetupManager();
		expect(store.savedSetups).toEqual([]);
		const current = { ...defaultTableSetup(), name: 'Patch Sheet' };
		const a = store.save(current);
		const b = store.save(current);
		expect(a.id).not.toBe('default');
		expect(a.id).not.toBe(b.id);
		expect({ ...a, id: 'default' }).toEqual(current);
		store.rename(b.id, 'Dimmer check');
		store.rename('unknown', 'x');
		store.delete(a.id);
		store.delete('unknown');
		expect(store.savedSetups.map((s) => s.name)).toEqual(['Dimmer check']);
		expect(store.recall(a.id)).toBeUndefined();
		expect(store.recall(b.id)?.name).toBe('Dimmer check');
	});

	it('toJSON and fromJSON copy the records and keep unknown ids as they are', () => {
		const saved: TableSetup[] = [
			{
				id: '4a1f6d1e-0c2b-4e57-9c0a-2f1e5b3d7a90',
				name: 'Movers',
				visibleColumnIds: ['mvrName', 'noSuchColumn', 'patch'],
				sort: [{ columnId: 'fixtureID', direction: 'desc' }],
				filters: { typeIn: ['MVRFixture'], advanced: [{ columnId: 'gdtfMode', op: 'weird', value: 'x' }] },
				aggregates: { groupByColumnId: 'gdtfSpec' }
			},
			{ id: 'b', name: 'Trusses', visibleColumnIds: [], sort: [], filters: {} }
		];
		const store = new TableSetupManager();
		store.fromJSON(saved);
		expect(store.savedSetups).toEqual(saved);
		expect(store.savedSetups[0]).not.toBe(saved[0]);
		const out = store.toJSON();
		expect(out).toEqual(saved);
		expect(out[0]).not.toBe(store.savedSetups[0]);
		expect(JSON.parse(JSON.stringify(out))).toEqual(saved);
		expect(Object.keys(defaultTableSetup())).toEqual(['id', 'name', 'visibleColumnIds', 'sort', 'filters']);
		expect(defaultTableSetup().visibleColumnIds).toHaveLength(28);
	});
});
