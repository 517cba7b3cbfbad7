// The Library drawer's logic (library grouping, search, the drag payload and its check, placement and
// templates), the canvas drop on a real scene manager, and the patch drawer's address entry and upkeep.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial, Object3D, Vector3 } from 'three';
import { MVRFixture, MVRSceneObject } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import { MVRTruss } from '$lib/model/objects/MVRTruss';
import type { UserLibrary, UserLibraryEntry } from '$lib/model/userLibrary';
import {
	filterLibraryGroups,
	groupLibraryByManufacturer,
	libraryFilePaths,
	readDragPayload
} from '$lib/panels/library/fixtureLibrary';
import {
	placeInScene,
	placeTemplate,
	primitiveDescriptor,
	templateExportBlocker,
	templateFromSceneObject
} from '$lib/panels/library/sceneObjects';
import {
	dropFixture,
	fixtureIdentity,
	wrapDroppedFixture,
	type DropInfo,
	type DropServices
} from '$lib/editor/fixtureDrop';
import {
	applyAddressEntry,
	occupancyOf,
	parseAddressEntry,
	patchTypeColor,
	removeUniverse,
	universeList
} from '$lib/panels/patch/patchView';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor | undefined;
afterEach(() => {
	editor?.dispose();
	editor = undefined;
});

const entry = (manufacturer: string, fixture: string, modes?: { name: string; dmxfootprint: number }[]) =>
	({
		manufacturer,
		fixture,
		filePath: `/lib/${manufacturer}@${fixture}.gdtf`,
		uuid: '',
		modes
	}) as unknown as UserLibraryEntry;

describe('fixture library', () => {
	const library: UserLibrary = {
		lastUpdate: 0,
		fixtures: [
			entry('Zeta', 'Wash', [{ name: 'Basic', dmxfootprint: 24 }]),
			entry('', 'Par'),
			entry('Alpha', 'Spot', [
				{ name: 'Ext', dmxfootprint: 0 },
				{ name: '', dmxfootprint: 8 }
			])
		]
	};

	it('groups by manufacturer in collation order, with Default and Unknown stand-ins', () => {
		const groups = groupLibraryByManufacturer(library);
		expect(groups.map((g) => g.name)).toEqual(['Alpha', 'Unknown', 'Zeta']);
		expect(groups[1]!.fixtures[0]!.modes).toEqual([{ name: 'Default', channels: 0 }]);
		expect(groups[1]!.fixtures[0]!.manufacturer).toBe('Unknown');
		expect(groups[0]!.fixtures[0]!.modes.map((m) => m.name)).toEqual(['Ext', 'Unknown']);
		expect(groups[2]!.fixtures[0]!.id).toBe('/lib/Zeta@Wash.gdtf');
		expect(() => groupLibraryByManufacturer({ fixtures: 'x' } as unknown as UserLibrary)).toThrow();
	});

	it('searches manufacturer, fixture and mode names', () => {
		const groups = groupLibraryByManufacturer(library);
		const names = (q: string) =>
			filterLibraryGroups(groups, q).map((g) => `${g.name}:${g.fixtures.map((f) => f.name)}`);
		expect(names('  ZETA ')).toEqual(['Zeta:Wash']);
		expect(names('basic')).toEqual(['Zeta:Wash']);
		expect(names('par')).toEqual(['Unknown:Par']);
		expect(names('nothing')).toEqual([]);
		expect(names('')).toHaveLength(3);
	});

	it('accepts a drop only for a file the library lists', () => {
		const paths = libraryFilePaths(library);
		const payload = (filePath: string) =>
			JSON.stringify({ fixture: { name: 'Wash', manufacturer: 'Zeta' }, mode: { name: 'Basic' }, filePath });
		expect(readDragPayload(payload('/lib/Zeta@Wash.gdtf'), paths)?.mode.name).toBe('Basic');
		for (const raw of [payload('/etc/passwd'), payload(''), 'not json', '42', 'null'])
			expect(readDragPayload(raw, paths)).toBeNull();
	});
});

