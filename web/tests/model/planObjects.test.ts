import { afterEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Texture, type Object3D } from 'three';
import {
	LAYER_PALETTE,
	MVRClass,
	MVRFixture,
	MVRFocusPoint,
	MVRGroupObject,
	MVRLayer,
	MVRObject,
	MVRPosition,
	MVRProjector,
	MVRSceneObject,
	MVRSupport,
	MVRTruss,
	MVRVideoScreen
} from '$lib/model/objects';
import { attachDefaultVisual } from '$lib/model/defaultVisuals';
import {
	collectGroups,
	disposeObjectTree,
	findEnclosingGroup,
	groupDisplayName,
	isPlanObject,
	nearestPlanObject,
	rebuildLegacyGroups
} from '$lib/model/tree';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => vi.restoreAllMocks());

describe('plan object kinds', () => {
	const kinds: [new (name?: string, uuid?: string) => Object3D & { mvrType: string }, string, string][] = [
		[MVRObject, 'MVRObject', 'Object'],
		[MVRGroupObject, 'MVRGroupObject', 'GroupObject'],
		[MVRClass, 'MVRClass', 'Class'],
		[MVRPosition, 'MVRPosition', 'Position'],
		[MVRFixture, 'MVRFixture', 'Fixture'],
		[MVRSupport, 'MVRSupport', 'Support'],
		[MVRVideoScreen, 'MVRVideoScreen', 'VideoScreen'],
		[MVRProjector, 'MVRProjector', 'Projector'],
		[MVRSceneObject, 'MVRSceneObject', 'SceneObject'],
		[MVRFocusPoint, 'MVRFocusPoint', 'FocusPoint'],
		[MVRTruss, 'MVRTruss', 'Truss'],
		[MVRLayer, 'MVRLayer', 'Layer']
	];

	it.each(kinds)(
		'%o has its type, MVR node name, default name, fresh uuid and shadow default',
		(Kind, type, mvrType) => {
			vi.spyOn(Date, 'now').mockReturnValue(1700000000123);
			const o = new Kind('', '');
			expect(o.type).toBe(type);
			expect(o.mvrType).toBe(mvrType);
			expect(o.name).toBe(type === 'MVRLayer' ? 'Layer_1700000000123' : 'Object_1700000000123');
			expect(o.uuid).toMatch(UUID_V4);
			// Layers keep the scene node's default; every MVRObject casts shadows.
			expect(o.castShadow).toBe(type !== 'MVRLayer');
			expect(isPlanObject(o)).toBe(true);
			const named = new Kind('Stage Left', '0b5cbb2c-7a9e-4bd4-8f5d-3c9d2e0f6a11');
			expect([named.name, named.uuid]).toEqual(['Stage Left', '0b5cbb2c-7a9e-4bd4-8f5d-3c9d2e0f6a11']);
		}
	);

	it('build sets known fields in order and warns about the rest', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const support = MVRSupport.build({ name: 'Hoist 1', chainLength: 2, visible: false, gdtfSpec: 'Hoist@D8.gdtf' });
		expect([support.name, support.chainLength, support.visible, support.gdtfSpec]).toEqual([
			'Hoist 1',
			2,
			false,
			'Hoist@D8.gdtf'
		]);
		const scenery = MVRSceneObject.build({ materialColor: '#FFD700', chainLength: 3, clone: 1, position: {} });
		expect(scenery.materialColor).toBe('#FFD700');
		expect(typeof scenery.clone).toBe('function');
		expect(warn.mock.calls.map((c) => c[0])).toEqual([
			'Property "chainLength" does not exist on MVRSceneObject',
			'Property "clone" does not exist on MVRSceneObject',
			'Property "position" cannot be set on MVRSceneObject'
		]);
		const layer = MVRLayer.build({ name: 'Truss', bogus: 1 });
		expect(layer.name).toBe('Truss');
		expect(warn.mock.calls.at(-1)?.[0]).toBe('Property "bogus" does not exist on MVRLayer');
	});

	it('layers cycle through the palette for every layer made, copies keep their colour', () => {
		const first = new MVRLayer('A');
		const start = LAYER_PALETTE.indexOf(first.userData.layerColor);
		const colors = Array.from({ length: 8 }, () => new MVRLayer().userData.layerColor);
		expect(colors[7]).toBe(first.userData.layerColor);
		expect(colors[0]).toBe(LAYER_PALETTE[(start + 1) % 8]);
		const copy = first.clone();
		expect(copy.userData.layerColor).toBe(first.userData.layerColor);
		expect(copy.name).toBe('A_copy');
		expect(copy.uuid).not.toBe(first.uuid);
		expect(new MVRLayer().userData.layerColor).toBe(LAYER_PALETTE[(start + 2) % 8]);
	});
});

