import { describe, expect, it } from 'vitest';
import type { Object3D } from 'three';
import { MVRFixture, MVRGroupObject, MVRLayer } from '$lib/model/objects';
import type { SortKey, TableFilters } from '$lib/model/tableSetups';
import { buildTableRows, SortedLists, type RowInputs } from '$lib/panels/sceneTable/sceneTableRows';

const byName: SortKey[] = [{ columnId: 'mvrName', direction: 'asc' }];

/** Layer A: fixtures "Spot 10", "Spot 2" and a group G holding "Wash 1"; layer B: "Beam". Names collate
 *  as texts ("Spot 10" before "Spot 2"). */
function plan() {
	const a = new MVRLayer('A');
	const b = new MVRLayer('B');
	const group = new MVRGroupObject('G');
	a.add(new MVRFixture('Spot 10'), new MVRFixture('Spot 2'), group);
	group.add(new MVRFixture('Wash 1'));
	b.add(new MVRFixture('Beam'));
	return { a, b, group };
}

function inputs(objects: Object3D[], over: Partial<RowInputs> = {}): RowInputs {
	return {
		objects,
		selectedOnly: false,
		selectedObjects: [],
		filters: {},
		sort: [],
		childrenOf: (n) => n.children,
		parentOf: (n) => n.parent,
		collapsed: new Set(),
		...over
	};
}

const listed = (rows: ReturnType<typeof buildTableRows>) =>
	rows
		.slice(0, rows.length)
		.map((r) => `${'  '.repeat(r.level)}${r.node.name}${r.kind === 'group' ? ` (${r.childCount})` : ''}`);

describe('buildTableRows', () => {
	it('lists the tree with its headers, sorts within each parent and keeps collapsed nodes closed', () => {
		const { a, b, group } = plan();
		const rows = buildTableRows(inputs([a, b], { sort: byName }));
		expect(rows.mode).toBe('tree');
		expect(listed(rows)).toEqual(['A (3)', '  G (1)', '    Wash 1', '  Spot 10', '  Spot 2', 'B (1)', '  Beam']);
		expect(rows.counted.map((o) => o.name)).toEqual(['Wash 1', 'Spot 10', 'Spot 2', 'Beam']);
		expect(rows.rowList).toHaveLength(rows.length);
		expect(rows.slice(5, 99).map((r) => r.node.name)).toEqual(['B', 'Beam']);

		const closed = buildTableRows(inputs([a, b], { collapsed: new Set([group.uuid, b.uuid]) }));
		expect(listed(closed)).toEqual(['A (3)', '  Spot 10', '  Spot 2', '  G (1)', 'B (1)']);
		expect(closed.slice(3, 5).map((r) => r.kind === 'group' && r.collapsed)).toEqual([true, true]);
	});

	it("narrows a top layer's children by the search override", () => {
		const { a, b } = plan();
		const spot = a.children[1]!;
		const rows = buildTableRows(inputs([a, b], { childrenOverride: new Map([[a.uuid, [spot]]]) }));
		expect(listed(rows)).toEqual(['A (1)', '  Spot 2', 'B (1)', '  Beam']);
	});

	it('is a flat sorted list while a filter is active, and the selection only with "Selected"', () => {
		const { a, b } = plan();
		const filters: TableFilters = { typeIn: ['MVRFixture'] };
		const flat = buildTableRows(inputs([a, b], { filters, sort: byName }));
		expect(flat.mode).toBe('flat');
		expect(listed(flat)).toEqual(['Beam', 'Spot 10', 'Spot 2', 'Wash 1']);
		// An incomplete filter filters nothing: still the tree.
		const incomplete = { advanced: [{ columnId: 'patch', op: 'eq', value: '2.0' }] } as TableFilters;
		expect(buildTableRows(inputs([a, b], { filters: incomplete })).mode).toBe('tree');

		const selected = buildTableRows(inputs([a, b], { selectedOnly: true, selectedObjects: [a.children[0]!, a] }));
		expect(selected.mode).toBe('selected');
		expect(listed(selected)).toEqual(['Spot 10']);
	});
});

describe('SortedLists', () => {
	it('hands back the previous order while nothing moved, and sorts again after a rename or a new member', () => {
		const { a } = plan();
		const sorted = new SortedLists();
		const first = sorted.sort(a, [...a.children], byName);
		expect(first.map((o) => o.name)).toEqual(['G', 'Spot 10', 'Spot 2']);
		expect(sorted.sort(a, [...a.children], byName)).toBe(first);

		a.children[0]!.name = 'Zoom';
		expect(sorted.sort(a, [...a.children], byName).map((o) => o.name)).toEqual(['G', 'Spot 2', 'Zoom']);

		a.add(new MVRFixture('Beam'));
		expect(sorted.sort(a, [...a.children], byName).map((o) => o.name)).toEqual(['Beam', 'G', 'Spot 2', 'Zoom']);
		expect(sorted.sort(a, [...a.children], [{ columnId: 'mvrName', direction: 'desc' }])[0]!.name).toBe('Zoom');
	});

	it('a build that takes over the last lists equals a fresh build after the plan changed in place', () => {
		const { a, b, group } = plan();
		const sorted = new SortedLists();
		const build = (sort: SortKey[]) => listed(buildTableRows(inputs([a, b], { sort, sorted })));
		const fresh = (sort: SortKey[]) => listed(buildTableRows(inputs([a, b], { sort })));
		const [spot10, spot2] = a.children as MVRFixture[];
		// three.js changes a children list in place: the same array with other members.
		const changes: [string, () => void][] = [
			['nothing', () => {}],
			['a member added', () => a.add(new MVRFixture('Alpha'))],
			[
				'a member moved within its parent, same count',
				() => {
					a.remove(spot10!);
					a.add(spot10!);
				}
			],
			[
				'two members swapped in place',
				() => {
					const i = a.children.indexOf(spot10!);
					const j = a.children.indexOf(spot2!);
					a.children[i] = spot2!;
					a.children[j] = spot10!;
				}
			],
			['a member moved to another parent', () => group.add(spot2!)],
			['a member removed', () => b.remove(b.children[0]!)]
		];
		for (const [what, change] of changes) {
			change();
			for (const sort of [[], byName]) expect(build(sort), `${what}, sorted: ${sort.length > 0}`).toEqual(fresh(sort));
		}
	});

	it('sorts again when a patch changes in place', () => {
		const layer = new MVRLayer('L');
		const one = Object.assign(new MVRFixture('one'), { addresses: [{ break: 0, universe: 1, address: 5 }] });
		const two = Object.assign(new MVRFixture('two'), { addresses: [{ break: 0, universe: 1, address: 9 }] });
		layer.add(one, two);
		const sorted = new SortedLists();
		const byPatch: SortKey[] = [{ columnId: 'patch', direction: 'asc' }];
		expect(sorted.sort(layer, [...layer.children], byPatch).map((o) => o.name)).toEqual(['one', 'two']);
		one.addresses[0]!.universe = 2;
		expect(sorted.sort(layer, [...layer.children], byPatch).map((o) => o.name)).toEqual(['two', 'one']);
	});
});
