// A stand-in for the native shell, for tests that run without a window.
// Arguments travel through JSON as they do over the real bridge (so channels
// become their "__CHANNEL__:<id>" text and undefined keys disappear), and a
// handler that throws rejects the call with the thrown value, as a command's
// error text rejects the page's promise.
import { setBridgeForTests, type InvokeOptions, type QuarvineInternals } from '$lib/bridge';

export type Args = Record<string, unknown>;
export type Handler = (args: Args, call: FakeCall) => unknown;

export interface FakeCall {
	cmd: string;
	args: Args;
	body?: Uint8Array;
	headers?: Record<string, string>;
}

export class FakeNative implements QuarvineInternals {
	readonly calls: FakeCall[] = [];
	readonly handlers = new Map<string, Handler>();
	readonly callbacks = new Map<number, (message: unknown) => void>();
	#nextId = 1;

	on(cmd: string, handler: Handler): this {
		this.handlers.set(cmd, handler);
		return this;
	}

	async invoke(cmd: string, args: Args | Uint8Array, options?: InvokeOptions): Promise<unknown> {
		const call: FakeCall =
			args instanceof Uint8Array
				? { cmd, args: {}, body: args, headers: options?.headers }
				: { cmd, args: JSON.parse(JSON.stringify(args ?? {})) as Args, headers: options?.headers };
		this.calls.push(call);
		const handler = this.handlers.get(cmd);
		if (!handler) throw `Command ${cmd} not found`;
		const answer = await handler(call.args, call);
		return answer === undefined ? null : JSON.parse(JSON.stringify(answer));
	}

	transformCallback(callback: (message: unknown) => void): number {
		const id = this.#nextId++;
		this.callbacks.set(id, callback);
		return id;
	}

	convertFileSrc(path: string, protocol: string): string {
		return `${protocol}://localhost/${encodeURIComponent(path)}`;
	}

	/** Sends a message down a channel, as a running command does. */
	emit(channel: string | number, message: unknown): void {
		const id = typeof channel === 'number' ? channel : Number(channel.replace('__CHANNEL__:', ''));
		const callback = this.callbacks.get(id);
		if (!callback) throw new Error(`no channel ${channel}`);
		callback(JSON.parse(JSON.stringify(message)));
	}

	callsOf(cmd: string): FakeCall[] {
		return this.calls.filter((c) => c.cmd === cmd);
	}
}

/** Installs a fresh fake as the bridge and returns it. */
export function installFakeNative(): FakeNative {
	const fake = new FakeNative();
	setBridgeForTests(fake);
	return fake;
}
