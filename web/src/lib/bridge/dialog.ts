// The shell's dialog plugin. Each wrapper names the command and the exact
// argument object the native side reads; absent optional keys are left out.
import { invoke } from './core';

export interface DialogFilter {
	name: string;
	extensions: string[];
}

export interface OpenDialogOptions {
	title?: string;
	filters?: DialogFilter[];
	defaultPath?: string;
	multiple?: boolean;
	directory?: boolean;
	recursive?: boolean;
	canCreateDirectories?: boolean;
}

export interface SaveDialogOptions {
	title?: string;
	filters?: DialogFilter[];
	defaultPath?: string;
	canCreateDirectories?: boolean;
}

export type DialogKind = 'info' | 'warning' | 'error';

export interface MessageDialogOptions {
	title?: string;
	kind?: DialogKind;
	okLabel?: string;
}

export interface ConfirmDialogOptions {
	title?: string;
	kind?: DialogKind;
	okLabel?: string;
	cancelLabel?: string;
}

function asOptions<T extends { title?: string }>(options: T | string | undefined): T {
	if (typeof options === 'string') return { title: options } as T;
	return options ?? ({} as T);
}

/**
 * "plugin:dialog|open" {options: OpenDialogOptions}
 * Answers the chosen path, a list of paths when `multiple`, or null when cancelled.
 */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
	return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/**
 * "plugin:dialog|save" {options: SaveDialogOptions}
 * Answers the chosen path, or null when cancelled.
 */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
	return invoke<string | null>('plugin:dialog|save', { options });
}

/**
 * "plugin:dialog|confirm" {message, title?, kind?, okButtonLabel?, cancelButtonLabel?}
 * Answers true when the user accepts.
 */
export async function confirm(message: string, options?: ConfirmDialogOptions | string): Promise<boolean> {
	const o = asOptions(options);
	return (
		(await invoke<boolean>('plugin:dialog|confirm', {
			message,
			title: o.title,
			kind: o.kind,
			okButtonLabel: o.okLabel,
			cancelButtonLabel: o.cancelLabel
		})) === true
	);
}

/**
 * "plugin:dialog|ask" {message, title?, kind?, yesButtonLabel?, noButtonLabel?}
 * Answers true for yes.
 */
export async function ask(message: string, options?: ConfirmDialogOptions | string): Promise<boolean> {
	const o = asOptions(options);
	return (
		(await invoke<boolean>('plugin:dialog|ask', {
			message,
			title: o.title,
			kind: o.kind,
			yesButtonLabel: o.okLabel,
			noButtonLabel: o.cancelLabel
		})) === true
	);
}

/**
 * "plugin:dialog|message" {message, title?, kind?, okButtonLabel?}
 * Resolves when the box is closed.
 */
export async function message(text: string, options?: MessageDialogOptions | string): Promise<void> {
	const o = asOptions(options);
	await invoke<unknown>('plugin:dialog|message', {
		message: text,
		title: o.title,
		kind: o.kind,
		okButtonLabel: o.okLabel
	});
}
