// The web tree's layers, lowest first. A file imports files of its own folder and of folders in lower
// layers only; folders that share a layer never import each other. Type-only imports count: a cycle of
// types is still a cycle to read. Only the bridge calls the native side by name, and components go
// through a page's store or helper, never through the bridge. docs/architecture.md says why each
// folder stands where it does.
//
// The engine's own folders keep the same rules among themselves (ENGINE_LAYERS), with the engine's own
// files (the scene manager, its wiring, the facade) above them all; code outside the engine, and every suite but
// the engine's own, import it only through its facade, engine/index.ts.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const LAYERS: readonly (readonly string[])[] = [
	['bridge'],
	['common'],
	['model', 'ui'],
	['engine'],
	['document'],
	['panels'],
	['techfile'],
	['editor', 'pages'],
	['routes', 'test-pages']
];

/** The engine's folders, lowest first; '.' is the engine's own files, which build the rest. */
const ENGINE_LAYERS: readonly (readonly string[])[] = [
	['settings', 'history', 'cameras', 'rigging', 'files'],
	['scene'],
	['commands'],
	['render', 'selection'],
	['organise', 'patch', 'edits', 'rulers'],
	['input'],
	['.']
];

const SRC = join(__dirname, '..', 'src');
const LIB = join(SRC, 'lib');

function sources(dir: string): string[] {
	return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
		e.isDirectory()
			? sources(join(dir, e.name))
			: /\.(ts|svelte)$/.test(e.name) && !e.name.endsWith('.d.ts')
				? [join(dir, e.name)]
				: []
	);
}

/** The folder a file of src/ belongs to: lib/<folder>/… or <folder>/…; null for src/'s own files. */
function folderOf(file: string): string | null {
	const parts = relative(SRC, file).split('/');
	if (parts.length < 2) return null;
	return parts[0] === 'lib' ? (parts.length > 2 ? parts[1]! : null) : parts[0]!;
}

const ENGINE = join(LIB, 'engine');

/** The engine folder a file of lib/engine/ belongs to ('.' for the engine's own files); null elsewhere. */
function engineFolderOf(file: string): string | null {
	const parts = relative(ENGINE, file).split('/');
	if (parts[0] === '..') return null;
	return parts.length > 1 ? parts[0]! : '.';
}

const isFile = (path: string) => existsSync(path) && statSync(path).isFile();

/** The file a specifier of ours names ($lib/… or relative), undefined when it names none; null for packages. */
function resolveSpecifier(from: string, spec: string): string | null | undefined {
	let base: string;
	if (spec === '$lib' || spec.startsWith('$lib/')) base = join(LIB, spec.slice(5));
	else if (spec.startsWith('.')) base = resolve(dirname(from), spec);
	else return null;
	return [base, `${base}.ts`, join(base, 'index.ts')].find(isFile);
}

interface Import {
	spec: string;
	to: string | null | undefined;
	typeOnly: boolean;
}

const IMPORT =
	/^\s*(?:import|export)\s+(type\s+)?(?:[^;'"]*?\bfrom\s*)?['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/gm;

const GLOB = /\bimport\.meta\.glob\s*(?:<[^>]*>)?\s*\(\s*(\[[^\]]*\]|'[^']*'|"[^"]*")/g;
const WEB = join(SRC, '..');
const allSources = sources(SRC);

/** A glob pattern as Vite reads it (`**`, `*`, `{a,b}`), over absolute paths. */
function globPattern(pattern: string): RegExp {
	const escape = (text: string) => text.replace(/[.+?^$()|[\]\\]/g, '\\$&');
	let re = '';
	for (let i = 0; i < pattern.length; i++) {
		if (pattern.startsWith('**/', i)) {
			re += '(?:[^/]+/)*';
			i += 2;
		} else if (pattern[i] === '*') re += '[^/]*';
		else if (pattern[i] === '{') {
			const end = pattern.indexOf('}', i);
			re += `(?:${pattern
				.slice(i + 1, end)
				.split(',')
				.map(escape)
				.join('|')})`;
			i = end;
		} else re += escape(pattern[i]!);
	}
	return new RegExp(`^${re}$`);
}

/** What an `import.meta.glob` reaches ("/…" from the web folder, "./…" from the file): an import of each file. */
function globbed(from: string, patterns: string): Import[] {
	return [...patterns.matchAll(/'([^']*)'|"([^"]*)"/g)].flatMap((m) => {
		const spec = (m[1] ?? m[2])!;
		if (spec.startsWith('!')) return [];
		const matches = globPattern(spec.startsWith('/') ? join(WEB, spec) : resolve(dirname(from), spec));
		return allSources.filter((f) => matches.test(f)).map((to): Import => ({ spec, to, typeOnly: false }));
	});
}

