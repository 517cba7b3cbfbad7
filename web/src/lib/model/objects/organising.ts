// The organising kinds: groups hold placed objects, classes and positions are referred to by uuid.
import { MVRObject, hydrate, type PropsRecord } from './MVRObject';

export class MVRGroupObject extends MVRObject {
	override type = 'MVRGroupObject';
	override mvrType = 'GroupObject';

	static build(props: PropsRecord): MVRGroupObject {
		return hydrate(new MVRGroupObject(), props);
	}
}

/** Keeps `classColor` and `classVisible` in its `userData`. */
export class MVRClass extends MVRObject {
	override type = 'MVRClass';
	override mvrType = 'Class';
}

/** A named hanging position that objects point to through `mvrPosition`. */
export class MVRPosition extends MVRObject {
	override type = 'MVRPosition';
	override mvrType = 'Position';
}
