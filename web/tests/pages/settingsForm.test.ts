import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { setBridgeForTests } from '$lib/bridge';
import { toastStore } from '$lib/common/toast.svelte';
import { SettingsFormState } from '$lib/pages/settings/settingsForm.svelte';
import { installFakeNative, type FakeNative } from '../support/fakeNative';
import { installStorage, type MemoryStorage } from '../support/storage';

let fake: FakeNative;
let local: MemoryStorage;
let errors: MockInstance<typeof console.error>;
/** What the stand-in credential store holds; an Error makes it unreachable. */
let keyring: string | Error;

beforeEach(() => {
	({ local } = installStorage());
	fake = installFakeNative();
	keyring = '';
	fake
		.on('read_share_password', () => {
			if (keyring instanceof Error) throw keyring.message;
			return keyring;
		})
		.on('write_share_password', (a) => {
			if (keyring instanceof Error) throw keyring.message;
			keyring = a.password as string;
			return null;
		})
		.on('allow_data_folder', (a) => `${a.rootPath}/QUARVINE_data`);
	errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	setBridgeForTests(null);
	for (const t of [...toastStore.toasts]) toastStore.dismiss(t.id);
	vi.restoreAllMocks();
});

const stored = () => JSON.parse(local.getItem('quarvine_settings') ?? 'null');
const messages = () => toastStore.toasts.map((t) => [t.variant, t.message]);

async function loadedForm(): Promise<SettingsFormState> {
	const form = new SettingsFormState();
	await form.loadPassword();
	return form;
}

describe('loading', () => {
	it('a record with only the data folder: the folder shows, the account is empty and cannot be tested', async () => {
		local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: '/media/ssd' }));
		const form = await loadedForm();
		expect([form.dataDirectory, form.connectGdtf, form.gdtfName, form.password, form.canTest]).toEqual([
			'/media/ssd',
			false,
			'',
			'',
			false
		]);
		expect(form.record).toEqual({ dataDirectory: '/media/ssd' });
	});

	it('takes the password from the credential store; a name or a password alone cannot be tested', async () => {
		keyring = 's3cret';
		local.setItem('quarvine_settings', JSON.stringify({ gdtfName: '' }));
		const form = await loadedForm();
		expect([form.password, form.canTest]).toEqual(['s3cret', false]);
		form.gdtfName = 'alice';
		expect(form.canTest).toBe(true);
		form.password = '';
		expect(form.canTest).toBe(false);
	});

	it('an unreadable record gives the defaults and is logged; saving keeps the old text aside', async () => {
		local.setItem('quarvine_settings', '{"gdtfName": ');
		const form = await loadedForm();
		expect(form.record).toEqual({ userName: '', userEmail: '', dataDirectory: '', connectGdtf: false, gdtfName: '' });
		expect(errors.mock.calls[0]?.[0]).toBe('Error loading settings from localStorage:');
		form.gdtfName = 'bob';
		await form.save();
		expect(stored().gdtfName).toBe('bob');
		const aside = local.keys().filter((k) => k.startsWith('quarvine_settings_unreadable_'));
		expect(aside.map((k) => local.getItem(k))).toEqual(['{"gdtfName": ']);
	});
});

describe('testing the account', () => {
	it.each([
		[
			'a success with a notice',
			() => ({ result: true, notice: 'Welcome alice' }),
			false,
			'✓ Connection successful!: Welcome alice'
		],
		['a success without a notice', () => ({ result: true }), false, '✓ Connection successful!: '],
		[
			'a refusal with its text',
			() => ({ result: false, error: 'No valid user or password provided.' }),
			true,
			'No valid user or password provided.'
		],
		['a refusal without a text', () => ({ result: false }), true, 'Connection failed. Please check your credentials.'],
		[
			'a rejection',
			() => {
				throw 'Request failed: Could not connect';
			},
			true,
			'Error: Request failed: Could not connect'
		],
		[
			'a rejection that is no text',
			() => {
				throw { code: 7 };
			},
			true,
			'Error: Unknown error occurred'
		]
	])('%s', async (_case, answer, failed, result) => {
		fake.on('test_gdtf_connection', answer);
		const form = await loadedForm();
		form.gdtfName = 'alice';
		form.password = 'typed-not-saved';
		await form.testGdtfConnection();
		expect([form.testFailed, form.testResult, form.testing]).toEqual([failed, result, false]);
		expect(fake.callsOf('test_gdtf_connection')[0]?.args).toEqual({ email: 'alice', password: 'typed-not-saved' });
		expect(JSON.stringify(errors.mock.calls)).not.toContain('typed-not-saved');
		expect([local.getItem('quarvine_settings'), keyring]).toEqual([null, '']);
	});
});

describe('saving', () => {
	it('writes the record without the password and the password to the credential store, each time', async () => {
		local.setItem('quarvine_settings', JSON.stringify({ dataDirectory: '/d', userName: 'Ana', extra: [1] }));
		const form = await loadedForm();
		form.connectGdtf = true;
		form.gdtfName = 'alice';
		form.password = 's3cret';
		await form.save();
		await form.save();
		expect(stored()).toEqual({
			dataDirectory: '/d',
			userName: 'Ana',
			extra: [1],
			connectGdtf: true,
			gdtfName: 'alice'
		});
		expect(keyring).toBe('s3cret');
		expect(fake.callsOf('write_share_password')).toHaveLength(1); // unchanged the second time
		expect(messages()).toEqual([
			['success', 'Configuration saved'],
			['success', 'Configuration saved']
		]);
		expect(fake.callsOf('allow_data_folder').map((c) => c.args)).toEqual([{ rootPath: '/d' }, { rootPath: '/d' }]);
	});

	it('without a credential store keeps the record, says the password was not kept, and stores it nowhere', async () => {
		keyring = new Error('Failed to store the password in the keyring: Could not connect: No such file or directory');
		const form = await loadedForm();
		form.gdtfName = 'bob';
		form.password = 'hunter2';
		await form.save();
		expect(stored()).toEqual({ userName: '', userEmail: '', dataDirectory: '', connectGdtf: false, gdtfName: 'bob' });
		expect(messages()).toEqual([
			[
				'error',
				'Configuration saved, but the GDTF Share password was not kept: Failed to store the password in the keyring: Could not connect: No such file or directory'
			]
		]);
		expect(JSON.stringify([...local.keys().map((k) => local.getItem(k)), errors.mock.calls])).not.toContain('hunter2');
	});

	it('a store that could not be read at loading is not emptied by a save that left the field alone', async () => {
		keyring = new Error('Failed to read the password from the keyring: the collection is locked');
		const form = await loadedForm();
		keyring = 'kept';
		form.gdtfName = 'alice';
		await form.save();
		expect(keyring).toBe('kept');
		expect(fake.callsOf('write_share_password')).toEqual([]);
		expect(messages()).toEqual([['success', 'Configuration saved']]);
	});

	it('an emptied password removes the saved one', async () => {
		keyring = 'old';
		const form = await loadedForm();
		form.password = '';
		await form.save();
		expect(fake.callsOf('write_share_password').map((c) => c.args)).toEqual([{ password: '' }]);
	});

	it('storage that cannot be written is reported, not taken for a success', async () => {
		const form = await loadedForm();
		vi.spyOn(local, 'setItem').mockImplementation(() => {
			throw new Error('QuotaExceededError');
		});
		await form.save();
		expect(messages()).toEqual([['error', 'Could not save configuration: QuotaExceededError']]);
	});
});
