// The text form of show files: two-space JSON, no final line break. Reading accepts a file whose end
// was cut off (a full disk, an interrupted copy): every complete top-level key and every complete
// entry of a top-level list is kept, so what can be restored is, and the rest is reported.

/** The JSON text of a record as show files hold it. */
export function toShowText(data: unknown): string {
	return JSON.stringify(data, null, 2);
}

/** Notes on a document read from a damaged file: restore names them in its one warning. */
export const documentLoadNotes = new WeakMap<object, string[]>();

export interface ParsedShowText {
	value: unknown;
	/** Set when the text ended inside a value; says where. */
	truncatedAt?: number;
}

class EndOfText {
	constructor(readonly partial: unknown) {}
}

const NO_VALUE = Symbol('no value');

class LenientReader {
	i = 0;
	constructor(readonly text: string) {}

	fail(): never {
		throw new SyntaxError(`Unexpected character at position ${this.i}`);
	}

	skipBlanks(): void {
		while (this.i < this.text.length && /\s/.test(this.text[this.i]!)) this.i++;
		if (this.i >= this.text.length) throw new EndOfText(NO_VALUE);
	}

	/** A value at `depth` (0 for the document). Partial lists survive at depth 1, the document at 0. */
	value(depth: number): unknown {
		this.skipBlanks();
		const c = this.text[this.i]!;
		if (c === '{') return this.object(depth);
		if (c === '[') return this.array(depth);
		if (c === '"') return this.string();
		return this.scalar();
	}

	object(depth: number): Record<string, unknown> {
		const out: Record<string, unknown> = {};
		this.i++;
		try {
			this.skipBlanks();
			if (this.text[this.i] === '}') {
				this.i++;
				return out;
			}
			for (;;) {
				this.skipBlanks();
				if (this.text[this.i] !== '"') this.fail();
				const key = this.string();
				this.skipBlanks();
				if (this.text[this.i] !== ':') this.fail();
				this.i++;
				try {
					out[key] = this.value(depth + 1);
				} catch (e) {
					if (e instanceof EndOfText && e.partial !== NO_VALUE) out[key] = e.partial;
					throw e;
				}
				this.skipBlanks();
				const sep = this.text[this.i++];
				if (sep === '}') return out;
				if (sep !== ',') this.fail();
			}
		} catch (e) {
			if (e instanceof EndOfText) throw new EndOfText(depth === 0 ? out : NO_VALUE);
			throw e;
		}
	}

	array(depth: number): unknown[] {
		const out: unknown[] = [];
		this.i++;
		try {
			this.skipBlanks();
			if (this.text[this.i] === ']') {
				this.i++;
				return out;
			}
			for (;;) {
				out.push(this.value(depth + 1));
				this.skipBlanks();
				const sep = this.text[this.i++];
				if (sep === ']') return out;
				if (sep !== ',') this.fail();
			}
		} catch (e) {
			// An entry cut in the middle is dropped: half a record is worse than none.
			if (e instanceof EndOfText) throw new EndOfText(depth <= 1 ? out : NO_VALUE);
			throw e;
		}
	}

	string(): string {
		const start = this.i;
		this.i++;
		while (this.i < this.text.length) {
			const c = this.text[this.i]!;
			if (c === '\\') this.i += 2;
			else if (c === '"') {
				this.i++;
				return JSON.parse(this.text.slice(start, this.i)) as string;
			} else this.i++;
		}
		throw new EndOfText(NO_VALUE);
	}

	scalar(): unknown {
		const m = /^(?:-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|true|false|null)/.exec(this.text.slice(this.i, this.i + 64));
		if (!m) {
			// The start of a literal or number that the end of the text cut off.
			if (/^(?:[-+.\deE]+|t(?:r(?:ue?)?)?|f(?:a(?:l(?:se?)?)?)?|n(?:u(?:ll?)?)?)$/.test(this.text.slice(this.i))) {
				throw new EndOfText(NO_VALUE);
			}
			this.fail();
		}
		this.i += m[0].length;
		// A number that reaches the end of the text may have lost digits.
		if (this.i >= this.text.length) throw new EndOfText(NO_VALUE);
		return JSON.parse(m[0]);
	}
}

/**
 * Parses a show file's text. A text that is not JSON throws the parser's error, except when the only
 * fault is that it ends too early: then the complete part is returned with `truncatedAt`.
 */
export function parseShowText(text: string): ParsedShowText {
	try {
		return { value: JSON.parse(text) };
	} catch (error) {
		const reader = new LenientReader(text);
		try {
			reader.value(0);
		} catch (e) {
			const partial = e instanceof EndOfText ? e.partial : NO_VALUE;
			if (partial !== null && typeof partial === 'object' && !Array.isArray(partial)) {
				return { value: partial, truncatedAt: text.length };
			}
		}
		throw error;
	}
}