/** Each source file with what it imports: static, type-only, side-effect and dynamic imports and globs alike. */
const files = new Map(
	allSources.map((file) => {
		const text = readFileSync(file, 'utf8');
		const imports = [...text.matchAll(IMPORT)].map((m): Import => {
			const spec = (m[2] ?? m[3])!;
			return { spec, to: resolveSpecifier(file, spec), typeOnly: !!m[1] };
		});
		return [file, [...imports, ...[...text.matchAll(GLOB)].flatMap((m) => globbed(file, m[1]!))]] as const;
	})
);

const show = (file: string) => relative(SRC, file);

/** One layer table: which folder a file is in, each folder's rank, and every rule between two folders. */
function layerRules(name: string, layers: readonly (readonly string[])[], folderOf: (file: string) => string | null) {
	const rank = new Map(layers.flatMap((layer, i) => layer.map((folder) => [folder, i] as const)));
	const folders = layers.flat();
	const label = (folder: string) => (name ? `${name}/${folder}` : folder).replace(/\/\.$/, '');
	/** Every import from a file of `from` of a file in `to`, as "file → specifier". */
	const importsBetween = (from: string, to: string): string[] =>
		[...files].flatMap(([file, list]) =>
			folderOf(file) !== from
				? []
				: list.filter((i) => i.to && folderOf(i.to) === to).map((i) => `${show(file)} → ${i.spec}`)
		);
	/** Every folder pair once: the higher folder first, or the two of one layer in their order. */
	const pairs = folders.flatMap((a, i) =>
		folders.slice(i + 1).map((b) => {
			const [ra, rb] = [rank.get(a)!, rank.get(b)!];
			return ra === rb
				? ([`${label(a)} and ${label(b)} never import each other`, a, b, true] as const)
				: ([`${label(a)} never imports ${label(b)}`, a, b, false] as const);
		})
	);
	/** Folder to folder edges of every import that crosses folders. */
	const edges = new Map<string, Set<string>>();
	for (const [file, list] of files) {
		const from = folderOf(file);
		if (from === null) continue;
		for (const i of list) {
			const to = i.to ? folderOf(i.to) : null;
			if (to !== null && to !== from) edges.set(from, (edges.get(from) ?? new Set()).add(to));
		}
	}
	return { name: name || 'src', folders, folderOf, importsBetween, pairs, edges };
}

const tables = [layerRules('', LAYERS, folderOf), layerRules('engine', ENGINE_LAYERS, engineFolderOf)];

/** The strongly connected groups of more than one node (Tarjan), each as its members. */
function cycles(edges: ReadonlyMap<string, ReadonlySet<string>>): string[][] {
	let next = 0;
	const index = new Map<string, number>();
	const low = new Map<string, number>();
	const stack: string[] = [];
	const onStack = new Set<string>();
	const found: string[][] = [];
	const visit = (v: string) => {
		index.set(v, next);
		low.set(v, next++);
		stack.push(v);
		onStack.add(v);
		for (const w of edges.get(v) ?? []) {
			if (!index.has(w)) {
				visit(w);
				low.set(v, Math.min(low.get(v)!, low.get(w)!));
			} else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
		}
		if (low.get(v) !== index.get(v)) return;
		const group: string[] = [];
		let w: string;
		do {
			w = stack.pop()!;
			onStack.delete(w);
			group.push(w);
		} while (w !== v);
		if (group.length > 1) found.push(group.sort());
	};
	for (const v of edges.keys()) if (!index.has(v)) visit(v);
	return found;
}

