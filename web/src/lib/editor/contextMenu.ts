// The canvas's right-click menu: which entries a selection gets, the Select submenu, and Patch Next.
import type { Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import { groupDisplayName } from '$lib/model/tree';
import type { MVRFixture } from '$lib/model/objects';
import { listFocusPoints } from './focusPoints';
import type { MenuItem } from './toolbarGroups';

export interface ContextMenuHandlers {
	openObjectProperties?: (object: Object3D) => void;
	focusCamera?: () => void;
	onGroupSelection?: (uuids: string[]) => void;
	onArmDistributePick?: () => void;
	onArmDistributeBetweenPick?: () => void;
	onSwitchFixtureType?: (fixtures: Object3D[]) => void;
}

const CHANNELS_PER_UNIVERSE = 512;

const action = (label: string, onClick: () => void, disabled = false): MenuItem => ({
	kind: 'action',
	label,
	disabled,
	onClick
});
const submenu = (label: string, children: MenuItem[]): MenuItem => ({ kind: 'submenu', label, children });
const separator: MenuItem = { kind: 'separator' };

const isFixture = (o: Object3D): o is MVRFixture => o.type === 'MVRFixture';

function trussesOf(sm: SceneManager): Object3D[] {
	const out: Object3D[] = [];
	sm.traverse((node) => {
		if (node.type === 'MVRTruss') out.push(node);
	});
	return out;
}

/** The nearest enclosing group of each fixture, in order of first appearance, each group once. */
function groupsOf(sm: SceneManager, fixtures: readonly Object3D[]): { groups: Object3D[]; all: boolean } {
	const groups: Object3D[] = [];
	let all = true;
	for (const f of fixtures) {
		const group = sm.groupManager.getGroupForObject(f.uuid);
		if (!group) {
			all = false;
			continue;
		}
		if (!groups.some((g) => g.uuid === group.uuid)) groups.push(group);
	}
	return { groups, all };
}

export function buildContextMenuItems(
	selected: readonly Object3D[],
	sm: SceneManager,
	handlers: ContextMenuHandlers
): MenuItem[] {
	const fixtures = selected.filter(isFixture);
	const uuids = fixtures.map((f) => f.uuid);
	const items: MenuItem[] = [
		action('Focus Camera on Selection', () => handlers.focusCamera?.(), selected.length === 0)
	];
	if (selected.length === 1 && handlers.openObjectProperties) {
		const [only] = selected;
		const open = handlers.openObjectProperties;
		items.push(action('Object Properties', () => open(only!)));
	}
	items.push(separator);

	if (fixtures.length > 0) {
		const setFocus = (uuid: string | undefined) => {
			for (const f of fixtures) f.focus = uuid;
			sm.files.markDirty();
		};
		items.push(
			submenu('Assign to Focus Point', [
				action('— None —', () => setFocus(undefined)),
				...listFocusPoints(sm).map((p) => action(p.label, () => setFocus(p.value)))
			])
		);
		items.push(action('Patch Next', () => patchNext(fixtures, sm)));
		if (handlers.onSwitchFixtureType) {
			const open = handlers.onSwitchFixtureType;
			items.push(action('Switch Fixture Type…', () => open(fixtures)));
		}
		items.push(
			submenu('Add to Group', [
				action('New Group…', () => sm.createGroup(`Group ${sm.groupManager.getGroups().length + 1}`, uuids)),
				...sm.groupManager.getGroups().map((g) => action(groupDisplayName(g), () => sm.addToGroup(g.uuid, uuids)))
			])
		);
		const { groups, all } = groupsOf(sm, fixtures);
		if (groups.length > 0)
			items.push(
				submenu(
					'Remove from Group',
					groups.map((g) => action(groupDisplayName(g), () => sm.removeFromGroup(g.uuid, uuids)))
				)
			);
		if (fixtures.length >= 2 && handlers.onGroupSelection) {
			const group = handlers.onGroupSelection;
			items.push(action('Group Selection', () => group(uuids)));
		}
		if (fixtures.length >= 2 && all && groups.length === 1) {
			const [group] = groups;
			items.push(action('Ungroup', () => sm.ungroup(group!.uuid)));
		}
		const trusses = trussesOf(sm);
		if (trusses.length > 0) {
			items.push(
				submenu(
					'Attach to Truss',
					trusses.map((truss) =>
						action(truss.name, () => {
							for (const f of fixtures) sm.riggingManager.attach(f, truss);
							sm.files.markDirty();
						})
					)
				)
			);
			const distribute: MenuItem[] = [];
			if (handlers.onArmDistributePick) distribute.push(action('Full Length', handlers.onArmDistributePick));
			if (handlers.onArmDistributeBetweenPick)
				distribute.push(action('Between Two Points', handlers.onArmDistributeBetweenPick));
			if (distribute.length > 0) items.push(submenu('Distribute on Truss', distribute));
		}
		items.push(
			action(
				'Detach from Truss',
				() => {
					for (const f of fixtures) sm.riggingManager.detach(f);
					sm.files.markDirty();
				},
				!fixtures.some((f) => (f as { rigging?: unknown }).rigging)
			)
		);
		items.push(separator);
	}

	items.push(submenu('Select', buildSelectSubmenu(sm)));
	items.push(separator);
	items.push(action('Deselect All', () => sm.selection.clearSelection(), selected.length === 0));
	return items;
}

const NOT_SELECTABLE = new Set(['MVRLayer', 'MVRClass', 'MVRPosition']);

export function buildSelectSubmenu(sm: SceneManager): MenuItem[] {
	const select = (objects: Object3D[]) => sm.selection.selectMultiple(objects);
	const where = (test: (node: Object3D) => boolean) => {
		const out: Object3D[] = [];
		sm.traverse((node) => {
			if (test(node)) out.push(node);
		});
		return out;
	};
	const items: MenuItem[] = [];
	const layers = sm.layerManager.getLayers();
	if (layers.length > 0)
		items.push(
			submenu(
				'By Layer',
				// Through the display children: objects held by a multi-selection still count as the layer's.
				layers.map((layer) => action(layer.name, () => select([...sm.transform.getDisplayChildren(layer)])))
			)
		);
	const classes = sm.classManager.getClasses();
	if (classes.length > 0)
		items.push(
			submenu(
				'By Class',
				classes.map((c) =>
					action(c.name, () => select(where((node) => (node as { classing?: unknown }).classing === c.uuid)))
				)
			)
		);
	const specs: string[] = [];
	sm.traverse((node) => {
		const spec = isFixture(node) ? node.gdtfSpec : undefined;
		if (spec && !specs.includes(spec)) specs.push(spec);
	});
	if (specs.length > 0)
		items.push(
			submenu(
				'By Fixture Type',
				specs.map((spec) => action(spec, () => select(where((node) => isFixture(node) && node.gdtfSpec === spec))))
			)
		);
	items.push(separator);
	items.push(
		action('All', () => select(where((node) => node.type.startsWith('MVR') && !NOT_SELECTABLE.has(node.type))))
	);
	items.push(action('None', () => sm.selection.clearSelection()));
	return items;
}

const validStart = (universe: unknown, address: unknown) =>
	Number.isInteger(universe) &&
	(universe as number) >= 1 &&
	Number.isInteger(address) &&
	(address as number) >= 1 &&
	(address as number) <= CHANNELS_PER_UNIVERSE;

/**
 * Patches the fixtures one after another from the first one's address (U1.1 when it has none), each
 * on the first run of free channels that holds its whole footprint, so none overlaps another fixture.
 * Every fixture is one undo step.
 */
export function patchNext(fixtures: readonly Object3D[], sm: SceneManager): void {
	const list = fixtures.filter(isFixture);
	if (list.length === 0) return;
	const pm = sm.patchManager;
	const first = list[0]!.addresses?.[0];
	let universe = 1;
	let address = 1;
	if (first && validStart(first.universe, first.address)) ({ universe, address } = first);
	let start: { universe: number; address: number } | null = null;
	let patched = 0;
	for (const fixture of list) {
		if (address > CHANNELS_PER_UNIVERSE) {
			universe += 1;
			address = 1;
		}
		const footprint = pm.getFootprint(fixture);
		const slot = pm.findNextFreeSlot(footprint, universe, address);
		if (!slot) break;
		const applied = pm.setAddress(fixture, slot.universe, slot.address);
		start ??= slot;
		patched += 1;
		universe = applied.universe;
		address = applied.address + footprint;
	}
	if (!start) return;
	toastStore.success(
		`Patched ${patched} ${patched === 1 ? 'fixture' : 'fixtures'} starting at ${start.universe}/${String(start.address).padStart(3, '0')}`
	);
}
