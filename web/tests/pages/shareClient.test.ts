import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { GDTFShareService, NOT_AUTHENTICATED } from '$lib/pages/share/gdtfShareService';
import { createShareSession, decideShareSession } from '$lib/pages/share/shareSession.svelte';
import { installFakeNative, type FakeNative } from '../support/fakeNative';
import { installStorage, type MemoryStorage } from '../support/storage';

let fake: FakeNative;
let local: MemoryStorage;
let errors: MockInstance<typeof console.error>;

beforeEach(() => {
	({ local } = installStorage());
	fake = installFakeNative();
	errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	vi.restoreAllMocks();
});

const loggedConsole = () => JSON.stringify(errors.mock.calls);

/** The native share commands as the stand-in service answers them: alice / s3cret. */
function shareService() {
	fake
		.on('gdtf_login', (a) =>
			a.user === 'alice' && a.password === 's3cret'
				? { result: true, notice: 'Welcome alice' }
				: { result: false, error: 'No valid user or password provided.' }
		)
		.on('gdtf_get_list', () => ({ result: true, timestamp: 1790000000, list: [{ rid: 1, fixture: 'F' }] }))
		.on('gdtf_logout', () => null);
}

describe('GDTFShareService', () => {
	it('fills every missing key of a revision with its default', () => {
		const s = new GDTFShareService();
		expect(s.normalizeRevision({ rid: 7, fixture: 'Beam', modes: [{ dmxfootprint: 12 }, { name: 'Full' }] })).toEqual({
			rid: 7,
			fixture: 'Beam',
			manufacturer: 'Unknown',
			revision: '0.0',
			uploader: 'User',
			rating: '0',
			version: '0.0',
			filesize: 0,
			modes: [
				{ name: 'Unknown', dmxfootprint: 12 },
				{ name: 'Full', dmxfootprint: 0 }
			]
		});
		const nulls = s.normalizeRevision({ rid: null, uploader: null, modes: null, creator: null } as never);
		expect([nulls.rid, nulls.uploader, nulls.modes, 'creator' in nulls]).toEqual([0, 'User', [], false]);
	});

	it.each([
		[undefined, '0 B'],
		[0, '0 B'],
		[1, '1.00 B'],
		[1023, '1023.00 B'],
		[1024, '1.00 KB'],
		[1536000, '1.46 MB'],
		[1048576, '1.00 MB'],
		[5 * 1024 ** 3, '5.00 GB']
	])('formats %s bytes as %s', (bytes, shown) => {
		expect(new GDTFShareService().formatFileSize(bytes)).toBe(shown);
	});

	it('asks for no list or file before a log-in succeeded', async () => {
		shareService();
		const s = new GDTFShareService();
		expect(await s.getList()).toEqual({ result: false, error: NOT_AUTHENTICATED });
		expect(await s.downloadFile(1, '/x.gdtf')).toEqual({ result: false, error: NOT_AUTHENTICATED });
		expect(await s.login('alice', 'nope')).toEqual({ result: false, error: 'No valid user or password provided.' });
		expect(s.isLoggedIn()).toBe(false);
		expect(fake.calls.map((c) => c.cmd)).toEqual(['gdtf_login']);
		await s.login('alice', 's3cret');
		const list = await s.getList();
		expect(list.list?.[0]).toMatchObject({ rid: 1, fixture: 'F', manufacturer: 'Unknown', modes: [] });
		expect(list.timestamp).toBe(1790000000);
	});

	it.each([
		['gdtf_login', 'a text', 'Login request failed: timeout', 'Login request failed: timeout'],
		['gdtf_login', 'no message', 42, 'Erreur de connexion'],
		['gdtf_get_list', 'no message', { code: 1 }, 'Erreur de récupération'],
		[
			'gdtf_download_file',
			'an error',
			new Error('Failed to write file: No such file'),
			'Failed to write file: No such file'
		],
		['gdtf_download_file', 'no message', null, 'Erreur de téléchargement']
	])('turns a rejected %s with %s into a failure record', async (cmd, _kind, rejection, error) => {
		const s = new GDTFShareService();
		s.isAuthenticated = true;
		fake.on(cmd, () => {
			throw rejection;
		});
		const call =
			{ gdtf_login: () => s.login('a', 'pw'), gdtf_get_list: () => s.getList() }[cmd] ??
			(() => s.downloadFile(1, '/f'));
		expect(await call()).toEqual({ result: false, error });
		expect(s.isLoggedIn()).toBe(true);
	});

	it('stays logged in when the log-out is rejected', async () => {
		const s = new GDTFShareService();
		s.isAuthenticated = true;
		fake.on('gdtf_logout', () => {
			throw 'no runtime';
		});
		await s.logout();
		expect(s.isLoggedIn()).toBe(true);
		expect(errors.mock.calls[0]?.[0]).toBe('Erreur lors de la déconnexion:');
	});

	it('lists manufacturers once each, by character code', () => {
		const list = [
			{ manufacturer: 'beta' },
			{ manufacturer: 'Zeta' },
			{ manufacturer: 'Alpha' },
			{ manufacturer: 'Zeta' }
		];
		expect(new GDTFShareService().getManufacturers(list)).toEqual(['Alpha', 'Zeta', 'beta']);
	});
});

