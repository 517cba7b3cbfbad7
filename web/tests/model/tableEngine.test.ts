import { describe, expect, it, vi } from 'vitest';
import { Group, type Object3D } from 'three';
import { MVRFixture, MVRGroupObject, MVRLayer, MVRTruss } from '$lib/model/objects';
import { buildTableModel, flatFilteredObjects, searchTopLevel } from '$lib/model/tableEngine';
import { compareDotted, sortObjects } from '$lib/model/tableSort';
import { computeAggregates, countBreakdown, formatAggregate } from '$lib/model/tableTotals';
import {
	hasActiveFilters,
	isExpressionComplete,
	matchesFilters,
	operatorsForKind,
	parsePatchText
} from '$lib/model/tableFilters';
import { getColumn, type TableObject } from '$lib/model/tableColumns';
import { TableSetupManager, defaultTableSetup, type FilterExpression, type TableSetup } from '$lib/model/tableSetups';

function fixture(name: string, fields: Record<string, unknown> = {}): MVRFixture {
	return Object.assign(new MVRFixture(name), fields);
}
const patched = (name: string, universe: number, address: number) =>
	fixture(name, { addresses: [{ break: 0, universe, address }] });
const names = (list: readonly Object3D[]) => list.map((o) => o.name);
const setupWith = (over: Partial<TableSetup>): TableSetup => ({ ...defaultTableSetup(), ...over });
const plainAdapter = { getDisplayChildren: (n: Object3D) => n.children, isHelper: (n: Object3D) => n.name === 'Grid' };

describe('compareDotted and sorting', () => {
	it.each([
		['Spot 1.2', 'Spot 1.10', -1],
		['1.9', '1.10', -1],
		['Fixture 10', 'Fixture 2', -1],
		['', 'A', -1],
		['a', 'A', -1],
		['2', '2', 0],
		['1.2', '1.2.0', -1]
	])('%j against %j has the sign %i, and a sort by name agrees', (a, b, sign) => {
		expect(Math.sign(compareDotted(a, b))).toBe(sign);
		expect(Math.sign(compareDotted(b, a))).toBe(sign === 0 ? 0 : -sign);
		const named = (name: string) => fixture('', { name });
		const sorted = sortObjects([named(b), named(a)], [{ columnId: 'mvrName', direction: 'asc' }]);
		expect(names(sorted)).toEqual(sign < 0 ? [a, b] : [b, a]);
	});

	it('orders patches by universe then address, unpatched last ascending and first descending', () => {
		const list = [patched('c', 2, 1), fixture('none'), patched('b', 1, 100), patched('a', 1, 5)];
		const asc = sortObjects(list, [{ columnId: 'patch', direction: 'asc' }]);
		expect(names(asc)).toEqual(['a', 'b', 'c', 'none']);
		expect(names(sortObjects(list, [{ columnId: 'patch', direction: 'desc' }]))).toEqual(['none', 'c', 'b', 'a']);
	});

	it('breaks ties by the next key and keeps the order of full ties; unknown keys are skipped', () => {
		const a = fixture('A', { gdtfMode: 'M1', unitNumber: 2 });
		const b = fixture('B', { gdtfMode: 'M1', unitNumber: 1 });
		const c = fixture('C', { gdtfMode: 'M0', unitNumber: 1 });
		const d = fixture('D', { gdtfMode: 'M1', unitNumber: 1 });
		const keys = [
			{ columnId: 'noSuch', direction: 'asc' as const },
			{ columnId: 'gdtfMode', direction: 'asc' as const },
			{ columnId: 'unitNumber', direction: 'asc' as const }
		];
		expect(names(sortObjects([a, b, c, d], keys))).toEqual(['C', 'B', 'D', 'A']);
		expect(names(sortObjects([a, b, c], []))).toEqual(['A', 'B', 'C']);
	});
});

