// The header's links, taken from the page routes of the application, which the routes folder hands
// over when it loads (src/routes/+layout.ts): only it knows its files.

export interface NavLink {
	name: string;
	href: string;
}

let pageFiles: readonly string[] = [];

/** The page files of the routes, as paths below src/routes ("./about/+page.svelte"). */
export function registerPageFiles(files: readonly string[]): void {
	pageFiles = [...files];
}

function linkName(path: string): string {
	if (path === '/') return 'Home';
	const last = path.split('/').pop() ?? '';
	return last
		.split('-')
		.join(' ')
		.replace(/(^|\s)(\S)/g, (_m, space: string, letter: string) => space + letter.toUpperCase());
}

/** The links for a set of route paths ("/" for the home page), in route-table order. */
export function linksFromRoutePaths(routePaths: string[]): NavLink[] {
	const seen = new Set<string>();
	const links: NavLink[] = [];
	for (const raw of [...routePaths].sort()) {
		const segments = raw.split('/').filter(Boolean);
		if (segments.some((s) => s.includes('[') || s.startsWith('_'))) continue;
		// Route groups "(name)" take no part in the address.
		const kept = segments.filter((s) => !(s.startsWith('(') && s.endsWith(')')));
		if (kept[kept.length - 1] === 'index') kept.pop();
		const href = '/' + kept.join('/');
		if (seen.has(href)) continue;
		seen.add(href);
		links.push({ name: linkName(href), href });
	}
	return links;
}

/** The route path of a page file, named below src/routes ("./shows/+page.svelte") or from the project ("/src/routes/…"). */
export function routePathOf(file: string): string {
	const inner = file.replace(/^(\/src\/routes|\.)/, '').replace(/\/\+page\.(svelte|ts)$/, '');
	return inner === '' ? '/' : inner;
}

export function listStaticRoutes(): NavLink[] {
	return linksFromRoutePaths(pageFiles.map(routePathOf));
}
