import { registerPageFiles } from '$lib/pages/nav/routes';

// The interface is one single-page application inside the web view: nothing is rendered ahead of time.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'never';

// The header lists the application's pages; their files are known here, where the routes are.
registerPageFiles(Object.keys(import.meta.glob('./**/+page.{svelte,ts}')));