describe('filters', () => {
	it('reads patch texts as the filter does', () => {
		expect(parsePatchText('2')).toEqual({ universe: 2, address: 1 });
		expect(parsePatchText('2.')).toEqual({ universe: 2, address: 1 });
		expect(parsePatchText(' 2.001 ')).toEqual({ universe: 2, address: 1 });
		expect(parsePatchText('3.700')).toEqual({ universe: 3, address: 700 });
		for (const bad of ['0.5', '2.0', '2.x', '1.2.3', '', 'a']) expect(parsePatchText(bad)).toBeUndefined();
	});

	it.each<[string, FilterExpression, boolean]>([
		['a patch of 2.0', { columnId: 'patch', op: 'eq', value: '2.0' }, false],
		['a patch of 2', { columnId: 'patch', op: 'eq', value: '2' }, true],
		['a number in letters', { columnId: 'fixtureID', op: 'gt', value: 'twelve' }, false],
		['a blank value', { columnId: 'mvrName', op: 'contains', value: '  ' }, false],
		['is empty without a value', { columnId: 'gdtfMode', op: 'empty', value: '' }, true],
		['an unknown column', { columnId: 'noSuch', op: 'eq', value: 'x' }, false]
	])('%s is complete: %s', (_case, expression, complete) => {
		expect(isExpressionComplete(expression)).toBe(complete);
		expect(hasActiveFilters({ advanced: [expression] })).toBe(complete);
	});

	it('applies each kind of expression', () => {
		const withId = fixture('Front spot 3', { fixtureIDNumeric: 101, gdtfMode: '' });
		const noId = patched('Wash', 2, 1);
		const at23 = patched('Beam', 2, 3);
		const u3 = patched('Par', 3, 1);
		const all = [withId, noId, at23, u3];
		const keep = (...advanced: FilterExpression[]) => names(all.filter((o) => matchesFilters(o, { advanced })));
		expect(keep({ columnId: 'fixtureID', op: 'gt', value: '100' })).toEqual(['Front spot 3']);
		expect(keep({ columnId: 'fixtureID', op: 'neq', value: '100' })).toEqual(names(all));
		expect(keep({ columnId: 'mvrName', op: 'contains', value: ' SPOT ' })).toEqual(['Front spot 3']);
		expect(keep({ columnId: 'patch', op: 'eq', value: '2' })).toEqual(['Wash']);
		expect(keep({ columnId: 'patch', op: 'gte', value: '2' }, { columnId: 'patch', op: 'lt', value: '3' })).toEqual([
			'Wash',
			'Beam'
		]);
		expect(keep({ columnId: 'patch', op: 'neq', value: '2' })).toEqual(['Front spot 3', 'Beam', 'Par']);
		expect(keep({ columnId: 'gdtfMode', op: 'empty', value: '' })).toEqual(names(all));
		expect(keep({ columnId: 'patch', op: 'eq', value: '2.0' })).toEqual(names(all));
	});

	it('offers the operators of each kind in the editor order', () => {
		expect(operatorsForKind('string').map((o) => o.label)).toEqual(['=', '≠', 'contains', 'not contains', 'is empty', 'is not empty']); // prettier-ignore
		expect(operatorsForKind('number').map((o) => o.label)).toEqual(['=', '≠', '<', '≤', '>', '≥', 'is empty', 'is not empty']); // prettier-ignore
	});
});

describe('totals', () => {
	it('sums and counts, and formats a power total with its unit', () => {
		const list = [500, undefined, 250].map((power, i) =>
			fixture(`F${i}`, { fixturePhysical: power === undefined ? null : { power } })
		);
		const [sum, count] = computeAggregates(list, [
			{ columnId: 'gdtfPower', fn: 'sum' },
			{ columnId: 'gdtfPower', fn: 'count' }
		]);
		expect([sum!.value, count!.value]).toEqual([750, 2]);
		expect(formatAggregate(getColumn('gdtfPower')!, sum!)).toBe('750 W');
		expect(computeAggregates(list, [{ columnId: 'noSuch', fn: 'sum' }])[0]!.value).toBe(0);
	});

	it('breaks the count down with "(none)" last', () => {
		const modes = ['A', 'A', 'B', '', '', ''];
		const list = modes.map((m) => fixture('f', { gdtfMode: m }));
		const entries = countBreakdown(list, (o) => (o as TableObject).gdtfMode);
		expect(entries).toEqual([
			{ value: 'A', count: 2 },
			{ value: 'B', count: 1 },
			{ value: '(none)', count: 3 }
		]);
	});
});

