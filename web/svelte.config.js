import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The end-to-end build writes into a folder of its own (QUARVINE_WEB_OUT), so it never replaces the shipped one.
const out = process.env.QUARVINE_WEB_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// One page, rendered in the web view only: every path falls back to index.html.
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		// The app protocol serves the files at absolute paths, whatever the route.
		paths: { relative: false },
		router: { type: 'pathname' }
	}
};

export default config;
