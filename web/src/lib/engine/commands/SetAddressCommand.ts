// Patching one fixture to one address: its first entry moves, further DMX breaks stay.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { copyAddress, copyAddresses, withPatch, type Patchable } from './addresses';
import type { EditorCommand } from '../history/EditorCommand';

export class SetAddressCommand implements EditorCommand {
	readonly label: string;
	readonly newAddress: DmxAddress;
	readonly oldAddresses: DmxAddress[];

	constructor(
		readonly fixture: Patchable,
		newAddress: DmxAddress,
		readonly onDirty: () => void
	) {
		this.newAddress = copyAddress(newAddress);
		this.oldAddresses = copyAddresses(fixture.addresses);
		this.label = `Set address ${newAddress.universe}.${newAddress.address}`;
	}

	execute(): void {
		this.fixture.addresses = withPatch(this.oldAddresses, this.newAddress);
		this.onDirty();
	}

	undo(): void {
		this.fixture.addresses = copyAddresses(this.oldAddresses);
		this.onDirty();
	}
}
