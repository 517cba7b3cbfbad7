// A plan with every kind, a group inside a group, views, presets, labels, a table setup and a
// technical file, built through the engine's own operations; the unit suites and the show-files page use it.
import { Group, type Object3D } from 'three';
import type { SceneManager } from '$lib/engine';
import { attachDefaultVisual } from '$lib/model/defaultVisuals';
import { restoreServices } from '$lib/model/restoreServices';
import {
	MVRFixture,
	MVRFocusPoint,
	MVRProjector,
	MVRSceneObject,
	MVRSupport,
	MVRTruss,
	MVRVideoScreen
} from '$lib/model/objects';
import {
	addBlock,
	addPage,
	createBlock,
	currentTechnicalFile,
	defaultTextFieldConfig
} from '$lib/model/technicalFileStore';

export interface SamplePlan {
	truss: MVRTruss;
	spot: MVRFixture;
	wash1: MVRFixture;
	wash2: MVRFixture;
	support: MVRSupport;
}

/** A GDTF model instance as the fixture geometry service places it. */
export function modelInstance(id: string | undefined, filePath: string): Object3D {
	const instance = new Group();
	instance.name = 'model';
	instance.userData = {
		isGDTFFixture: true,
		gdtfFilePath: filePath,
		fixtureData: { manufacturer: 'Acme', name: 'Spot 300', modes: [{ name: 'Standard', channels: 24 }] },
		modeIndex: 0,
		attachmentType: 'truss',
		parentObjectName: 'LX1 Truss'
	};
	if (id) instance.userData.id = id;
	instance.position.set(0, -0.2, 0);
	return instance;
}