describe('decideShareSession', () => {
	it.each([
		[true, '', '', 'reuse-session'],
		[true, 'alice', 's3cret', 'reuse-session'],
		[false, 'alice', 's3cret', 'auto-login'],
		[false, 'alice', '', 'show-form'],
		[false, '', 's3cret', 'show-form']
	])('alive %s, name %j, password %j: %s', (sessionAlive, savedEmail, savedPassword, decision) => {
		expect(decideShareSession({ sessionAlive, savedEmail, savedPassword })).toBe(decision);
	});
});

describe('the session store', () => {
	function saved(name: string | undefined, password: string | Error) {
		local.setItem('quarvine_settings', JSON.stringify(name === undefined ? {} : { gdtfName: name }));
		fake.on('read_share_password', () => {
			if (password instanceof Error) throw password.message;
			return password;
		});
	}

	it('logs in with the saved account, then reuses the session on a second visit', async () => {
		shareService();
		saved('alice', 's3cret');
		const service = new GDTFShareService();
		const loaded = vi.fn();
		const first = createShareSession(loaded, service);
		expect(first.isInitializing).toBe(true);
		await first.initSession();
		expect([first.isInitializing, first.isLoggedIn, loaded.mock.calls.length]).toEqual([false, true, 1]);
		expect(fake.callsOf('gdtf_login').map((c) => c.args)).toEqual([{ user: 'alice', password: 's3cret' }]);

		const second = createShareSession(loaded, service);
		await second.initSession();
		expect([second.isLoggedIn, loaded.mock.calls.length]).toEqual([true, 2]);
		expect(fake.callsOf('gdtf_login')).toHaveLength(1);
	});

	it.each([
		['a saved name without a password', 'alice', '', 'alice', ''],
		[
			'a keyring that cannot be read',
			'alice',
			new Error('Failed to read the password from the keyring: locked'),
			'alice',
			''
		],
		['nothing saved', undefined, '', '', '']
	])('shows the form for %s, pre-filled with what there is', async (_case, name, password, email, error) => {
		shareService();
		saved(name, password);
		const session = createShareSession(vi.fn(), new GDTFShareService());
		await session.initSession();
		expect([session.isLoggedIn, session.isInitializing, session.email, session.password, session.loginError]).toEqual([
			false,
			false,
			email,
			'',
			error
		]);
		expect(fake.callsOf('gdtf_login')).toHaveLength(0);
	});

	it('a failed automatic log-in shows the form with the service text; the password never reaches the console', async () => {
		shareService();
		saved('alice', 'hunter2-wrong');
		const session = createShareSession(vi.fn(), new GDTFShareService());
		await session.initSession();
		expect([session.isLoggedIn, session.loginError]).toEqual([false, 'No valid user or password provided.']);
		fake.on('gdtf_login', () => {
			throw 'Login request failed: Could not connect';
		});
		await session.handleLogin();
		expect(session.loginError).toBe('Login request failed: Could not connect');
		expect(loggedConsole()).not.toContain('hunter2');
	});

	it('asks for both fields before calling the service, and forgets them at log-out', async () => {
		shareService();
		saved(undefined, '');
		const session = createShareSession(vi.fn(), new GDTFShareService());
		await session.initSession();
		session.email = 'alice';
		await session.handleLogin();
		expect(session.loginError).toBe('Please fill in all fields');
		expect(fake.callsOf('gdtf_login')).toHaveLength(0);
		session.password = 's3cret';
		await session.handleLogin();
		expect(session.isLoggedIn).toBe(true);
		await session.handleLogout();
		expect([session.isLoggedIn, session.email, session.password]).toEqual([false, '', '']);
		expect(local.getItem('quarvine_settings')).toBe('{}');
	});
});
