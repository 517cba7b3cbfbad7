import { redirect } from '@sveltejs/kit';

// The application opens on its list of shows.
export function load() {
	redirect(307, '/shows');
}
