import { describe, expect, it } from 'vitest';
import { linksFromRoutePaths, listStaticRoutes, registerPageFiles, routePathOf } from '$lib/pages/nav/routes';
import { mascotImages, mascotSource, mascotStyle } from '$lib/pages/nav/mascot';

describe('navigation links', () => {
	it('come from the application routes, which the routes folder hands over: Home, About, Gdtf Browser and Shows', async () => {
		registerPageFiles([]);
		expect(listStaticRoutes()).toEqual([]);
		await import('../../src/routes/+layout');
		expect(listStaticRoutes()).toEqual([
			{ name: 'Home', href: '/' },
			{ name: 'About', href: '/about' },
			{ name: 'Gdtf Browser', href: '/gdtf-browser' },
			{ name: 'Shows', href: '/shows' }
		]);
	});

	it('leave out parameter and private routes, drop a final index and keep the route-table order', () => {
		expect(
			linksFromRoutePaths([
				'/shows/[slug]',
				'/_draft',
				'/venues/_old/list',
				'/shows',
				'/plots/index',
				'/',
				'/light-desk-setup',
				'/a/[[lang]]/b'
			])
		).toEqual([
			{ name: 'Home', href: '/' },
			{ name: 'Light Desk Setup', href: '/light-desk-setup' },
			{ name: 'Plots', href: '/plots' },
			{ name: 'Shows', href: '/shows' }
		]);
	});

	it('map page files to route paths', () => {
		expect(routePathOf('/src/routes/+page.ts')).toBe('/');
		expect(routePathOf('/src/routes/shows/[slug]/+page.svelte')).toBe('/shows/[slug]');
		expect(routePathOf('./+page.svelte')).toBe('/');
		expect(routePathOf('./gdtf-browser/+page.svelte')).toBe('/gdtf-browser');
	});
});

describe('Mascot', () => {
	it('has a picture per state and none for an unknown state', () => {
		expect(mascotSource('happy')).toBe('/quarvic/happy.png');
		expect(Object.keys(mascotImages)).toHaveLength(11);
		expect(mascotSource('sleepy')).toBeUndefined();
		expect(mascotSource('toString')).toBeUndefined();
	});

	it('sizes the square at 1.5 rem per unit, with the glow only when asked', () => {
		expect(mascotStyle(4, true)).toContain('width: 6rem; height: 6rem;');
		expect(mascotStyle(4, true)).toContain(
			'drop-shadow(0 0 20px rgba(255, 255, 255, 0.9)) drop-shadow(0 0 40px rgba(255, 255, 255, 0.6))'
		);
		expect(mascotStyle(2, false)).not.toContain('drop-shadow');
		expect(mascotStyle(2, false)).toContain('width: 3rem;');
	});
});
