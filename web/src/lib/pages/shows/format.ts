const tableDate = new Intl.DateTimeFormat('en-US', {
	month: 'short',
	day: 'numeric',
	year: 'numeric',
	hour: '2-digit',
	minute: '2-digit',
	hour12: true
});

/** A date of the shows table, as "Mar 5, 2025, 02:07 PM" in local time; "-" when absent or unreadable. */
export function formatShowDate(iso: string | undefined | null): string {
	if (!iso) return '-';
	const date = new Date(iso);
	return Number.isNaN(date.getTime()) ? '-' : tableDate.format(date);
}

/** "0 shows", "1 show", "2 shows". */
export function showCount(count: number): string {
	return `${count} show${count === 1 ? '' : 's'}`;
}
