// Giving fixtures another GDTF type and mode in one step. Only the model child, `gdtfSpec`, `gdtfMode`,
// the physical data and (when the new file has one) the short name change; name, patch, IDs, rigging and
// the rest stay. The whole switch is all or nothing: when anything fails while it is applied (a model
// child, a field, the overlap check), every fixture is put back exactly as it was, its model child in
// its own place among its children, and the error goes on to the caller.
import type { Object3D } from 'three';
import type { DmxAddress } from '$lib/model/objects/kinds';
import type { FixturePhysical } from '$lib/model/gdtf/fixtureModel';
import { toastStore } from '$lib/common/toast.svelte';
import { copyAddresses } from './addresses';
import type { EditorCommand } from '../history/EditorCommand';

/** The switch's target: the loaded type and its mode, built before the command. */
export interface FixtureTypeSwitchPlan {
	template: {
		fixture: {
			manufacturer?: string;
			name?: string;
			shortName?: string;
			physical?: FixturePhysical | null;
			dmxModes?: unknown[];
		};
		sceneObject: Object3D;
	};
	targetPath: string;
	targetSpec: string;
	targetModeName: string;
	targetModeIndex: number;
	fixtures: SwitchableFixture[];
}

export interface SwitchableFixture extends Object3D {
	gdtfSpec?: string;
	gdtfMode?: string;
	fixturePhysical?: FixturePhysical | null;
	shortName?: string;
	addresses: DmxAddress[];
}

export interface SwitchSnapshot {
	fixture: SwitchableFixture;
	oldSpec: string | undefined;
	oldMode: string | undefined;
	oldPhysical: FixturePhysical | null | undefined;
	oldShortName: string | undefined;
	oldMeshChild: Object3D | undefined;
	/** Where the old child stood among the fixture's children. */
	oldMeshIndex: number;
	oldAddresses: DmxAddress[];
	newMeshChild: Object3D;
}

/** What the command needs of the GDTF services and the patch. */
export interface SwitchCommandServices {
	/** A fresh model instance of the template for one fixture. */
	instantiate(fixture: SwitchableFixture, oldChild: Object3D | undefined): Object3D;
	applyFixtureAnchor(instance: Object3D, gdtfSpec: string): void;
	getCollisionsForFixture(fixture: SwitchableFixture): readonly unknown[];
}

export const gdtfModelChild = (fixture: Object3D): Object3D | undefined =>
	fixture.children.find((c) => c.userData.isGDTFFixture);

const plural = (n: number) => (n > 1 ? 's' : '');

export class SwitchFixtureTypeCommand implements EditorCommand {
	readonly label: string;
	readonly snapshots: SwitchSnapshot[];
	hadCollision = false;

	constructor(
		readonly plan: FixtureTypeSwitchPlan,
		readonly onDirty: () => void,
		readonly services: SwitchCommandServices
	) {
		this.label = `Switch fixture type (${plan.fixtures.length})`;
		this.snapshots = plan.fixtures.map((fixture) => {
			const old = gdtfModelChild(fixture);
			return {
				fixture,
				oldSpec: fixture.gdtfSpec,
				oldMode: fixture.gdtfMode,
				oldPhysical: fixture.fixturePhysical,
				oldShortName: fixture.shortName,
				oldMeshChild: old,
				oldMeshIndex: old ? fixture.children.indexOf(old) : -1,
				oldAddresses: copyAddresses(fixture.addresses),
				newMeshChild: services.instantiate(fixture, old)
			};
		});
	}

	execute(): void {
		let applied = 0;
		try {
			for (const s of this.snapshots) {
				applied++;
				this.#apply(s);
			}
			const inCollision = this.snapshots.filter(
				(s) => this.services.getCollisionsForFixture(s.fixture).length > 0
			).length;
			this.hadCollision = inCollision > 0;
			if (this.hadCollision)
				toastStore.error(
					`Patch overlap on ${inCollision} fixture${plural(inCollision)} after the switch — check the Patch drawer.`
				);
		} catch (error) {
			for (let k = applied - 1; k >= 0; k--) this.#revert(this.snapshots[k]!, true);
			throw error;
		}
		this.onDirty();
	}

	undo(): void {
		for (const s of this.snapshots) this.#revert(s, false);
		this.onDirty();
	}

	#apply(s: SwitchSnapshot): void {
		const { fixture, newMeshChild } = s;
		const template = this.plan.template.fixture;
		if (s.oldMeshChild) fixture.remove(s.oldMeshChild);
		this.services.applyFixtureAnchor(newMeshChild, this.plan.targetSpec);
		newMeshChild.rotation.set(0, 0, 0);
		newMeshChild.scale.set(1, 1, 1);
		fixture.add(newMeshChild);
		fixture.gdtfSpec = this.plan.targetSpec;
		fixture.gdtfMode = this.plan.targetModeName;
		if ('physical' in template && template.physical !== undefined) fixture.fixturePhysical = template.physical;
		if (template.shortName) fixture.shortName = template.shortName;
	}

	/** One fixture back as it was; after a failed run also its patch, whatever touched it meanwhile. */
	#revert(s: SwitchSnapshot, failed: boolean): void {
		const { fixture } = s;
		fixture.remove(s.newMeshChild);
		if (s.oldMeshChild) {
			fixture.remove(s.oldMeshChild);
			fixture.add(s.oldMeshChild);
			// Back into its own place, so the order of the children is as it was.
			const at = Math.min(s.oldMeshIndex, fixture.children.length - 1);
			fixture.children.splice(fixture.children.length - 1, 1);
			fixture.children.splice(at, 0, s.oldMeshChild);
		}
		fixture.gdtfSpec = s.oldSpec;
		fixture.gdtfMode = s.oldMode;
		fixture.fixturePhysical = s.oldPhysical as FixturePhysical | undefined;
		fixture.shortName = s.oldShortName;
		if (failed) fixture.addresses = copyAddresses(s.oldAddresses);
	}
}