describe('linked fixture IDs', () => {
	type Step = ['numeric', number] | ['text', string] | ['both', string, number];
	const cases: [string, Step[], string | undefined, number | undefined][] = [
		['a new fixture', [], '', 0],
		[
			'number then text',
			[
				['numeric', 12],
				['text', 'A7']
			],
			'A7',
			12
		],
		[
			'number 0 then text',
			[
				['numeric', 0],
				['text', '0042']
			],
			'0042',
			42
		],
		['text with a trailing letter', [['text', ' 101A']], ' 101A', 101],
		['a text without digits', [['text', 'spot']], 'spot', 0],
		['setFixtureID', [['both', '7b', 0]], '7b', 7],
		['setFixtureID keeps a given number', [['both', 'L-3', 5]], 'L-3', 5]
	];
	it.each(cases)('%s', (_label, steps, text, number) => {
		const f = new MVRFixture();
		for (const s of steps) {
			if (s[0] === 'numeric') f.fixtureIDNumeric = s[1];
			else if (s[0] === 'text') f.fixtureID = s[1];
			else f.setFixtureID(s[1], s[2]);
		}
		expect([f.fixtureID, f.fixtureIDNumeric]).toEqual([text, number]);
	});

	it('a new fixture starts unpatched, unnumbered and not inverted; a scene object has no ID at all', () => {
		const f = new MVRFixture();
		expect([f.unitNumber, f.addresses, f.dmxInvertPan, f.dmxInvertTilt]).toEqual([0, [], false, false]);
		const s = new MVRSceneObject();
		expect([s.fixtureID, s.fixtureIDNumeric, s.unitNumber]).toEqual([undefined, undefined, undefined]);
	});
});

describe('clones', () => {
	it('a fixture copy owns its addresses, physical data and colour', () => {
		const f = new MVRFixture('Spot 1');
		f.classing = 'c1';
		f.rigging = { trussUuid: 't', localPosition: { x: 0, y: 0, z: 0 }, localRotation: { x: 0, y: 0, z: 0 } };
		f.addresses = [{ break: 0, universe: 1, address: 1 }];
		f.fixturePhysical = { weight: 20, legHeight: null, power: 600, powerFactor: 0.9, connectors: ['DMX In'] };
		f.color = { x: 0.3, y: 0.3, Y: 100 };
		f.fixtureIDNumeric = 101;
		f.position.set(1, 2, 3);
		f.userData.note = { a: [1] };
		const c = f.clone();
		expect(c).toBeInstanceOf(MVRFixture);
		expect([c.name, c.classing, c.fixtureID, c.fixtureIDNumeric, c.rigging]).toEqual([
			'Spot 1_copy',
			'c1',
			'101',
			101,
			undefined
		]);
		expect(c.position.toArray()).toEqual([1, 2, 3]);
		c.addresses[0]!.address = 99;
		c.fixturePhysical!.connectors.push('Power');
		c.color!.x = 0.5;
		(c.userData.note as { a: number[] }).a.push(2);
		expect(f.addresses[0]!.address).toBe(1);
		expect(f.fixturePhysical.connectors).toEqual(['DMX In']);
		expect(f.color.x).toBe(0.3);
		expect(f.userData.note).toEqual({ a: [1] });
	});

	it('a fixture copy keeps a text ID over a zero number, and a physical record without connectors gets a list', () => {
		const f = new MVRFixture();
		f.fixtureID = 'X12';
		f.fixtureIDNumeric = 0;
		f.fixtureID = 'X12';
		f.fixturePhysical = { weight: 1 } as never;
		const c = f.clone();
		expect([c.fixtureID, c.fixtureIDNumeric]).toEqual(['X12', 0]);
		expect(c.fixturePhysical!.connectors).toEqual([]);
	});

	it('a video screen copy owns its sources; children come along with their own clones', () => {
		const v = new MVRVideoScreen('LED');
		v.sources = [{ value: 'rtsp://cam', linkedGeometry: 'g1' }];
		const inner = new MVRFixture('Inner');
		v.add(inner);
		const c = v.clone();
		c.sources[0]!.value = 'other';
		expect(v.sources[0]!.value).toBe('rtsp://cam');
		expect(c.children.map((x) => x.name)).toEqual(['Inner_copy']);
		expect(v.clone(false).children).toEqual([]);
	});

	it('a focus point copy holds exactly one helper', () => {
		const fp = new MVRFocusPoint('FP');
		const c = fp.clone();
		const kinds = (o: Object3D) => o.children.map((x) => x.type).sort();
		expect(kinds(fp)).toEqual(['LineSegments', 'Mesh']);
		expect(kinds(c)).toEqual(['LineSegments', 'Mesh']);
		expect(kinds(c.clone())).toEqual(['LineSegments', 'Mesh']);
	});
});

