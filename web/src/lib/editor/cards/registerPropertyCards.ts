// The property card of each plan kind, registered once for the page's life before any properties dialog
// can open.
import type { Component } from 'svelte';
import { MVRObject } from '$lib/model/objects';
import LayerCard from '$lib/panels/properties/LayerCard.svelte';

let registered = false;

const CARDS: [string, Component<never>][] = [['MVRLayer', LayerCard as Component<never>]];

export function registerPropertyCards(): void {
	if (registered) return;
	registered = true;
	for (const [type, card] of CARDS) MVRObject.cardComponents.set(type, card);
}