describe('placement and templates', () => {
	it('places into the active layer tinted with its colour, else at the root, marking the show', () => {
		editor = makeEditor();
		const { sm } = editor;
		const layer = new MVRLayer('Rig');
		layer.userData.layerColor = '#ff0000';
		sm.add(layer);
		const dirty = vi.spyOn(sm.files, 'markDirty');
		const box = new MVRSceneObject('B');
		box.add(new Mesh(new BoxGeometry(), new MeshStandardMaterial()));
		expect(placeInScene(box, sm, layer)).toBe(true);
		expect(box.parent).toBe(layer);
		expect(((box.children[0] as Mesh).material as MeshStandardMaterial).color.getHexString()).toBe('ff0000');
		const loose = new MVRSceneObject('L');
		placeInScene(loose, sm, null);
		expect(loose.parent).toBe(sm);
		expect(dirty).toHaveBeenCalledTimes(2);
		expect(placeInScene(new MVRSceneObject('X'), null, null)).toBe(false);
	});

	it('tells why a selection cannot become a template, and places a template twice', () => {
		const shape = new MVRSceneObject('Crate');
		shape.userData.geometry = primitiveDescriptor('box');
		const ruler = new MVRSceneObject('R');
		ruler.userData = { quarvine: { isRuler: true }, geometry: {} };
		const bare = new MVRSceneObject('Bare');
		const cases: [Object3D[], string | null][] = [
			[[shape], null],
			[[ruler], "Rulers can't be exported as a scene object template"],
			[[bare], 'This scene object has no geometry to export'],
			[[shape, bare], 'Select a single scene object to export'],
			[[new MVRTruss('T')], 'Select a single scene object to export'],
			[[], 'Select a single scene object to export']
		];
		for (const [selection, reason] of cases) expect(templateExportBlocker(selection)).toBe(reason);
		const template = templateFromSceneObject(shape);
		expect(template).toEqual({ name: 'Crate', geometry: primitiveDescriptor('box') });
		const placed: Object3D[] = [];
		placeTemplate(template, null, (o) => placed.push(o));
		placeTemplate(template, null, (o) => placed.push(o));
		expect(placed.map((o) => [o.name, o.position.y, o.children.length])).toEqual([
			['Crate', 0.5, 1],
			['Crate', 0.5, 1]
		]);
		expect(placeTemplate({ name: 'Empty' }, null, (o) => placed.push(o))).toBeNull();
	});
});

describe('dropping a fixture', () => {
	it('names the type from manufacturer and name, at signs replaced', () => {
		expect(fixtureIdentity({ manufacturer: 'A@B', name: ' Spot ' }, '/x/y.gdtf')).toEqual({
			name: 'A-B Spot',
			gdtfSpec: 'A-B@Spot.gdtf'
		});
		expect(fixtureIdentity({}, 'C:\\lib\\odd.gdtf')).toEqual({ name: 'Unknown Unknown', gdtfSpec: 'odd.gdtf' });
	});

	function services(loaded: boolean): DropServices {
		return {
			libraryPaths: async () => new Set(['/lib/Zeta@Wash.gdtf']),
			configureLighting: () => {},
			loadFixture: async () =>
				loaded
					? ({
							fixture: { name: 'Wash', shortName: 'W', dmxModes: [{ name: 'Basic', channelCount: 24 }] },
							sceneObject: new Mesh(new BoxGeometry(0.2, 0.2, 0.2), new MeshStandardMaterial())
						} as never)
					: null
		};
	}
	const raw = JSON.stringify({
		fixture: { name: 'Wash', manufacturer: 'Zeta' },
		mode: { name: 'Basic' },
		filePath: '/lib/Zeta@Wash.gdtf'
	});

	it('hangs on the truss under the pointer in its frame, else stands on the floor of the active layer', async () => {
		editor = makeEditor();
		const { sm, page } = editor;
		const layer = new MVRLayer('Rig');
		sm.add(layer);
		sm.layerManager.initFromScene?.();
		const truss = new MVRTruss('T1');
		truss.add(new Mesh(new BoxGeometry(4, 0.3, 0.3), new MeshStandardMaterial()));
		truss.position.set(-3, 2, 0);
		truss.rotation.z = Math.PI / 2;
		layer.add(truss);
		sm.updateMatrixWorld(true);
		const wrap = (model: Object3D, info: DropInfo) => wrapDroppedFixture(sm, model, info, layer);
		const at = editor.clientOf(new Vector3(-3, 2.5, 0));
		const onTruss = await dropFixture(
			raw,
			{ clientX: at.x, clientY: at.y },
			page.htmlCanvas,
			sm,
			sm.cameraManager.getActiveCamera(),
			wrap,
			services(true)
		);
		expect(onTruss?.parent).toBe(truss);
		expect(onTruss!.position.x).toBeCloseTo(0.5, 1);
		expect(onTruss!.gdtfSpec).toBe('Zeta@Wash.gdtf');
		expect(onTruss!.children[0]!.userData).toMatchObject({
			attachmentType: 'truss',
			parentObjectName: 'T1',
			modeIndex: 0
		});
		// The camera looks straight at the floor plane edge-on here, so the floor drop lands 5 m out at height 0.
		const far = editor.clientOf(new Vector3(4, 3, 0));
		const onFloor = await dropFixture(
			raw,
			{ clientX: far.x, clientY: far.y },
			page.htmlCanvas,
			sm,
			sm.cameraManager.getActiveCamera(),
			wrap,
			services(false)
		);
		expect(onFloor?.parent).toBe(layer);
		expect(onFloor!.position.y).toBe(0);
		expect(onFloor!.children[0]!.userData.isGDTFFixture).toBeUndefined();
		const refused = await dropFixture(
			raw.replace('/lib/Zeta@Wash.gdtf', '/tmp/evil.gdtf'),
			{ clientX: 0, clientY: 0 },
			page.htmlCanvas,
			sm,
			null,
			wrap,
			services(true)
		);
		expect(refused).toBeNull();
	});
});

