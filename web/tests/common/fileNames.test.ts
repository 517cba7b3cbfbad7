// File names made from show names: every caller's name is one a file can have, whatever the show's name
// holds, and the date or extension a caller adds is never cut.
import { describe, expect, it } from 'vitest';
import { MAX_NAME_PART_BYTES } from '$lib/common/fileNames';
import { mvrFileName } from '$lib/document/mvrExport';
import { fileNamePart, proposedShowFileName } from '$lib/engine';
import { pdfFileName } from '$lib/techfile/pdfExport';

const day = new Date(2026, 0, 5, 12, 0);
const bytes = (s: string) => new TextEncoder().encode(s).length;
const long = 'Grand Théâtre — Saison '.repeat(20);

describe('file names from show names', () => {
	it.each([
		['a NUL and other controls', 'Tour\u0000 2026\u0007\u001b', 'tour-2026-2026-01-05.pdf', 'tour_2026.mvr'],
		['a tab and a line break', 'Act\t1\nfinal', 'act-1-final-2026-01-05.pdf', 'act_1_final.mvr'],
		['direction marks and a lone surrogate', '\u202eShow\u200f\ud800', 'show-2026-01-05.pdf', 'show.mvr'],
		['no letter a file name keeps', '###', '###-2026-01-05.pdf', 'show.mvr']
	])('%s', (_, name, pdf, mvr) => {
		expect(pdfFileName(name, day)).toBe(pdf);
		expect(mvrFileName(name)).toBe(mvr);
		expect(proposedShowFileName(name)).toBe(mvr.replace(/\.mvr$/, '.json'));
	});

	it('bounds a long name, never cutting a character, and keeps what follows it', () => {
		const pdf = pdfFileName(long, day);
		expect(pdf.endsWith('-2026-01-05.pdf')).toBe(true);
		expect(bytes(pdf.slice(0, -'-2026-01-05.pdf'.length))).toBeLessThanOrEqual(MAX_NAME_PART_BYTES);
		expect(bytes(`.${pdf}.part`)).toBeLessThan(255);
		expect(pdf).not.toContain('\ufffd');
		expect(long.toLowerCase().replace(/\s+/g, '-').startsWith(pdf.slice(0, -15))).toBe(true);
		expect(mvrFileName(long).length).toBe(MAX_NAME_PART_BYTES + 4);
		const part = fileNamePart(`${long}\u0000`);
		expect(bytes(part)).toBeLessThanOrEqual(MAX_NAME_PART_BYTES);
		expect(part).not.toContain('\u0000');
	});
});
