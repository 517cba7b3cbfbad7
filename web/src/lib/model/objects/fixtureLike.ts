// The fields shared by fixtures, supports, video screens, projectors, scene objects and trusses: GDTF
// type and mode, the linked fixture-ID pair, unit number and custom ID.
import { MVRObject } from './MVRObject';

/** A whole number read from the start of a text (blanks, optional sign, digits), or none. */
function leadingInteger(text: string | undefined): number | undefined {
	const m = /^\s*([+-]?\d+)/.exec(text ?? '');
	return m ? parseInt(m[1]!, 10) : undefined;
}

export abstract class FixtureLikeObject extends MVRObject {
	multipatch: string | undefined = undefined;
	gdtfSpec: string | undefined = undefined;
	gdtfMode: string | undefined = undefined;
	unitNumber: number | undefined = undefined;
	customId: number | undefined = undefined;
	customIdType: number | undefined = undefined;
	#idText: string | undefined = undefined;
	#idNumber: number | undefined = undefined;

	/** The ID as shown. Writing it sets the number too, but only while the number is 0. */
	get fixtureID(): string | undefined {
		return this.#idText;
	}
	set fixtureID(text: string | undefined) {
		this.#idText = text;
		if ((this.#idNumber ?? 0) !== 0) return;
		const n = leadingInteger(text);
		if (n !== undefined) this.#idNumber = n;
	}

	/** The ID as a number. Writing it always rewrites the text (empty for 0 and below). */
	get fixtureIDNumeric(): number | undefined {
		return this.#idNumber;
	}
	set fixtureIDNumeric(n: number | undefined) {
		this.#idNumber = n;
		this.fixtureID = n !== undefined && n > 0 ? String(n) : '';
	}

	/** The number first, then the text (older files keep both in `userData`). */
	setFixtureID(text: string, n: number): void {
		this.fixtureIDNumeric = n;
		this.fixtureID = text;
	}

	protected override copyKindFields(source: this): void {
		super.copyKindFields(source);
		this.multipatch = source.multipatch;
		this.gdtfSpec = source.gdtfSpec;
		this.gdtfMode = source.gdtfMode;
		this.fixtureIDNumeric = source.fixtureIDNumeric;
		this.fixtureID = source.fixtureID;
		this.unitNumber = source.unitNumber;
		this.customId = source.customId;
		this.customIdType = source.customIdType;
	}
}
