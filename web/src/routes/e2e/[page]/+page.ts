// Pages that exist only in the end-to-end build; elsewhere every name is unknown.
import { error } from '@sveltejs/kit';
import type { Component } from 'svelte';
import testPages from 'virtual:quarvine/test-pages';

export async function load({ params }: { params: { page: string } }) {
	const loader = testPages[`/src/test-pages/${params.page}.svelte`];
	if (!loader) error(404, 'Not Found');
	const module = (await loader()) as { default: Component };
	return { component: module.default };
}