describe('buildTableModel and the flat list', () => {
	function plan() {
		const root = new Group();
		const truss = new MVRLayer('Truss');
		const left = new MVRLayer('Left');
		const floor = new MVRLayer('Floor');
		floor.userData.layerColor = '#ff0000';
		delete truss.userData.layerColor;
		left.userData.layerColor = '';
		const group = new MVRGroupObject('Movers');
		const inGroup = fixture('Spot 2', { fixtureIDNumeric: 2 });
		group.add(inGroup);
		truss.add(fixture('Spot 10', { fixtureIDNumeric: 10 }), left, new MVRTruss('T1'));
		left.add(fixture('Spot 1', { fixtureIDNumeric: 1 }));
		floor.add(group);
		const grid = new Group();
		grid.name = 'Grid';
		const loose = fixture('Loose');
		root.add(truss, grid, loose, floor);
		return { root, inGroup };
	}

	it('groups by layer with nested "A / B" names and "Unassigned" last', () => {
		const { root } = plan();
		const model = buildTableModel(root, defaultTableSetup(), plainAdapter);
		expect(model.groupedByLayer).toBe(true);
		expect(model.groups.map((g) => [g.layerName, g.layerColor, names(g.items)])).toEqual([
			['Truss', '#3b82f6', ['Spot 10', 'T1']],
			['Truss / Left', '#3b82f6', ['Spot 1']],
			['Floor', '#ff0000', ['Movers']],
			['Unassigned', '#6b7280', ['Loose']]
		]);
		const sorted = buildTableModel(
			root,
			setupWith({ sort: [{ columnId: 'mvrName', direction: 'desc' }] }),
			plainAdapter
		);
		expect(names(sorted.groups[0]!.items)).toEqual(['T1', 'Spot 10']);
	});

	it('turns flat under a type filter, listing group members and every fixture sorted', () => {
		const { root } = plan();
		const setup = setupWith({
			filters: { typeIn: ['MVRFixture'] },
			sort: [{ columnId: 'fixtureID', direction: 'asc' }]
		});
		const model = buildTableModel(root, setup, plainAdapter);
		expect(model.groupedByLayer).toBe(false);
		expect(model.groups).toHaveLength(1);
		expect(names(model.groups[0]!.items)).toEqual(['Spot 1', 'Spot 2', 'Spot 10', 'Loose']);
		// An incomplete expression leaves the tree in place.
		const incomplete = setupWith({ filters: { advanced: [{ columnId: 'patch', op: 'eq', value: '2.0' }] } });
		expect(buildTableModel(root, incomplete, plainAdapter).groupedByLayer).toBe(true);
	});

	it('lists a layer in the flat list only when the type filter names it, and filters by layer', () => {
		const { root } = plan();
		const top = root.children.filter((c) => c.name !== 'Grid');
		const children = (n: Object3D) => n.children;
		const truss = top[0]!;
		expect(names(flatFilteredObjects(top, { typeIn: ['MVRLayer'] }, [], children))).toEqual(['Truss', 'Left', 'Floor']);
		expect(names(flatFilteredObjects(top, { layerIdsIn: [truss.uuid] }, [], children))).toEqual(['Spot 10', 'T1']);
	});

	it('searches the top level and narrows a layer to its matching children', () => {
		const { root } = plan();
		const top = root.children.filter((c) => c.name !== 'Grid');
		const result = searchTopLevel(top, ' spot 1', (n) => n.children);
		expect(names(result.entries)).toEqual(['Truss']);
		expect(names(result.childrenOverride.get(top[0]!.uuid)!)).toEqual(['Spot 10']);
		const byLayerName = searchTopLevel(top, 'floor', (n) => n.children);
		expect(names(byLayerName.entries)).toEqual(['Floor']);
		expect(byLayerName.childrenOverride.size).toBe(0);
		const byPatch = searchTopLevel(
			[patched('A', 1, 5), patched('B', 11, 50), patched('C', 2, 5)],
			'1.5',
			(n) => n.children
		);
		expect(names(byPatch.entries)).toEqual(['A', 'B']);
	});
});

describe('setups read from a show file', () => {
	it('keep sound entries and replace malformed ones by the default under their id and name', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const store = new TableSetupManager();
		const good = setupWith({ id: 'g', name: 'Good', visibleColumnIds: ['mvrName', 'noSuch'] });
		store.fromJSON([
			good,
			{ id: 'b', name: 'Broken', visibleColumnIds: 'mvrName', sort: [], filters: {} },
			{ filters: 3 }
		]);
		expect(store.savedSetups[0]).toEqual(good);
		expect(store.savedSetups[1]).toEqual({ ...defaultTableSetup(), id: 'b', name: 'Broken' });
		expect(store.savedSetups[2]!.name).toBe('All Objects');
		expect(store.savedSetups[2]!.id).not.toBe('default');
		expect(warn).toHaveBeenCalledTimes(2);
		expect(String(warn.mock.calls[0]![0])).toContain('Broken');
		warn.mockRestore();
	});

	it('give a repeated id a fresh one and drop repeated sort columns, so lists keyed by them hold', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const store = new TableSetupManager();
		const sort = [
			{ columnId: 'patch', direction: 'asc' as const },
			{ columnId: 'mvrName', direction: 'asc' as const },
			{ columnId: 'patch', direction: 'desc' as const }
		];
		store.fromJSON([setupWith({ id: 'x', name: 'One', sort }), setupWith({ id: 'x', name: 'Two' })]);
		const [one, two] = store.savedSetups;
		expect(one!.id).toBe('x');
		expect(one!.sort).toEqual(sort.slice(0, 2));
		expect(two!.id).not.toBe('x');
		expect(two!.name).toBe('Two');
		expect(store.recall(two!.id)).toBe(two);
		warn.mockRestore();
	});
});
