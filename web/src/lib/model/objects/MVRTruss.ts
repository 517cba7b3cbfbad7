// The truss: a parametric lattice of chords and translucent panels drawn from shape, section and
// length, or imported geometry framed elsewhere. Its long axis is local X, centred on its origin.
import {
	CylinderGeometry,
	DoubleSide,
	Group,
	Mesh,
	MeshStandardMaterial,
	PlaneGeometry,
	type Material,
	type Object3D
} from 'three';
import { FixtureLikeObject } from './fixtureLike';
import { hydrate, type PropsRecord } from './MVRObject';

export interface TrussSection {
	width: number;
	height: number;
}

/** A rig-rail chord centre in the truss's local Y-Z plane. */
export interface ChordPoint {
	y: number;
	z: number;
}

export const TRUSS_SECTIONS: Readonly<Record<'F34' | 'F32' | 'F44' | 'PIPE_48', Readonly<TrussSection>>> = {
	F34: { width: 0.29, height: 0.29 },
	F32: { width: 0.22, height: 0.22 },
	F44: { width: 0.39, height: 0.39 },
	PIPE_48: { width: 0.048, height: 0.048 }
};

export const DEFAULT_TRUSS_LENGTH = 10;

const TRUSS_COLOR = 0x888888;

/** The settings record a truss mirrors into `userData.quarvine`, keys in this order. */
export interface TrussSettingsRecord {
	trussShape: string;
	trussSection: TrussSection;
	length: number;
	trussSource: string;
	frameCorrection?: number[];
	geometrySourceName?: string;
	rigable?: boolean;
	chords?: ChordPoint[];
	chordRadius?: number;
	chordSpan?: [number, number];
}

const chordMaterial = () => new MeshStandardMaterial({ color: TRUSS_COLOR });
// A flat panel that writes no depth looks the same whichever face is drawn first, so both faces go in
// one pass (a blended double-sided material is otherwise drawn twice, back faces then front).
const panelMaterial = () =>
	new MeshStandardMaterial({
		color: TRUSS_COLOR,
		transparent: true,
		opacity: 0.5,
		side: DoubleSide,
		depthWrite: false,
		forceSinglePass: true
	});
// Never seen, but hit by picking rays.
const railMaterial = () =>
	new MeshStandardMaterial({ color: TRUSS_COLOR, transparent: true, opacity: 0, depthWrite: false });

/** A capped cylinder of radius r along X from x0 - L/2 to x0 + L/2, at (y, z). */
function tube(r: number, length: number, x0: number, y: number, z: number, segments: number, material: Material): Mesh {
	const geometry = new CylinderGeometry(r, r, length, segments, 1, false);
	geometry.rotateZ(Math.PI / 2);
	geometry.translate(x0, y, z);
	geometry.computeBoundingBox();
	const mesh = new Mesh(geometry, material);
	mesh.userData.trussPart = 'chord';
	return mesh;
}

/** A flat panel L wide along X lying in the plane of the two chord axes. */
function panel(length: number, a: ChordPoint, b: ChordPoint): Mesh {
	const d = Math.hypot(b.y - a.y, b.z - a.z);
	const geometry = new PlaneGeometry(length, d);
	geometry.rotateX(Math.atan2(b.z - a.z, b.y - a.y));
	geometry.translate(0, (a.y + b.y) / 2, (a.z + b.z) / 2);
	geometry.computeBoundingBox();
	const mesh = new Mesh(geometry, panelMaterial());
	mesh.userData.trussPart = 'panel';
	return mesh;
}

function releaseMeshes(root: Object3D): void {
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		mesh.geometry.dispose();
		for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) m.dispose();
	});
}

export class MVRTruss extends FixtureLikeObject {
	override type = 'MVRTruss';
	override mvrType = 'Truss';
	function: string | undefined = undefined;
	mvrPosition: string | undefined = undefined;
	childPosition: string | undefined = undefined;
	length = DEFAULT_TRUSS_LENGTH;
	shape: string = 'rectangular';
	section: TrussSection = { ...TRUSS_SECTIONS.F34 };
	trussSource: string = 'parametric';
	frameCorrection: number[] | undefined = undefined;
	chords: ChordPoint[] = [];
	rigable = true;
	chordRadius = 0;
	chordSpan: [number, number] | undefined = undefined;
	geometrySourceName: string | undefined = undefined;

	constructor(name = '', uuid?: string) {
		super(name, uuid);
		this.fixtureIDNumeric = 0;
		this.rebuildMesh();
	}

	static build(props: PropsRecord): MVRTruss {
		const truss = hydrate(new MVRTruss(), props);
		truss.rebuildMesh();
		return truss;
	}

