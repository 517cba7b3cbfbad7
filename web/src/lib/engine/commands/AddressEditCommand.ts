// The shape of the patch edits that rewrite every address entry of a list of fixtures and undo by
// putting back copies of the entries they had.
import type { DmxAddress } from '$lib/model/objects/kinds';
import { copyAddresses, type Patchable } from './addresses';
import type { EditorCommand } from '../history/EditorCommand';

export abstract class AddressEditCommand implements EditorCommand {
	abstract readonly label: string;
	readonly fixtures: Patchable[];
	readonly oldAddresses: DmxAddress[][];

	constructor(
		fixtures: readonly Patchable[],
		readonly onDirty: () => void
	) {
		this.fixtures = [...fixtures];
		this.oldAddresses = this.fixtures.map((f) => copyAddresses(f.addresses));
	}

	/** The new entries of one fixture, from copies of its entries as they were at construction. */
	protected abstract rewrite(addresses: DmxAddress[], index: number): DmxAddress[];

	execute(): void {
		this.fixtures.forEach((f, i) => {
			f.addresses = this.rewrite(copyAddresses(this.oldAddresses[i]!), i);
		});
		this.onDirty();
	}

	undo(): void {
		this.fixtures.forEach((f, i) => {
			f.addresses = copyAddresses(this.oldAddresses[i]!);
		});
		this.onDirty();
	}
}
