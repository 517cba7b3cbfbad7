// The fixture types of a plan: summaries in manufacturer order, and a mode switch that changes nothing
// until the new model loaded, then gives every fixture a copy that shares its geometry.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Mesh, MeshStandardMaterial, Object3D } from 'three';
import { MVRFixture } from '$lib/model/objects/kinds';
import { setFixtureTypeMode, summarizeFixtureTypes, modelOf } from '$lib/panels/fixtureTypes/fixtureTypes';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor | undefined;
afterEach(() => {
	editor?.dispose();
	editor = undefined;
});

function typed(spec: string, manufacturer: string, name: string, withModel = true): MVRFixture {
	const f = new MVRFixture(name);
	f.gdtfSpec = spec;
	f.gdtfMode = 'A';
	if (withModel) {
		const model = new Object3D();
		model.userData = {
			isGDTFFixture: true,
			gdtfFilePath: `/lib/${spec}`,
			fixtureData: {
				manufacturer,
				name,
				modes: [
					{ name: 'A', channels: 4 },
					{ name: 'B', channels: 9 }
				]
			}
		};
		f.add(model);
	}
	return f;
}

describe('fixture types', () => {
	it('lists each spec once in manufacturer order, from its first fixture', () => {
		editor = makeEditor();
		const { sm } = editor;
		sm.add(typed('Zeta@Wash.gdtf', 'Zeta', 'Wash'), typed('Zeta@Wash.gdtf', 'Zeta', 'Wash', false));
		sm.add(typed('Alpha@Spot.gdtf', 'Alpha', 'Spot'), typed('', 'X', 'Nothing'), typed('Bare.gdtf', '', '', false));
		const list = summarizeFixtureTypes(sm).map((s) => [s.gdtfSpec, s.name, s.count, s.dmxModes.join('/')]);
		expect(list).toEqual([
			['Bare.gdtf', 'Bare.gdtf', 1, ''],
			['Alpha@Spot.gdtf', 'Spot', 1, 'A/B'],
			['Zeta@Wash.gdtf', 'Wash', 2, 'A/B']
		]);
	});

	it('switches the mode only once the model loaded, loading the file once', async () => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = [1, 2, 3, 4, 5].map(() => typed('Zeta@Wash.gdtf', 'Zeta', 'Wash'));
		sm.add(...fixtures);
		const before = fixtures.map((f) => modelOf(f));
		const failing = vi.fn(async () => null);
		expect((await setFixtureTypeMode(sm, 'Zeta@Wash.gdtf', 'B', failing)).ok).toBe(false);
		expect(fixtures.map((f) => f.gdtfMode)).toEqual(['A', 'A', 'A', 'A', 'A']);
		expect(fixtures.map((f) => modelOf(f))).toEqual(before);
		const geometry = new BoxGeometry();
		const loader = vi.fn(async () => ({ sceneObject: new Mesh(geometry, new MeshStandardMaterial()) }) as never);
		expect((await setFixtureTypeMode(sm, 'Zeta@Wash.gdtf', 'B', loader)).ok).toBe(true);
		expect(loader).toHaveBeenCalledTimes(1);
		expect(fixtures.map((f) => f.gdtfMode)).toEqual(['B', 'B', 'B', 'B', 'B']);
		const models = fixtures.map((f) => modelOf(f) as Mesh);
		expect(new Set(models).size).toBe(5);
		expect(models.every((m) => m.geometry === geometry && m.userData.modeIndex === 1)).toBe(true);
		expect(sm.patchManager.getFootprint(fixtures[0]!)).toBe(9);
	});

	it('reads the modes from the file as it is now: one without the mode changes nothing and says so', async () => {
		editor = makeEditor();
		const { sm } = editor;
		const fixtures = [1, 2].map(() => typed('Zeta@Wash.gdtf', 'Zeta', 'Wash'));
		sm.add(...fixtures);
		const before = fixtures.map((f) => modelOf(f));
		const fileWith = (modes: { name: string; channelCount: number }[]) =>
			vi.fn(async () => ({ sceneObject: new Object3D(), fixture: { dmxModes: modes } }) as never);
		// The file was replaced on disk by one that holds other modes.
		const replaced = fileWith([
			{ name: 'A', channelCount: 4 },
			{ name: 'C', channelCount: 2 }
		]);
		expect(await setFixtureTypeMode(sm, 'Zeta@Wash.gdtf', 'B', replaced)).toEqual({
			ok: false,
			error: 'Mode "B" is no longer in "Zeta@Wash.gdtf" — nothing was changed.'
		});
		expect(fixtures.map((f) => [f.gdtfMode, modelOf(f)])).toEqual(before.map((m) => ['A', m]));
		// One that moved the mode and changed its footprint: the fixtures take the file's.
		const moved = fileWith([
			{ name: 'B', channelCount: 12 },
			{ name: 'A', channelCount: 4 }
		]);
		expect((await setFixtureTypeMode(sm, 'Zeta@Wash.gdtf', 'B', moved)).ok).toBe(true);
		expect(fixtures.map((f) => [f.gdtfMode, modelOf(f)!.userData.modeIndex])).toEqual([
			['B', 0],
			['B', 0]
		]);
		sm.patchManager.invalidate();
		expect(sm.patchManager.getFootprint(fixtures[0]!)).toBe(12);
	});
});