describe('default visuals', () => {
	const box = (o: Object3D) => {
		o.updateMatrixWorld(true);
		const g = (o as Mesh).geometry;
		g.computeBoundingBox();
		return g.boundingBox!.clone().applyMatrix4(o.matrixWorld);
	};

	it('a support with a 4 m chain has the chain centred on its origin and the ring 2 m up, sharing one material', () => {
		const s = new MVRSupport();
		attachDefaultVisual(s, 4);
		const [chain, ring] = s.children as Mesh[];
		const b = box(chain!);
		expect([b.min.y, b.max.y]).toEqual([-2, 2]);
		expect(ring!.position.y).toBe(2);
		expect(chain!.material).toBe(ring!.material);
		// The ring lies level: its tube circles the Y axis.
		const rb = box(ring!);
		expect(rb.max.y - rb.min.y).toBeCloseTo(0.1);
		const plain = new MVRSupport();
		attachDefaultVisual(plain);
		expect((plain.children[1] as Mesh).position.y).toBe(1);
	});

	it('a video screen faces +Z in its frame; a projector has its lens towards -Z, wide end at the body', () => {
		const v = new MVRVideoScreen();
		attachDefaultVisual(v);
		const [screen, frame] = v.children as Mesh[];
		const sb = box(screen!);
		expect([sb.max.x - sb.min.x, sb.max.y - sb.min.y]).toEqual([4, 2.25]);
		const fb = box(frame!);
		expect([fb.max.x - fb.min.x, fb.max.y - fb.min.y, fb.min.z, fb.max.z]).toEqual(
			[4.2, 2.45, -0.1, 0].map((n) => expect.closeTo(n))
		);
		const p = new MVRProjector();
		attachDefaultVisual(p);
		const lens = p.children[1] as Mesh;
		const lb = box(lens);
		expect(lb.min.z).toBeCloseTo(-0.395);
		expect(lb.max.z).toBeCloseTo(-0.245);
		// The wider (0.12) end lies at the body side.
		const pos = lens.geometry.getAttribute('position');
		lens.updateMatrixWorld();
		let widest = { r: 0, z: 0 };
		for (let i = 0; i < pos.count; i++) {
			const r = Math.hypot(pos.getX(i), pos.getZ(i));
			if (r > widest.r) widest = { r, z: pos.getY(i) };
		}
		expect(widest.z).toBeGreaterThan(0);
		const untouched = new MVRFixture();
		attachDefaultVisual(untouched);
		expect(untouched.children).toEqual([]);
	});
});

