import { afterEach, describe, expect, it } from 'vitest';
import { Channel, convertFileSrc, dialog, fs, opener, path, setBridgeForTests } from '$lib/bridge';
import { invoke } from '$lib/bridge/core';
import { installFakeNative } from '../support/fakeNative';

afterEach(() => setBridgeForTests(null));

describe('invoke', () => {
	it('rejects plainly when no native side is present', async () => {
		await expect(invoke('read_show_index', { indexPath: '/x' })).rejects.toThrow('Native bridge is not available');
	});

	it('passes name and arguments through and rejects with the command error text', async () => {
		const fake = installFakeNative().on('read_show_index', (a) => {
			if (a.indexPath === '/bad') throw 'Failed to read show index: Is a directory (os error 21)';
			return '{"shows":[]}';
		});
		await expect(invoke<string>('read_show_index', { indexPath: '/ok' })).resolves.toBe('{"shows":[]}');
		await expect(invoke('read_show_index', { indexPath: '/bad' })).rejects.toBe(
			'Failed to read show index: Is a directory (os error 21)'
		);
		await invoke('select_directory').catch(() => {});
		expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
			['read_show_index', { indexPath: '/ok' }],
			['read_show_index', { indexPath: '/bad' }],
			['select_directory', {}]
		]);
	});
});

describe('Channel', () => {
	it('travels as its id text and delivers messages in order to the current handler', async () => {
		const fake = installFakeNative();
		const seen: unknown[] = [];
		fake.on('import_mvr', (a) => {
			fake.emit(a.onProgress as string, { stage: 'preparing', completed: 0, total: 0 });
			fake.emit(a.onProgress as string, { stage: 'parsing', completed: 3, total: 9 });
			return { success: true };
		});
		const channel = new Channel<{ stage: string }>();
		channel.onmessage = (m) => seen.push(m.stage);
		expect(JSON.stringify({ onProgress: channel })).toBe(`{"onProgress":"__CHANNEL__:${channel.id}"}`);
		await invoke('import_mvr', { filePath: '/a.mvr', onProgress: channel });
		expect(seen).toEqual(['preparing', 'parsing']);
		expect(new Channel().id).not.toBe(channel.id);
	});
});

describe('plugin wrappers', () => {
	it('send the command names and argument shapes the native side reads', async () => {
		const fake = installFakeNative();
		for (const cmd of [
			'plugin:dialog|open',
			'plugin:dialog|save',
			'plugin:dialog|confirm',
			'plugin:dialog|ask',
			'plugin:dialog|message',
			'plugin:fs|exists',
			'plugin:fs|mkdir',
			'plugin:fs|remove',
			'plugin:fs|read_dir',
			'plugin:fs|stat',
			'plugin:path|join',
			'plugin:opener|open_url',
			'plugin:opener|open_path'
		])
			fake.on(cmd, () => null);
		const filters = [{ name: 'MVR Files', extensions: ['mvr'] }];
		await dialog.open({ multiple: false, filters });
		await dialog.save({ defaultPath: '/d/show.json' });
		await dialog.confirm('Sure?', { title: 'Delete Show', kind: 'warning' });
		await dialog.ask('Go?', 'Title');
		await dialog.message('Done', { kind: 'info' });
		await fs.exists('a.txt', { baseDir: fs.BaseDirectory.Home });
		await fs.mkdir('/d/exports', { recursive: true });
		await fs.remove('/d/show.json');
		await fs.readDir('/d');
		await fs.stat('/d/a.gdtf');
		await path.join('/d', 'a.gdtf');
		await opener.openUrl('https://example.org');
		await opener.openPath('/d/exports');
		expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
			['plugin:dialog|open', { options: { multiple: false, filters } }],
			['plugin:dialog|save', { options: { defaultPath: '/d/show.json' } }],
			['plugin:dialog|confirm', { message: 'Sure?', title: 'Delete Show', kind: 'warning' }],
			['plugin:dialog|ask', { message: 'Go?', title: 'Title' }],
			['plugin:dialog|message', { message: 'Done', kind: 'info' }],
			['plugin:fs|exists', { path: 'a.txt', options: { baseDir: 21 } }],
			['plugin:fs|mkdir', { path: '/d/exports', options: { recursive: true } }],
			['plugin:fs|remove', { path: '/d/show.json', options: {} }],
			['plugin:fs|read_dir', { path: '/d', options: {} }],
			['plugin:fs|stat', { path: '/d/a.gdtf', options: {} }],
			['plugin:path|join', { paths: ['/d', 'a.gdtf'] }],
			['plugin:opener|open_url', { url: 'https://example.org' }],
			['plugin:opener|open_path', { path: '/d/exports' }]
		]);
	});

	it('confirm answers false unless the native side says true', async () => {
		const fake = installFakeNative().on('plugin:dialog|confirm', (a) => a.message === 'yes');
		expect(await dialog.confirm('yes')).toBe(true);
		expect(await dialog.confirm('no')).toBe(false);
		fake.on('plugin:dialog|confirm', () => 'true');
		expect(await dialog.confirm('yes')).toBe(false);
	});

	it('writes file bytes as the request body with path and options in the headers', async () => {
		const fake = installFakeNative()
			.on('plugin:fs|write_file', () => null)
			.on('plugin:fs|write_text_file', () => null);
		await fs.writeFile('/d/my show#1.json', new Uint8Array([1, 2, 255]));
		await fs.writeTextFile('/d/é.txt', 'é');
		const [bin, text] = fake.calls;
		expect(Array.from(bin!.body!)).toEqual([1, 2, 255]);
		expect(bin!.headers).toEqual({ path: '%2Fd%2Fmy%20show%231.json', options: '{}' });
		expect(Array.from(text!.body!)).toEqual([0xc3, 0xa9]);
		expect(decodeURIComponent(text!.headers!.path!)).toBe('/d/é.txt');
	});

	it('reads text answered either as a string or as bytes', async () => {
		const fake = installFakeNative().on('plugin:fs|read_text_file', () => 'plain');
		expect(await fs.readTextFile('/a')).toBe('plain');
		fake.on('plugin:fs|read_text_file', () => [0x7b, 0xc3, 0xa9, 0x7d]);
		expect(await fs.readTextFile('/a')).toBe('{é}');
	});

	it('converts file paths through the native side with the asset protocol by default', () => {
		installFakeNative();
		expect(convertFileSrc('/home/u/a b.glb')).toBe('asset://localhost/%2Fhome%2Fu%2Fa%20b.glb');
		expect(convertFileSrc('/x', 'other')).toBe('other://localhost/%2Fx');
	});
});
