// When a GlitchText plays: once 80 ms after it appears, or each time the
// pointer enters it; the animation class stays for its time plus 20 ms, and
// a request while it plays is ignored.

export type GlitchVariant = 'short' | 'brand';

export const GLITCH_MS: Record<GlitchVariant, number> = { short: 250, brand: 400 };
export const GLITCH_MOUNT_DELAY_MS = 80;

export class GlitchPlayer {
	playing = $state(false);
	#variant: GlitchVariant;
	#reducedMotion: () => boolean;
	#timers = new Set<ReturnType<typeof setTimeout>>();

	constructor(variant: GlitchVariant, reducedMotion: () => boolean = prefersReducedMotion) {
		this.#variant = variant;
		this.#reducedMotion = reducedMotion;
	}

	play(): void {
		if (this.playing || this.#reducedMotion()) return;
		this.playing = true;
		this.#later(() => (this.playing = false), GLITCH_MS[this.#variant] + 20);
	}

	/** The "mount" trigger: plays once, shortly after the component appears. */
	mounted(): void {
		this.#later(() => this.play(), GLITCH_MOUNT_DELAY_MS);
	}

	/** The component went away: nothing that is pending plays. */
	dispose(): void {
		for (const t of this.#timers) clearTimeout(t);
		this.#timers.clear();
	}

	#later(fn: () => void, ms: number): void {
		const t = setTimeout(() => {
			this.#timers.delete(t);
			fn();
		}, ms);
		this.#timers.add(t);
	}
}

function prefersReducedMotion(): boolean {
	return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}