	/** The lattice; any shape other than "pipe" and "triangulated" gives the rectangular one. */
	static buildGeometry(shape: string, section: TrussSection, length: number): Object3D {
		const h = section.height;
		const w = section.width;
		if (shape === 'pipe') return tube(w / 2, length, 0, 0, 0, 16, chordMaterial());
		const points: ChordPoint[] =
			shape === 'triangulated'
				? [
						{ y: h / 2, z: 0 },
						{ y: -h / 2, z: -w / 2 },
						{ y: -h / 2, z: w / 2 }
					]
				: [
						{ y: h / 2, z: w / 2 },
						{ y: h / 2, z: -w / 2 },
						{ y: -h / 2, z: -w / 2 },
						{ y: -h / 2, z: w / 2 }
					];
		const r = Math.min(w, h) * 0.08;
		const group = new Group();
		for (const p of points) group.add(tube(r, length, 0, p.y, p.z, 8, chordMaterial()));
		points.forEach((p, i) => group.add(panel(length, p, points[(i + 1) % points.length]!)));
		return group;
	}

	/** The invisible, pickable rails along the chords of imported geometry. */
	static buildRigRails(chords: ChordPoint[], radius: number, span: [number, number]): Group {
		const group = new Group();
		group.name = 'rig rails';
		group.userData.isTrussRails = true;
		const length = Math.max(span[1] - span[0], 0);
		const x0 = (span[0] + span[1]) / 2;
		for (const c of chords) {
			const rail = tube(radius, length, x0, c.y, c.z, 8, railMaterial());
			rail.userData.isRigRail = true;
			group.add(rail);
		}
		return group;
	}

	/** Replaces the lattice after a change of shape, section, length or source. */
	rebuildMesh(): void {
		const old = this.children.find((c) => c.userData.isTrussMesh === true);
		if (old) {
			releaseMeshes(old);
			this.remove(old);
		}
		if (this.trussSource !== 'mvr-geometry') {
			const lattice = MVRTruss.buildGeometry(this.shape, this.section, this.length);
			lattice.userData.isTrussMesh = true;
			this.add(lattice);
		}
		this.syncUserData();
	}

	/** Stores a rig-rail analysis of imported geometry and redraws the rails. */
	applyRigRails(result: { chords: ChordPoint[]; radius: number; span: [number, number]; rigable: boolean }): void {
		this.chords = result.chords.map((c) => ({ y: c.y, z: c.z }));
		this.rigable = result.rigable;
		this.chordRadius = result.radius;
		this.chordSpan = [result.span[0], result.span[1]];
		this.rebuildRigRails();
		this.syncUserData();
	}

	rebuildRigRails(): void {
		const old = this.children.find((c) => c.userData.isTrussRails === true);
		if (old) {
			releaseMeshes(old);
			this.remove(old);
		}
		if (this.chords.length > 0 && this.chordSpan) {
			this.add(MVRTruss.buildRigRails(this.chords, this.chordRadius, this.chordSpan));
		}
	}

	get _quarvineData(): TrussSettingsRecord {
		const record: TrussSettingsRecord = {
			trussShape: this.shape,
			trussSection: { width: this.section.width, height: this.section.height },
			length: this.length,
			trussSource: this.trussSource
		};
		if (this.frameCorrection) record.frameCorrection = [...this.frameCorrection];
		if (this.geometrySourceName) record.geometrySourceName = this.geometrySourceName;
		if (this.chords.length > 0 || !this.rigable) {
			record.rigable = this.rigable;
			record.chords = this.chords.map((c) => ({ y: c.y, z: c.z }));
			record.chordRadius = this.chordRadius;
			if (this.chordSpan) record.chordSpan = [this.chordSpan[0], this.chordSpan[1]];
		}
		return record;
	}

	/** Rewrites `userData.quarvine`, through which the settings reach show files and templates. */
	syncUserData(): void {
		this.userData.quarvine = this._quarvineData;
	}

	// The copy takes a fresh lattice of its own, never the source's.
	protected override skipChildOnClone(child: Object3D): boolean {
		return child.userData.isTrussMesh === true;
	}

	protected override prepareCloneTarget(): void {
		const lattice = this.children.find((c) => c.userData.isTrussMesh === true);
		if (lattice) {
			releaseMeshes(lattice);
			this.remove(lattice);
		}
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.function = source.function;
		this.mvrPosition = source.mvrPosition;
		this.childPosition = source.childPosition;
		this.length = source.length;
		this.shape = source.shape;
		this.section = { width: source.section.width, height: source.section.height };
		this.trussSource = source.trussSource;
		this.frameCorrection = source.frameCorrection ? [...source.frameCorrection] : undefined;
		this.chords = source.chords.map((c) => ({ y: c.y, z: c.z }));
		this.rigable = source.rigable;
		this.chordRadius = source.chordRadius;
		this.chordSpan = source.chordSpan ? [source.chordSpan[0], source.chordSpan[1]] : undefined;
		this.geometrySourceName = source.geometrySourceName;
	}

	protected override finishClone(): void {
		// Cloned rails share their material with the source's until given their own.
		const rails = this.children.find((c) => c.userData.isTrussRails === true);
		rails?.traverse((node) => {
			const mesh = node as Mesh;
			if (mesh.isMesh && mesh.userData.isRigRail) mesh.material = railMaterial();
		});
		this.rebuildMesh();
	}
}