describe('patch drawer', () => {
	it('reads address entries as the drawer offers them', () => {
		const cases: [string, [number, number] | null][] = [
			['45', [2, 45]],
			['U3.7', [3, 7]],
			['3/7', [3, 7]],
			['1.0', [1, 1]],
			['600', [2, 512]],
			['1.2.3', [1, 2]],
			['2/', null],
			['U', null],
			['  ', null],
			['abc', null]
		];
		for (const [text, want] of cases)
			expect(parseAddressEntry(text, 2), text).toEqual(want ? { universe: want[0], address: want[1] } : null);
	});

	it('colours by spec, lists and removes universes by the rules', () => {
		expect(patchTypeColor({ gdtfSpec: 'abc' })).toBe('hsl(234, 60%, 55%)');
		expect(patchTypeColor({ gdtfSpec: '' })).toBe('hsl(114, 60%, 55%)');
		expect(patchTypeColor(null)).toBe('transparent');
		const used = [{ universe: 12, usedChannels: 1, fixtures: [new MVRFixture() as never] }];
		expect(universeList(8, used)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 12]);
		expect(removeUniverse(1, 1, [])).toBeNull();
		expect(removeUniverse(3, 8, [])).toBeNull();
		expect(removeUniverse(8, 8, [])).toEqual({ count: 7, current: 7 });
		expect(removeUniverse(12, 12, used)).toEqual({ refused: 'Universe U12 not empty — clear it first.' });
	});

	it('moves a footprint that does not fit and names the overlap partner', () => {
		editor = makeEditor();
		const { sm } = editor;
		const make = (name: string, id: string, channels: number, at?: [number, number]) => {
			const f = new MVRFixture(name);
			f.fixtureID = id;
			f.gdtfSpec = 'S.gdtf';
			const model = new Object3D();
			model.userData = { isGDTFFixture: true, fixtureData: { modes: [{ name: 'M', channels }] } };
			f.add(model);
			if (at) f.addresses = [{ break: 0, universe: at[0], address: at[1] }];
			sm.add(f);
			return f;
		};
		const a = make('A', '', 16, [3, 1]);
		const b = make('Bee', '', 16);
		const c = make('C', '7', 2, [1, 1]);
		const pm = sm.patchManager;
		expect(applyAddressEntry(pm, b, '600', 2)).toEqual({
			applied: true,
			info: "Footprint didn't fit at U2.512 — moved to U3.17."
		});
		expect(applyAddressEntry(pm, b, '3.17', 2)).toEqual({ applied: false });
		const overlap = applyAddressEntry(pm, b, '3.5', 2);
		expect(overlap.error).toBe('Patch overlap at U3.5 — kept; conflicts with A.');
		// The drawer's map of a universe, read from its usage, is the patch manager's: the later fixture shows.
		const u3 = pm.getUniverses().find((u) => u.universe === 3);
		expect([...occupancyOf(u3, (f) => pm.getFootprint(f))]).toEqual([...pm.getOccupancyMap(3)]);
		expect(occupancyOf(u3, (f) => pm.getFootprint(f)).get(5)).toBe(b);
		expect(applyAddressEntry(pm, c, '1.512', 1).info).toBe("Footprint didn't fit at U1.512 — moved to U2.1.");
		expect(a.addresses[0]).toMatchObject({ universe: 3, address: 1 });
		sm.history.undo();
		expect(c.addresses[0]).toMatchObject({ universe: 1, address: 1 });
	});
});
