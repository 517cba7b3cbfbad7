// Unpatching fixtures.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { AddressEditCommand } from './AddressEditCommand';
import type { Patchable } from './addresses';

export class ClearAddressesCommand extends AddressEditCommand {
	readonly label: string;

	constructor(fixtures: readonly Patchable[], onDirty: () => void) {
		super(fixtures, onDirty);
		this.label = `Clear addresses (${this.fixtures.length} fixtures)`;
	}

	protected rewrite(): DmxAddress[] {
		return [];
	}
}
