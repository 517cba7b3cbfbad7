// Node with the page's transform: Svelte modules compile for the client, where effects run, while the
// suite keeps Node's globals (no DOM is needed to follow runes).
import type { Environment } from 'vitest/environments';

export default {
	name: 'client-node',
	viteEnvironment: 'client',
	setup: () => ({ teardown: () => {} })
} satisfies Environment;