describe.each(tables)('layers of the folders of $name', ({ folders, folderOf, importsBetween, pairs, edges }) => {
	it('every folder has its layer', () => {
		const onDisk = new Set([...files.keys()].map(folderOf).filter((f) => f !== null));
		expect([...onDisk].sort()).toEqual([...folders].sort());
	});

	it.each(pairs)('%s', (_rule, lower, upper, sameLayer) => {
		expect(importsBetween(lower, upper)).toEqual([]);
		if (sameLayer) expect(importsBetween(upper, lower)).toEqual([]);
	});

	it('no import cycle between folders', () => {
		expect(cycles(edges)).toEqual([]);
	});
});

describe('imports of the web tree', () => {
	it('a glob reaches the files it names: the routes folder its own pages', () => {
		const layout = join(SRC, 'routes', '+layout.ts');
		const pages = files
			.get(layout)!
			.filter((i) => i.spec.includes('*'))
			.map((i) => relative(SRC, i.to!))
			.sort();
		expect(pages).toEqual(
			allSources
				.filter((f) => /\/\+page\.(svelte|ts)$/.test(f) && f.startsWith(join(SRC, 'routes')))
				.map((f) => relative(SRC, f))
				.sort()
		);
		expect(pages).toContain('routes/about/+page.svelte');
	});

	it('every import of ours names a file', () => {
		const broken = [...files].flatMap(([file, list]) =>
			list.filter((i) => i.to === undefined).map((i) => `${show(file)} → ${i.spec}`)
		);
		expect(broken).toEqual([]);
	});

	it('code and suites outside the engine import it only through its facade (the engine suites may reach in)', () => {
		const facade = join(ENGINE, 'index.ts');
		const TESTS = join(SRC, '..', 'tests');
		const suites = sources(TESTS)
			.filter((file) => !file.startsWith(join(TESTS, 'engine') + '/'))
			.map((file) => [file, [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((m) => (m[2] ?? m[3])!)] as const);
		const deep = [
			...[...files].flatMap(([file, list]) =>
				engineFolderOf(file) !== null ? [] : list.map((i) => [file, i.spec, i.to] as const)
			),
			...suites.flatMap(([file, specs]) => specs.map((spec) => [file, spec, resolveSpecifier(file, spec)] as const))
		]
			.filter(([, , to]) => to && to !== facade && engineFolderOf(to) !== null)
			.map(([file, spec]) => `${relative(join(SRC, '..'), file)} → ${spec}`);
		expect(deep).toEqual([]);
	});

	it('no import cycle between files', () => {
		const edges = new Map(
			[...files].map(([file, list]) => [
				show(file),
				new Set(list.flatMap((i) => (i.to && files.has(i.to) ? [show(i.to)] : [])))
			])
		);
		expect(cycles(edges)).toEqual([]);
	});

	it.each<[string, (file: string) => boolean, RegExp]>([
		['only the bridge reaches inside the bridge', (f) => !f.startsWith('lib/bridge/'), /^\$lib\/bridge\/./],
		['components never call the bridge', (f) => f.endsWith('.svelte'), /^\$lib\/bridge($|\/)/]
	])('%s', (_rule, applies, forbidden) => {
		const offenders = [...files].filter(
			([file, list]) => applies(show(file)) && list.some((i) => !i.typeOnly && forbidden.test(i.spec))
		);
		expect(offenders.map(([file]) => show(file))).toEqual([]);
	});
});
