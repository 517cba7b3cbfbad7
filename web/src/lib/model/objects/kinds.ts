// The placeable kinds besides the truss: fixture, support, video screen, projector, scene object and
// focus point, with the fields the MVR standard gives the matching scene nodes.
import {
	BufferGeometry,
	Float32BufferAttribute,
	LineBasicMaterial,
	LineSegments,
	Mesh,
	MeshBasicMaterial,
	SphereGeometry,
	type Object3D
} from 'three';
import type { FixturePhysical } from '$lib/model/gdtf/fixtureModel';
import { FixtureLikeObject } from './fixtureLike';
import { MVRObject, hydrate, type PropsRecord } from './MVRObject';

/** One DMX patch entry; `break` is 0 for addresses the editor makes, universes count from 1. */
export interface DmxAddress {
	break: number;
	universe: number;
	address: number;
}

/** CIE 1931 chromaticity and luminance. */
export interface XyYColor {
	x: number;
	y: number;
	Y: number;
}

export interface VideoSource {
	value: string;
	linkedGeometry: string;
}

export class MVRFixture extends FixtureLikeObject {
	override type = 'MVRFixture';
	override mvrType = 'Fixture';
	function: string | undefined = undefined;
	mvrPosition: string | undefined = undefined;
	childPosition: string | undefined = undefined;
	shortName: string | undefined = undefined;
	focus: string | undefined = undefined;
	dmxInvertPan = false;
	dmxInvertTilt = false;
	color: XyYColor | undefined = undefined;
	addresses: DmxAddress[] = [];
	fixturePhysical: FixturePhysical | undefined = undefined;

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.fixtureIDNumeric = 0;
		this.unitNumber = 0;
	}

	static build(props: PropsRecord): MVRFixture {
		return hydrate(new MVRFixture(), props);
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.function = source.function;
		this.mvrPosition = source.mvrPosition;
		this.childPosition = source.childPosition;
		this.shortName = source.shortName;
		this.focus = source.focus;
		this.dmxInvertPan = source.dmxInvertPan;
		this.dmxInvertTilt = source.dmxInvertTilt;
		this.color = source.color ? { ...source.color } : undefined;
		this.addresses = source.addresses.map((a) => ({ ...a }));
		this.fixturePhysical = source.fixturePhysical
			? { ...source.fixturePhysical, connectors: [...(source.fixturePhysical.connectors ?? [])] }
			: undefined;
	}
}

export class MVRSupport extends FixtureLikeObject {
	override type = 'MVRSupport';
	override mvrType = 'Support';
	function: string | undefined = undefined;
	mvrPosition: string | undefined = undefined;
	childPosition: string | undefined = undefined;
	chainLength = 0;

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.fixtureIDNumeric = 0;
	}

	static build(props: PropsRecord): MVRSupport {
		return hydrate(new MVRSupport(), props);
	}

	setChainLength(length: number): void {
		this.chainLength = length;
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.function = source.function;
		this.mvrPosition = source.mvrPosition;
		this.childPosition = source.childPosition;
		this.chainLength = source.chainLength;
	}
}

export class MVRVideoScreen extends FixtureLikeObject {
	override type = 'MVRVideoScreen';
	override mvrType = 'VideoScreen';
	function: string | undefined = undefined;
	sources: VideoSource[] = [];

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.fixtureIDNumeric = 0;
	}

	static build(props: PropsRecord): MVRVideoScreen {
		return hydrate(new MVRVideoScreen(), props);
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.function = source.function;
		this.sources = source.sources.map((s) => ({ ...s }));
	}
}

export class MVRProjector extends FixtureLikeObject {
	override type = 'MVRProjector';
	override mvrType = 'Projector';

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.fixtureIDNumeric = 0;
	}

	static build(props: PropsRecord): MVRProjector {
		return hydrate(new MVRProjector(), props);
	}
}

/** Scenery: its shape lives in `userData.geometry` or `userData.geometries`; rulers are scene objects too. */
export class MVRSceneObject extends FixtureLikeObject {
	override type = 'MVRSceneObject';
	override mvrType = 'SceneObject';
	materialColor: string | undefined = undefined;

	static build(props: PropsRecord): MVRSceneObject {
		return hydrate(new MVRSceneObject(), props);
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.materialColor = source.materialColor;
	}
}

const FOCUS_HELPER_COLOR = 0xffff00;

/** A point that fixtures aim at, shown by a yellow sphere with axis lines. */
export class MVRFocusPoint extends MVRObject {
	override type = 'MVRFocusPoint';
	override mvrType = 'FocusPoint';

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.createVisualHelper();
	}

	static build(props: PropsRecord): MVRFocusPoint {
		return hydrate(new MVRFocusPoint(), props);
	}

	createVisualHelper(): void {
		const sphere = new Mesh(
			new SphereGeometry(0.2, 16, 16),
			new MeshBasicMaterial({ color: FOCUS_HELPER_COLOR, transparent: true, opacity: 0.7 })
		);
		sphere.userData.focusPointHelper = true;
		const axes = new BufferGeometry();
		axes.setAttribute(
			'position',
			new Float32BufferAttribute([-0.5, 0, 0, 0.5, 0, 0, 0, -0.5, 0, 0, 0.5, 0, 0, 0, -0.5, 0, 0, 0.5], 3)
		);
		const lines = new LineSegments(axes, new LineBasicMaterial({ color: FOCUS_HELPER_COLOR }));
		lines.userData.focusPointHelper = true;
		this.add(sphere, lines);
	}

	// The copy's own construction built its helper.
	protected override skipChildOnClone(child: Object3D): boolean {
		return child.userData.focusPointHelper === true;
	}
}
