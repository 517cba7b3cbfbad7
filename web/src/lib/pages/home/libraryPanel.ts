import type { UserLibraryEntry } from '$lib/model/userLibrary';

/** The entries a manufacturer choice and a search leave, in file order. */
export function filterLibrary(
	fixtures: readonly UserLibraryEntry[],
	manufacturer: string,
	search: string
): UserLibraryEntry[] {
	const term = search.toLowerCase();
	return fixtures.filter((f) => {
		if (manufacturer !== 'all' && f.manufacturer !== manufacturer) return false;
		if (term === '') return true;
		return [f.manufacturer, f.fixture, f.revision].some((v) => typeof v === 'string' && v.toLowerCase().includes(term));
	});
}

/** 512 B, 1.5 KB, 2.0 MB; nothing known is 0 B. */
export function formatLibrarySize(bytes: number | undefined): string {
	const b = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : 0;
	if (b < 1024) return `${b} B`;
	if (b < 1024 * 1024) return `${(b / 1024).toFixed(1)} KB`;
	return `${(b / (1024 * 1024)).toFixed(1)} MB`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** French style in local time: 05/03/2025 14:07. */
export function formatLibraryDate(ms: number): string {
	const d = new Date(ms);
	if (Number.isNaN(d.getTime())) return '';
	return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
