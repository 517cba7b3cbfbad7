// The property card of each plan kind, registered once for the page's life before any properties dialog
// can open.
import type { Component } from 'svelte';
import { MVRObject } from '$lib/model/objects';
import LayerCard from '$lib/panels/properties/LayerCard.svelte';
import FixtureCard from './FixtureCard.svelte';
import FocusPointCard from './FocusPointCard.svelte';
import GroupCard from './GroupCard.svelte';
import ProjectorCard from './ProjectorCard.svelte';
import SceneObjectCard from './SceneObjectCard.svelte';
import SupportCard from './SupportCard.svelte';
import TrussCard from './TrussCard.svelte';
import VideoScreenCard from './VideoScreenCard.svelte';

let registered = false;

export function registerPropertyCards(): void {
	if (registered) return;
	registered = true;
	const cards: [string, Component<never>][] = [
		['MVRFixture', FixtureCard as Component<never>],
		['MVRTruss', TrussCard as Component<never>],
		['MVRSupport', SupportCard as Component<never>],
		['MVRVideoScreen', VideoScreenCard as Component<never>],
		['MVRProjector', ProjectorCard as Component<never>],
		['MVRGroupObject', GroupCard as Component<never>],
		['MVRFocusPoint', FocusPointCard as Component<never>],
		['MVRSceneObject', SceneObjectCard as Component<never>],
		['MVRLayer', LayerCard as Component<never>]
	];
	for (const [type, card] of cards) MVRObject.cardComponents.set(type, card);
}
