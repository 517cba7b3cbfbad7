// What the GDTF geometry loader and the imported-model loader share: one registry of failed model
// loads (three attempts per key, one report per distinct reason) and one load generation that every
// show restore advances, so completions for a scene that was replaced are dropped.

export const MAX_LOAD_ATTEMPTS = 3;

interface FailureEntry {
	reason: string;
	attempts: number;
	reportedReason?: string;
}

export class ModelLoadFailureRegistry {
	readonly failures = new Map<string, FailureEntry>();

	shouldAttempt(key: string): boolean {
		const entry = this.failures.get(key);
		return !entry || entry.attempts < MAX_LOAD_ATTEMPTS;
	}

	/** True when this reason is new for the key, so the user should hear of it. */
	recordFailure(key: string, reason: string): boolean {
		const entry = this.failures.get(key) ?? { reason, attempts: 0 };
		entry.reason = reason;
		entry.attempts += 1;
		const changed = reason !== entry.reportedReason;
		entry.reportedReason = reason;
		this.failures.set(key, entry);
		return changed;
	}

	recordSuccess(key: string): void {
		this.failures.delete(key);
	}

	hasGivenUp(key: string): boolean {
		return (this.failures.get(key)?.attempts ?? 0) >= MAX_LOAD_ATTEMPTS;
	}

	getReason(key: string): string | undefined {
		return this.failures.get(key)?.reason;
	}

	clear(): void {
		this.failures.clear();
	}
}

export const modelLoadFailures = new ModelLoadFailureRegistry();

export function clearModelLoadFailures(): void {
	modelLoadFailures.clear();
}

let loadGeneration = 0;

export function nextLoadGeneration(): number {
	loadGeneration += 1;
	return loadGeneration;
}

export function currentLoadGeneration(): number {
	return loadGeneration;
}

/** A first-in first-out limit on loads running at once. */
export class LoadSlots {
	active = 0;
	readonly #waiters: (() => void)[] = [];

	constructor(readonly limit: number) {}

	get waiting(): number {
		return this.#waiters.length;
	}

	acquire(): Promise<void> {
		if (this.active < this.limit) {
			this.active += 1;
			return Promise.resolve();
		}
		return new Promise((resolve) =>
			this.#waiters.push(() => {
				this.active += 1;
				resolve();
			})
		);
	}

	release(): void {
		this.active = Math.max(0, this.active - 1);
		this.#waiters.shift()?.();
	}
}

/** The text of a failure, as the registry keeps it. */
export function reasonOf(error: unknown): string {
	if (error instanceof Error) return error.message || String(error);
	return String(error);
}
