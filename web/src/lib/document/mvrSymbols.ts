// An MVR scene's symbols on the page: the definitions (Symdef elements) as the scene kept them, and each
// object's instances (its kept Symbol elements). A definition is flattened once into the model files
// it places, nested symbols composed and a reference back into a definition still being flattened
// cut; every instance then draws that one list, so an instance costs one node and its draw, never a
// copy of the definition. The lists are bounded: a few KB of nested symbols name millions of parts.
import { Matrix4 } from 'three';
import type { KeptElement } from '$lib/bridge/commands/mvr';
import { keptElementList } from '$lib/model/mvrKept';
import { mvrToSceneMatrix } from './mvrMatrices';

/** Most parts one flattened definition places (as many as an object ever took from its symbols). */
export const MAX_SYMBOL_PARTS = 10_000;
/** Most parts all flattened definitions together keep: a long chain of definitions would keep the above for every link. */
export const MAX_FLATTENED_SYMBOL_PARTS = 200_000;

type DefinitionPart = { file: string; matrix: Matrix4 } | { symdef: string; matrix: Matrix4 };

/** A definition flattened: each model file it places, with its placements (16 numbers each) in the definition's frame. */
export interface FlatSymbol {
	files: Map<string, number[]>;
	count: number;
	/** Parts were left out at a bound. */
	cut: boolean;
}

/** One Symbol of an object: the definition it names and where the object places it. */
export interface SymbolInstance {
	symdef: string;
	matrix: Matrix4;
}

const attribute = (e: KeptElement, name: string): string | undefined =>
	e.attributes.find((a) => a.name === name)?.value;

/** The element's placement in its parent's frame, in scene terms; the identity without a matrix. */
function placementOf(e: KeptElement): Matrix4 {
	const text = e.children.find((c) => c.name === 'Matrix')?.text;
	return mvrToSceneMatrix(text) ?? new Matrix4();
}

/** The Symbol elements of an object's kept list, as instances; anything else is passed over. */
export function symbolInstancesOf(kept: unknown): SymbolInstance[] {
	const out: SymbolInstance[] = [];
	for (const e of keptElementList(kept)) {
		const symdef = e.name === 'Symbol' ? attribute(e, 'symdef') : undefined;
		if (symdef) out.push({ symdef, matrix: placementOf(e) });
	}
	return out;
}

export class SymbolDefinitions {
	readonly #parts = new Map<string, DefinitionPart[]>();
	readonly #names = new Map<string, string>();
	readonly #flat = new Map<string, FlatSymbol>();
	#budget = MAX_FLATTENED_SYMBOL_PARTS;

	/** The Symdef elements of a scene's kept list; the first of two with one uuid counts. */
	constructor(auxElements: readonly KeptElement[]) {
		for (const def of auxElements) {
			const uuid = def.name === 'Symdef' ? attribute(def, 'uuid') : undefined;
			if (!uuid || this.#parts.has(uuid)) continue;
			const name = attribute(def, 'name');
			if (name) this.#names.set(uuid, name);
			const parts: DefinitionPart[] = [];
			for (const list of def.children)
				for (const child of list.name === 'ChildList' ? list.children : []) {
					const file = child.name === 'Geometry3D' ? attribute(child, 'fileName') : undefined;
					const symdef = child.name === 'Symbol' ? attribute(child, 'symdef') : undefined;
					if (file) parts.push({ file, matrix: placementOf(child) });
					else if (symdef) parts.push({ symdef, matrix: placementOf(child) });
				}
			this.#parts.set(uuid, parts);
		}
	}

	get size(): number {
		return this.#parts.size;
	}

	name(uuid: string): string | undefined {
		return this.#names.get(uuid);
	}

	/**
	 * The definition flattened, made once; undefined for one the scene does not define. Walked with an
	 * explicit stack, as definitions can nest deeper than the page's call stack reaches.
	 */
	flat(root: string): FlatSymbol | undefined {
		const known = this.#flat.get(root);
		if (known || !this.#parts.has(root)) return known;
		interface Frame {
			uuid: string;
			parts: DefinitionPart[];
			next: number;
			out: FlatSymbol;
		}
		const open = new Set<string>([root]);
		const frame = (uuid: string): Frame => ({
			uuid,
			parts: this.#parts.get(uuid)!,
			next: 0,
			out: { files: new Map(), count: 0, cut: false }
		});
		const stack: Frame[] = [frame(root)];
		while (stack.length > 0) {
			const f = stack[stack.length - 1]!;
			if (f.next === f.parts.length) {
				stack.pop();
				open.delete(f.uuid);
				this.#flat.set(f.uuid, f.out);
				const parent = stack[stack.length - 1];
				if (parent) this.#place(parent.out, parent.parts[parent.next++]!.matrix, f.out);
				continue;
			}
			const part = f.parts[f.next]!;
			if ('file' in part) {
				this.#add(f.out, part.file, part.matrix.elements);
				f.next++;
				continue;
			}
			const done = this.#flat.get(part.symdef);
			if (done) {
				this.#place(f.out, part.matrix, done);
				f.next++;
			} else if (open.has(part.symdef) || !this.#parts.has(part.symdef)) {
				// A reference back into a definition being flattened closes a loop; an unknown one places nothing.
				f.next++;
			} else {
				open.add(part.symdef);
				stack.push(frame(part.symdef));
			}
		}
		return this.#flat.get(root);
	}

	#add(out: FlatSymbol, file: string, elements: ArrayLike<number>): boolean {
		if (out.count >= MAX_SYMBOL_PARTS || this.#budget === 0) {
			out.cut = true;
			return false;
		}
		this.#budget--;
		out.count++;
		let list = out.files.get(file);
		if (!list) out.files.set(file, (list = []));
		for (let i = 0; i < 16; i++) list.push(elements[i]!);
		return true;
	}

	/** The parts of a nested definition, placed by the symbol's matrix. */
	#place(into: FlatSymbol, placement: Matrix4, from: FlatSymbol): void {
		const m = new Matrix4();
		for (const [file, list] of from.files)
			for (let i = 0; i < list.length; i += 16) {
				m.fromArray(list, i).premultiply(placement);
				if (!this.#add(into, file, m.elements)) return;
			}
		if (from.cut) into.cut = true;
	}
}
