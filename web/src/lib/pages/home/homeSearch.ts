import type { ShowIndexEntry } from '$lib/model/showsIndex';

/**
 * The shows a search leaves, in the store's order: every show for a blank
 * search; otherwise those whose name or description holds the text as typed
 * (not trimmed), in any letter case.
 */
export function searchShows(shows: readonly ShowIndexEntry[], text: string): ShowIndexEntry[] {
	if (text.trim() === '') return [...shows];
	const term = text.toLowerCase();
	return shows.filter(
		(s) =>
			(typeof s.name === 'string' && s.name.toLowerCase().includes(term)) ||
			(typeof s.description === 'string' && s.description.toLowerCase().includes(term))
	);
}

/** "No shows yet — hit + to create one", "1 show", "2 shows". */
export function homeCountLine(count: number): string {
	if (count === 0) return 'No shows yet — hit + to create one';
	return `${count} show${count > 1 ? 's' : ''}`;
}
