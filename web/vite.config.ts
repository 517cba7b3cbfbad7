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
	test: {
		include: ['tests/**/*.test.ts', 'src/**/*.test.ts'],
		environment: 'node'
	}
});