export function buildSamplePlan(sm: SceneManager): SamplePlan {
	const stage = sm.createLayer('Stage', '#3b82f6');
	const foh = sm.createLayer('FOH', '#10b981');
	sm.setLayerLocked(foh.uuid, true);
	const wash = sm.createClass('Wash');
	sm.createClass('Spot', '#ff00aa');
	const lx1 = sm.createPosition('LX1');
	const focus = new MVRFocusPoint('Centre');
	focus.position.set(0, 0, 1.5);
	stage.add(focus);

	const truss = MVRTruss.build({ name: 'LX1 Truss', length: 8 });
	truss.position.set(0, 6, 0);
	truss.mvrPosition = lx1.uuid;
	truss.setFixtureID('7', 7);
	stage.add(truss);

	const spot = new MVRFixture('Spot 1');
	spot.position.set(-2, -0.3, 0);
	spot.rotation.set(Math.PI, 0, 0.25);
	spot.gdtfSpec = 'Acme@Spot_300.gdtf';
	spot.gdtfMode = 'Standard';
	spot.addresses = [{ break: 0, universe: 1, address: 5 }];
	spot.fixtureIDNumeric = 101;
	spot.unitNumber = 1;
	spot.classing = wash.uuid;
	spot.focus = focus.uuid;
	spot.color = { x: 0.3127, y: 0.329, Y: 100 };
	spot.rigging = {
		trussUuid: truss.uuid,
		// The record says where the spot hangs in the truss's frame, as the rigging places it on a restore.
		localPosition: { x: -2, y: -0.3, z: 0 },
		localRotation: { x: Math.PI, y: 0, z: 0.25 }
	};
	spot.fixturePhysical = {
		weight: 22.5,
		legHeight: 0.1,
		power: 600,
		powerFactor: 0.95,
		connectors: ['DMX In', 'Power']
	};
	spot.shortName = 'SP300';
	truss.add(spot);
	spot.add(modelInstance('6d1e9a3c-0000-4000-8000-00000000aaaa', '/data/gdtf/Acme@Spot_300.gdtf'));

	const front = sm.createGroup('Front', []);
	front.position.set(0, 0, 4);
	const wash1 = new MVRFixture('Wash 1');
	wash1.position.set(1, 0, 0);
	wash1.addresses = [{ break: 0, universe: 2, address: 1 }];
	front.add(wash1);
	const inner = sm.createGroup('Front Inner', []);
	front.add(inner);
	const wash2 = new MVRFixture('Wash 2');
	wash2.position.set(2.5, 0.5, -1);
	wash2.scale.set(1, 2, 1);
	wash2.visible = false;
	wash2.dmxInvertPan = true;
	inner.add(wash2);
	stage.add(front);

	const support = new MVRSupport('Hoist A');
	support.setChainLength(3);
	support.position.set(4, 8, 0);
	support.mvrPosition = lx1.uuid;
	stage.add(support);

	const screen = new MVRVideoScreen('Upstage Screen');
	screen.sources = [{ value: 'Media 1', linkedGeometry: 'Screen' }];
	screen.position.set(0, 3, -6);
	stage.add(screen);

	const projector = new MVRProjector('Proj 1');
	projector.position.set(0, 5, 10);
	foh.add(projector);

	const riser = new MVRSceneObject('Riser');
	riser.materialColor = '#FFD700';
	riser.userData.geometry = { kind: 'import', relativePath: 'riser_1700000000000.glb', format: 'glb' };
	riser.position.set(0, 0.25, -3);
	stage.add(riser);

	// What the object library gives new objects: the stand-in looks, and the cone of a fixture without model.
	for (const o of [support, screen, projector]) attachDefaultVisual(o, o === support ? 3 : undefined);
	for (const f of [wash1, wash2]) f.add(restoreServices().createMissingModelPlaceholder());
	sm.applyColors();

	sm.setActiveLayer(stage.uuid);
	sm.settings.setFixtureTypeColor('Acme@Spot_300.gdtf', '#ff8800');

	sm.cameraManager.setPosition({ x: 3, y: 4, z: 12 });
	sm.saveCamera('Front preset');
	sm.tableSetupManager.save({
		id: 'ignored',
		name: 'Patch list',
		visibleColumnIds: ['mvrName', 'patch'],
		sort: [{ columnId: 'patch', direction: 'asc' }],
		filters: { typeIn: ['MVRFixture'] }
	});
	sm.labelManager.setConfig({
		enabled: true,
		slots: [
			{ position: 'top', columns: [{ id: 'patch', color: '#ffcc00' }] },
			{ position: 'bottom', columns: [{ id: 'fixtureID', color: '#ffffff' }] },
			{ position: 'left', columns: [] },
			{ position: 'right', columns: [] }
		]
	});
	sm.saveView('Overview');
	sm.cameraManager.setPosition({ x: 0, y: 10, z: 0.5 });
	sm.setLayerVisibility(foh.uuid, false);
	const top = sm.saveView('Top');
	sm.setLayerVisibility(foh.uuid, true);
	sm.UI.openExclusive('layers');

	const firstPage = currentTechnicalFile().pages[0]!.id;
	addBlock(firstPage, createBlock('text-field', { x: 10, y: 10, w: 190, h: 20 }, defaultTextFieldConfig()));
	addPage();
	const secondPage = currentTechnicalFile().pages[1]!.id;
	addBlock(
		secondPage,
		createBlock('viewport-image', { x: 10, y: 40, w: 190, h: 120 }, { viewId: top.id, viewName: top.name })
	);
	return { truss, spot, wash1, wash2, support };
}

/** Trusses in rows over five layers, each holding its share of fixtures, and saved views. */
export function buildBenchPlan(
	sm: SceneManager,
	{ fixtures, trusses, views }: { fixtures: number; trusses: number; views: number }
): void {
	const layers = Array.from({ length: 5 }, (_, i) => sm.createLayer(`Layer ${i + 1}`));
	const rig: MVRTruss[] = [];
	for (let t = 0; t < trusses; t++) {
		const truss = MVRTruss.build({ name: `Truss ${t + 1}`, length: 6 });
		truss.position.set((t % 25) * 7 - 84, 6 + Math.floor(t / 100) * 2, Math.floor(t / 25) * 3);
		layers[t % layers.length]!.add(truss);
		rig.push(truss);
	}
	for (let f = 0; f < fixtures; f++) {
		const fixture = new MVRFixture(`Fixture ${f + 1}`);
		fixture.gdtfSpec = 'Acme@Spot_300.gdtf';
		fixture.gdtfMode = 'Standard';
		fixture.fixtureIDNumeric = f + 1;
		fixture.addresses = [{ break: 0, universe: 1 + Math.floor(f / 20), address: 1 + (f % 20) * 24 }];
		fixture.position.set(-2.7 + (f % 10) * 0.6, -0.3, 0);
		rig[Math.floor(f / 10) % rig.length]!.add(fixture);
	}
	for (let v = 0; v < views; v++) {
		sm.cameraManager.setPosition({ x: 10 + v * 0.1, y: 8, z: 15 });
		sm.saveView(`View ${v + 1}`);
	}
}