describe('tree functions', () => {
	function plan() {
		const scene = new Group();
		const layer = new MVRLayer('L');
		const group = new MVRGroupObject('G');
		const inGroup = new MVRFixture('in group');
		const loose = new MVRFixture('loose');
		const model = new Group();
		const hidden = new MVRGroupObject('below a plain node');
		model.add(hidden);
		inGroup.add(model);
		group.add(inGroup);
		layer.add(group, loose);
		scene.add(layer);
		return { scene, layer, group, inGroup, loose, model, hidden };
	}

	it('finds the enclosing group only below the layer, and nearest plan objects from plain nodes', () => {
		const p = plan();
		expect(findEnclosingGroup(p.loose)).toBeUndefined();
		expect(findEnclosingGroup(p.inGroup)).toBe(p.group);
		expect(findEnclosingGroup(p.group)).toBe(p.group);
		const outer = new MVRGroupObject('holds a layer');
		outer.add(p.layer);
		expect(findEnclosingGroup(p.loose)).toBeUndefined();
		expect(nearestPlanObject(p.model)).toBe(p.inGroup);
		expect(nearestPlanObject(new Group())).toBeUndefined();
	});

	it('collects groups through plan objects only, depth first', () => {
		const p = plan();
		const nested = new MVRGroupObject('nested');
		p.group.add(nested);
		const later = new MVRGroupObject('later');
		p.layer.add(later);
		expect(collectGroups(p.scene.children).map((g) => g.name)).toEqual(['G', 'nested', 'later']);
	});

	it.each([
		['  Truss Crew ', 'Truss Crew'],
		['   ', 'Unnamed Group'],
		[undefined, 'Unnamed Group']
	])('groupDisplayName(%o) is %o', (name, shown) => {
		expect(groupDisplayName({ name })).toBe(shown);
	});

	it('rebuilds legacy groups: first record wins, empty records dropped, mixed layers go to the fallback', () => {
		const scene = new Group();
		const a = new MVRLayer('A');
		const b = new MVRLayer('B');
		scene.add(a, b);
		const f1 = new MVRFixture('f1');
		const f2 = new MVRFixture('f2');
		const f3 = new MVRFixture('f3');
		const f4 = new MVRFixture('f4');
		a.add(f1, f2, f4);
		b.add(f3);
		a.position.set(0, 5, 0);
		f2.position.set(1, 0, 0);
		const byUuid = new Map<string, Object3D>([f1, f2, f3, f4].map((o) => [o.uuid, o]));
		const result = rebuildLegacyGroups(
			[
				{ uuid: 'g-1', name: 'Front', memberUuids: [f1.uuid, 'missing', f2.uuid] },
				{ uuid: 'g-2', name: 'Again', memberUuids: [f2.uuid] },
				{ name: 'Mixed', memberUuids: [f1.uuid, f3.uuid, f4.uuid] },
				{ name: 'Empty', memberUuids: ['missing'] }
			],
			byUuid,
			scene
		);
		expect(result.droppedRecords).toBe(2);
		expect(result.overlappingObjects).toBe(2);
		expect(result.created.map((g) => [g.name, g.uuid])).toEqual([
			['Front', 'g-1'],
			['Mixed', expect.stringMatching(UUID_V4)]
		]);
		expect(result.created[0]!.parent).toBe(a);
		expect(result.created[1]!.parent).toBe(scene);
		expect(result.created[0]!.children).toEqual([f1, f2]);
		expect(result.created[1]!.children).toEqual([f3, f4]);
		f2.updateMatrixWorld(true);
		expect(f2.getWorldPosition(f2.position.clone()).toArray()).toEqual([1, 5, 0]);
	});

	it('dispose releases own resources and only the tinted copies of a shared template', () => {
		const released: string[] = [];
		const track = <T extends { addEventListener(t: 'dispose', f: () => void): void }>(name: string, x: T) => {
			x.addEventListener('dispose', () => released.push(name));
			return x;
		};
		const templateGeometry = track('template geometry', new BoxGeometry());
		const templateMaterial = track('template material', new MeshStandardMaterial());
		const tinted = track('tinted copy', new MeshStandardMaterial({ map: track('shared texture', new Texture()) }));
		tinted.userData.instanceTint = true;
		const shared = new Mesh(templateGeometry, [templateMaterial, tinted]);
		shared.userData.sharedGeometry = true;
		const own = new Mesh(
			track('own geometry', new BoxGeometry()),
			track('own material', new MeshStandardMaterial({ map: track('own texture', new Texture()) }))
		);
		const fixture = new MVRFixture();
		fixture.add(shared);
		shared.add(own);
		disposeObjectTree(fixture);
		expect(released.sort()).toEqual(['own geometry', 'own material', 'own texture', 'tinted copy']);
	});
});
