// Patching one fixture to one address.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { copyAddress, copyAddresses, type Patchable } from './addresses';
import type { EditorCommand } from './EditorCommand';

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
		this.fixture.addresses = [copyAddress(this.newAddress)];
		this.onDirty();
	}

	undo(): void {
		this.fixture.addresses = copyAddresses(this.oldAddresses);
		this.onDirty();
	}
}
