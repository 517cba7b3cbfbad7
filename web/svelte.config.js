import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// One page, rendered in the web view only: every path falls back to index.html.
		adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
		// The app protocol serves the files at absolute paths, whatever the route.
		paths: { relative: false },
		router: { type: 'pathname' }
	}
};

export default config;
