// Short-lived notifications raised anywhere in the page and shown by `Toaster`.
import { v4 as uuidv4 } from 'uuid';

export type ToastVariant = 'success' | 'error' | 'info';

export interface ToastAction {
	label: string;
	fn: () => void;
}

export interface Toast {
	id: string;
	variant: ToastVariant;
	message: string;
	action?: ToastAction;
	actions?: ToastAction[];
}

export interface ToastOptions {
	action?: ToastAction;
	actions?: ToastAction[];
}

declare const __QUARVINE_TOAST_LOG__: boolean;

export const MAX_TOASTS = 3;
export const TOAST_LIFETIME_MS = 4000;

class ToastStore {
	#toasts = $state.raw<Toast[]>([]);
	#holds = 0;
	#held: (() => void)[] = [];

	/** Oldest first; replaced by a new list at every change. */
	get toasts(): readonly Toast[] {
		return this.#toasts;
	}

	success(message: string, options?: ToastOptions): void {
		this.#raise('success', message, options);
	}

	error(message: string, options?: ToastOptions): void {
		this.#raise('error', message, options);
	}

	info(message: string, options?: ToastOptions): void {
		this.#raise('info', message, options);
	}

	dismiss(id: string): void {
		if (this.#toasts.some((t) => t.id === id)) this.#toasts = this.#toasts.filter((t) => t.id !== id);
	}

	/**
	 * Keeps the notices raised from now on until the returned release runs (every hold, when several are
	 * taken), then raises them in their order; their lifetime starts then. With `pace`, the release awaits
	 * it before each notice after the first. A large import holds them while its overlay is up: each kind of
	 * notice card, the first time it is painted (software GL compiling its shaders), stops the window's
	 * frames for a few hundred milliseconds, and cards appearing together add up.
	 */
	hold(): (pace?: () => Promise<void>) => Promise<void> {
		this.#holds++;
		let released = false;
		return async (pace) => {
			if (released) return;
			released = true;
			if (--this.#holds > 0) return;
			const held = this.#held;
			this.#held = [];
			for (const [i, raise] of held.entries()) {
				if (i > 0 && pace) await pace();
				raise();
			}
		};
	}

	#raise(variant: ToastVariant, message: string, options?: ToastOptions): void {
		if (this.#holds > 0) {
			this.#held.push(() => this.#raise(variant, message, options));
			return;
		}
		if (typeof __QUARVINE_TOAST_LOG__ !== 'undefined' && __QUARVINE_TOAST_LOG__) {
			const log = ((globalThis as { __quarvineToastLog?: string[] }).__quarvineToastLog ??= []);
			log.push(message);
		}
		const toast: Toast = { id: uuidv4(), variant, message };
		if (options?.action) toast.action = options.action;
		if (options?.actions) toast.actions = options.actions;
		const kept = this.#toasts.length >= MAX_TOASTS ? this.#toasts.slice(-(MAX_TOASTS - 1)) : this.#toasts;
		this.#toasts = [...kept, toast];
		setTimeout(() => this.dismiss(toast.id), TOAST_LIFETIME_MS);
	}
}

/** The page's one notification store. */
export const toastStore = new ToastStore();

/** The buttons a toast shows: the row of `actions` when it has any, else the single `action`. */
export function toastButtons(toast: Toast): ToastAction[] {
	if (toast.actions && toast.actions.length > 0) return toast.actions;
	return toast.action ? [toast.action] : [];
}
