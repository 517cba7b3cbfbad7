// Switching fixtures to another GDTF type on a real scene manager, with the real model instancing and a
// template built here in place of a file read: what changes and what stays, one undo step, the
// notifications, the refusals, and a failure part-way that leaves every fixture as it was.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Object3D } from 'three';
import { toastStore } from '$lib/common/toast.svelte';
import { MVRFixture } from '$lib/model/objects/kinds';
import { MVRLayer } from '$lib/model/objects/MVRLayer';
import type { GdtfLoadResult } from '$lib/model/gdtf/services';
import type { GdtfFixtureModel } from '$lib/model/gdtf/fixtureModel';
import { defaultSwitchServices, switchFixtureType, type SwitchServices } from '$lib/engine/edits/switchFixtureType';
import { makeEditor, type Editor } from '../support/editorScene';

let editor: Editor;
beforeEach(() => toastStore.toasts.forEach((t) => toastStore.dismiss(t.id)));
afterEach(() => editor?.dispose());

const messages = () => toastStore.toasts.map((t) => `${t.variant}: ${t.message}`);

function template(extra: Partial<GdtfFixtureModel> = {}): GdtfLoadResult {
	const body = new Group();
	body.add(new Mesh(new BoxGeometry(0.4, 0.4, 0.4), new MeshStandardMaterial()));
	const fixture = {
		name: 'Beam 7',
		manufacturer: 'Maker',
		shortName: 'B7',
		physical: { weight: 21, legHeight: null, powerConsumption: null, powerFactor: null, connectors: [] },
		dmxModes: [
			{ name: 'Basic', geometry: 'Body', channelCount: 8 },
			{ name: 'Extended', geometry: 'Body', channelCount: 30 }
		],
		...extra
	} as unknown as GdtfFixtureModel;
	return { fixture, sceneObject: body, resourcePaths: [], extractedResources: {} as never };
}

/** A fixture of a type with its own model child (carrying an id) and a label sprite after it. */
function placed(name: string, spec: string, patch: number): MVRFixture {
	const f = new MVRFixture(name);
	f.gdtfSpec = spec;
	f.gdtfMode = 'Std';
	f.shortName = 'old';
	f.addresses = [
		{ break: 0, universe: 1, address: patch },
		{ break: 1, universe: 9, address: 1 }
	];
	f.fixtureIDNumeric = patch;
	const model = new Object3D();
	model.userData = { id: `id-${name}`, isGDTFFixture: true, fixtureData: { modes: [{ name: 'Std', channels: 10 }] } };
	f.add(model, new Object3D());
	return f;
}

function rig(...fixtures: MVRFixture[]) {
	editor = makeEditor();
	const { sm } = editor;
	const layer = new MVRLayer('Rig');
	sm.add(layer);
	layer.add(...fixtures);
	return sm;
}

const services = (result: GdtfLoadResult | null, over: Partial<SwitchServices> = {}): SwitchServices => ({
	...defaultSwitchServices,
	loadFixture: async () => result,
	...over
});

const look = (f: MVRFixture) => ({
	spec: f.gdtfSpec,
	mode: f.gdtfMode,
	short: f.shortName,
	weight: f.fixturePhysical?.weight,
	patch: f.addresses.map((a) => `${a.universe}.${a.address}`).join(' '),
	id: f.fixtureIDNumeric,
	children: f.children.map((c) => c.userData.id ?? c.type)
});

