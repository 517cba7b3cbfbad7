// The web tree's layers point down: bridge ← common ← model ← pages. Only
// the bridge calls the native side by name, and components go through a
// page's store or helper, never through the bridge.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..', 'src');

function sources(dir: string): string[] {
	return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
		e.isDirectory() ? sources(join(dir, e.name)) : /\.(ts|svelte)$/.test(e.name) ? [join(dir, e.name)] : []
	);
}

/** Each source file (relative to src/) with the modules it takes values from (type-only imports left out). */
const imports = sources(SRC).map((file) => ({
	file: relative(SRC, file),
	from: [
		...readFileSync(file, 'utf8').matchAll(
			/^\s*(?:import|export)\s+(type\s+)?[^;]*?\bfrom\s+['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]/gm
		)
	]
		.filter((m) => !m[1])
		.map((m) => (m[2] ?? m[3])!)
}));

describe('layers of the web tree', () => {
	it.each<[string, (file: string) => boolean, RegExp]>([
		['only the bridge reaches inside the bridge', (f) => !f.startsWith('lib/bridge/'), /^\$lib\/bridge\/./],
		['components never call the bridge', (f) => f.endsWith('.svelte'), /^\$lib\/bridge($|\/)/],
		[
			'common/ uses nothing above it',
			(f) => f.startsWith('lib/common/'),
			/^\$lib\/(model|pages|engine|editor|panels)\//
		],
		['model/ uses nothing of the pages', (f) => f.startsWith('lib/model/'), /^\$lib\/(pages|editor|panels)\//]
	])('%s', (_rule, applies, forbidden) => {
		const offenders = imports.filter((i) => applies(i.file) && i.from.some((m) => forbidden.test(m)));
		expect(offenders.map((i) => i.file)).toEqual([]);
	});
});
