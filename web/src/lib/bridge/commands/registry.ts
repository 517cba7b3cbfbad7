// Every wrapper of this folder is made by `nativeCommand`, so the page's set
// of native command names is known in one place: the contract test compares
// it with the native command table.
import { invoke } from '../core';

/** An argument object as the native side reads it: camelCase keys; undefined keys are left out on the wire. */
export type CommandArgs = Record<string, unknown>;

const names: string[] = [];

/**
 * The caller of one native command. Its promise resolves with the command's
 * value and rejects with its error value (a text for every native command).
 */
export function nativeCommand<Args extends CommandArgs, Result>(name: string): (args: Args) => Promise<Result> {
	names.push(name);
	return (args) => invoke<Result>(name, args);
}

/** The command names the wrappers call, once per wrapper (a name twice means two wrappers). */
export function wrappedCommandNames(): readonly string[] {
	return names;
}