describe('switching fixture types', () => {
	it('gives every fixture the new model, type and mode; the rest stays; one undo brings both old types back', async () => {
		const a = placed('A', 'Spot.gdtf', 1);
		const b = placed('B', 'Spot.gdtf', 11);
		const c = placed('C', 'Wash.gdtf', 21);
		const sm = rig(a, b, c);
		const before = [a, b, c].map(look);
		const oldChildren = [a, b, c].map((f) => f.children[0]);
		await switchFixtureType(sm, [a, b, c], '/lib/fixtures/Beam_7.gdtf', 'Basic', services(template()));
		expect(messages()).toEqual(['success: Switched 3 fixtures to Beam_7.gdtf — Basic']);
		expect([a, b, c].map(look)).toEqual(
			before.map((x) => ({
				...x,
				spec: 'Beam_7.gdtf',
				mode: 'Basic',
				short: 'B7',
				weight: 21,
				children: ['Object3D', x.children[0]]
			}))
		);
		// The new child keeps the old child's id and carries the new mode's channels.
		const child = a.children.find((o) => o.userData.isGDTFFixture)!;
		expect([child.userData.id, sm.patchManager.getFootprint(a)]).toEqual(['id-A', 8]);
		expect(sm.history.undoStack.map((x) => x.label)).toEqual(['Switch fixture type (3)']);
		sm.history.undo();
		expect([a, b, c].map(look)).toEqual(before);
		expect([a, b, c].map((f) => f.children[0])).toEqual(oldChildren);
	});

	it('a file without physical data or short name, a fixture without a model, and a mode that overlaps', async () => {
		const bare = new MVRFixture('Bare');
		bare.shortName = 'keep';
		bare.addresses = [{ break: 0, universe: 1, address: 1 }];
		const next = placed('Next', 'Spot.gdtf', 20);
		const sm = rig(bare, next);
		await switchFixtureType(
			sm,
			[bare],
			'Beam_7.gdtf',
			'Extended',
			services(template({ physical: null, shortName: '' }))
		);
		expect([bare.fixturePhysical, bare.shortName, sm.patchManager.getFootprint(bare)]).toEqual([null, 'keep', 30]);
		expect(messages()).toEqual(['error: Patch overlap on 1 fixture after the switch — check the Patch drawer.']);
		expect(sm.history.undoStack).toHaveLength(1);
		sm.history.undo();
		expect([bare.children.length, bare.fixturePhysical]).toEqual([0, undefined]);
	});

	it('refuses a file that does not load and a mode it does not have, changing nothing', async () => {
		const a = placed('A', 'Spot.gdtf', 1);
		const sm = rig(a);
		const before = look(a);
		const cases: [GdtfLoadResult | null, string, string][] = [
			[null, 'Basic', 'error: Failed to load "Beam_7.gdtf" — the switch was not applied.'],
			[
				template(),
				'Nope',
				'error: Mode "Nope" was not found on the reloaded "Beam_7.gdtf" — the switch was not applied.'
			]
		];
		for (const [result, mode, message] of cases) {
			toastStore.toasts.forEach((t) => toastStore.dismiss(t.id));
			await switchFixtureType(sm, [a], 'C:\\gdtf\\Beam_7.gdtf', mode, services(result));
			expect([messages(), look(a), sm.history.undoStack.length]).toEqual([[message], before, 0]);
		}
	});

	it('a failure on any fixture, while applying or checking the patch, leaves every fixture as it was', async () => {
		const cases: [string, (sm: ReturnType<typeof rig>) => Partial<SwitchServices>, string][] = [
			[
				'the third fixture cannot take its model',
				() => {
					let calls = 0;
					return {
						applyFixtureAnchor: () => {
							if (++calls === 3) throw new Error('anchor file damaged');
						}
					};
				},
				'anchor file damaged'
			],
			[
				'the overlap check fails after every fixture was switched',
				(sm) => {
					sm.patchManager.getCollisionsForFixture = () => {
						throw new Error('patch unreadable');
					};
					return {};
				},
				'patch unreadable'
			]
		];
		for (const [name, breakIt, reason] of cases) {
			toastStore.toasts.forEach((t) => toastStore.dismiss(t.id));
			const fs = [placed('A', 'Spot.gdtf', 1), placed('B', 'Wash.gdtf', 11), placed('C', 'Spot.gdtf', 21)];
			const sm = rig(...fs);
			const before = fs.map(look);
			const children = fs.map((f) => [...f.children]);
			await switchFixtureType(sm, fs, 'Beam_7.gdtf', 'Basic', services(template(), breakIt(sm)));
			expect(fs.map(look), name).toEqual(before);
			expect(
				fs.map((f) => f.children),
				name
			).toEqual(children);
			expect(sm.history.undoStack, name).toHaveLength(0);
			expect(messages(), name).toEqual([`error: Switch failed — no fixtures were changed. ${reason}`]);
			editor.dispose();
		}
	});
});
