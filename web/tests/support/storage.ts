// Local and session storage for tests that run in Node.
import { vi } from 'vitest';

export class MemoryStorage implements Storage {
	#items = new Map<string, string>();
	get length(): number {
		return this.#items.size;
	}
	clear(): void {
		this.#items.clear();
	}
	getItem(key: string): string | null {
		return this.#items.get(key) ?? null;
	}
	key(index: number): string | null {
		return [...this.#items.keys()][index] ?? null;
	}
	removeItem(key: string): void {
		this.#items.delete(key);
	}
	setItem(key: string, value: string): void {
		this.#items.set(key, String(value));
	}
	keys(): string[] {
		return [...this.#items.keys()];
	}
}

/** Fresh local and session storage on the global object. */
export function installStorage(): { local: MemoryStorage; session: MemoryStorage } {
	const local = new MemoryStorage();
	const session = new MemoryStorage();
	vi.stubGlobal('localStorage', local);
	vi.stubGlobal('sessionStorage', session);
	return { local, session };
}

export function setDataDirectory(local: Storage, directory: string, extra: Record<string, unknown> = {}): void {
	local.setItem('quarvine_settings', JSON.stringify({ ...extra, dataDirectory: directory }));
}
