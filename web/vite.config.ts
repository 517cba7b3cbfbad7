import tailwindcss from '@tailwindcss/vite';
import { sveltekit } from '@sveltejs/kit/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * The end-to-end build (QUARVINE_TEST_PAGES=1) lists the pages of src/test-pages/ under /e2e/<name>;
 * every other build gets an empty list, so no test page reaches the shipped application.
 */
function testPages(): Plugin {
	const id = 'virtual:quarvine/test-pages';
	const resolved = `\0${id}`;
	const enabled = process.env.QUARVINE_TEST_PAGES === '1';
	return {
		name: 'quarvine-test-pages',
		resolveId: (source) => (source === id ? resolved : null),
		load: (source) =>
			source !== resolved
				? null
				: enabled
					? `export default import.meta.glob('/src/test-pages/*.svelte');`
					: 'export default {};'
	};
}

export default defineConfig({
	plugins: [tailwindcss(), testPages(), sveltekit()],
	// The end-to-end build keeps a log of the notices raised, so a test on a loaded machine still sees a
	// notice that came and went between two of its polls.
	define: { __QUARVINE_TOAST_LOG__: JSON.stringify(process.env.QUARVINE_TEST_PAGES === '1') },
	test: {
		environment: 'node',
		// A loaded machine (a native build beside the suite) can take a module's first import past the 5 s default.
		testTimeout: 30000,
		projects: [
			{
				extends: true,
				test: { name: 'unit', include: ['tests/**/*.test.ts', 'src/**/*.test.ts'], exclude: ['**/*.svelte.test.ts'] }
			},
			// Suites of runes ($state, $effect) need Svelte's client runtime, where effects run.
			{
				extends: true,
				resolve: { conditions: ['browser'] },
				test: {
					name: 'runes',
					include: ['tests/**/*.svelte.test.ts'],
					environment: './tests/support/clientEnvironment.ts'
				}
			}
		]
	}
});
