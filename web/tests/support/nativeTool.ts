// The native developer tool `quarvine-invoke` (built with the native tests):
// it runs one command through the real dispatcher and prints the answer.
// QUARVINE_INVOKE points at another build of it.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { InvokeOptions, QuarvineInternals } from '$lib/bridge';

export const NATIVE_TOOL =
	process.env.QUARVINE_INVOKE ??
	join(__dirname, '..', '..', '..', 'build', 'native', 'native', 'tools', 'quarvine-invoke');

/** Why the tool cannot be used here, or null when it can. */
export function nativeToolMissing(): string | null {
	return existsSync(NATIVE_TOOL)
		? null
		: `no quarvine-invoke at ${NATIVE_TOOL} (build the native tests, or set QUARVINE_INVOKE)`;
}

/** The native command names, or why they cannot be listed. */
export function listNativeCommands(): { names: string[] } | { skip: string } {
	const missing = nativeToolMissing();
	if (missing) return { skip: missing };
	const out = spawnSync(NATIVE_TOOL, ['--list'], { encoding: 'utf8' });
	if (out.status !== 0) return { skip: `${NATIVE_TOOL} cannot list its commands (no --list in this build)` };
	return { names: out.stdout.split('\n').filter((line) => line.trim() !== '') };
}

/** Time allowed to a test that runs the tool: each call starts a process, slow on a loaded machine. */
export const NATIVE_TEST_TIMEOUT_MS = 120_000;

/** A settled call: the resolved value or the rejection value. */
export type Settled = { ok: unknown } | { err: unknown };

export interface RunOptions {
	cwd?: string;
	env?: Record<string, string>;
	/**
	 * The folders the commands may name paths in (the tool's --allow), as the window's commands may name
	 * only the data folder and the user's picks. By default the system's temporary folder, where the
	 * tests make their files.
	 */
	allow?: string[];
}

/**
 * Runs one command; `messages` are the channel messages it sent, in order.
 * Asynchronous, so that a peer in this process (a loopback server) can answer.
 */
export function runNative(
	cmd: string,
	args: Record<string, unknown>,
	options: RunOptions = {}
): Promise<{ answer: Settled; messages: unknown[] }> {
	return new Promise((resolve, reject) => {
		const allowed = (options.allow ?? [tmpdir()]).flatMap((folder) => ['--allow', folder]);
		const child = spawn(NATIVE_TOOL, [...allowed, cmd, JSON.stringify(args)], {
			cwd: options.cwd,
			env: { ...process.env, ...options.env }
		});
		let stdout = '';
		let stderr = '';
		child.stdout.setEncoding('utf8').on('data', (d: string) => (stdout += d));
		child.stderr.setEncoding('utf8').on('data', (d: string) => (stderr += d));
		child.on('error', reject);
		child.on('close', () => {
			const line = stdout.trim();
			// The shell answers a name the dispatcher does not know with this text.
			if (line === 'not found') return resolve({ answer: { err: `Command ${cmd} not found` }, messages: [] });
			try {
				const answer = JSON.parse(line) as Settled;
				// Channel messages are the JSON lines; anything else the tool writes there is a diagnostic.
				const messages = stderr.split('\n').flatMap((l) => {
					try {
						return l.trim() === '' ? [] : [JSON.parse(l) as unknown];
					} catch {
						return [];
					}
				});
				resolve({ answer, messages });
			} catch {
				reject(new Error(`quarvine-invoke ${cmd}: unreadable output ${JSON.stringify(stdout)} ${stderr}`));
			}
		});
	});
}

/**
 * The bridge, answered by the real native dispatcher: each call runs the tool
 * once. Channel messages reach the channel named in the arguments once the
 * command has answered (the tool prints them as it goes).
 */
export class ToolNative implements QuarvineInternals {
	readonly #callbacks = new Map<number, (message: unknown) => void>();
	#nextId = 1;

	constructor(readonly options: RunOptions = {}) {}

	async invoke(cmd: string, args: Record<string, unknown> | Uint8Array, _options?: InvokeOptions): Promise<unknown> {
		if (args instanceof Uint8Array) throw new Error('quarvine-invoke takes no byte bodies');
		// Through JSON as over the real bridge: channels become their text, undefined keys go.
		const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
		const { answer, messages } = await runNative(cmd, wire, this.options);
		const channels = Object.values(wire)
			.filter((v): v is string => typeof v === 'string' && v.startsWith('__CHANNEL__:'))
			.map((v) => this.#callbacks.get(Number(v.slice('__CHANNEL__:'.length))));
		for (const message of messages) for (const deliver of channels) deliver?.(message);
		if ('err' in answer) throw answer.err;
		return answer.ok;
	}

	transformCallback(callback: (message: unknown) => void): number {
		const id = this.#nextId++;
		this.#callbacks.set(id, callback);
		return id;
	}

	convertFileSrc(path: string, protocol: string): string {
		return `${protocol}://localhost/${encodeURIComponent(path)}`;
	}
}
