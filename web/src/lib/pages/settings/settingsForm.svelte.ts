// The settings form's state: the preferences record as stored, the share
// password from the credential store, the account test and saving.
import { keyring, share } from '$lib/bridge';
import { grantDataFolder } from '$lib/common/dataPaths';
import { errorText } from '$lib/common/errors';
import { loadSettingsRecord, writeSettingsRecord, type AppSettings } from '$lib/common/settings';
import { toastStore } from '$lib/common/toast.svelte';

export class SettingsFormState {
	/** The record as loaded, with the form's edits; saved whole (unknown keys kept). */
	record = $state<AppSettings>({});
	gdtfPassword = $state('');
	testing = $state(false);
	testResult = $state('');
	testFailed = $state(false);
	/**
	 * The password as read from the store: null until read, or when the store
	 * could not be read. Saving writes the store only when the field differs,
	 * so a store that failed to answer at load is not emptied by a save.
	 */
	#loadedPassword: string | null = null;
	#passwordEdited = false;

	constructor() {
		this.record = loadSettingsRecord();
	}

	get dataDirectory(): string {
		return typeof this.record.dataDirectory === 'string' ? this.record.dataDirectory : '';
	}
	set dataDirectory(value: string) {
		this.record.dataDirectory = value;
	}
	get connectGdtf(): boolean {
		return this.record.connectGdtf === true;
	}
	set connectGdtf(value: boolean) {
		this.record.connectGdtf = value;
	}
	get gdtfName(): string {
		return typeof this.record.gdtfName === 'string' ? this.record.gdtfName : '';
	}
	set gdtfName(value: string) {
		this.record.gdtfName = value;
	}
	get password(): string {
		return this.gdtfPassword;
	}
	set password(value: string) {
		this.#passwordEdited = true;
		this.gdtfPassword = value;
	}

	get canTest(): boolean {
		return !this.testing && this.gdtfName !== '' && this.gdtfPassword !== '';
	}

	/** Reads the saved password; a failure leaves the field empty and only its reason reaches the console. */
	async loadPassword(): Promise<void> {
		try {
			const saved = await keyring.readSharePassword();
			this.#loadedPassword = typeof saved === 'string' ? saved : '';
			// What the user typed meanwhile wins.
			if (!this.#passwordEdited) this.gdtfPassword = this.#loadedPassword;
		} catch (error) {
			console.error('Error loading the GDTF Share password from the keyring:', errorText(error, 'unknown error'));
		}
	}

	async testGdtfConnection(): Promise<void> {
		this.testResult = '';
		this.testFailed = false;
		this.testing = true;
		try {
			const answer = await share.testGdtfConnection(this.gdtfName, this.gdtfPassword);
			if (answer?.result === true) {
				this.testResult = `✓ Connection successful!: ${answer.notice ?? ''}`;
			} else {
				this.testFailed = true;
				this.testResult = answer?.error || 'Connection failed. Please check your credentials.';
			}
		} catch (error) {
			this.testFailed = true;
			const message =
				error instanceof Error ? error.message : typeof error === 'string' ? error : 'Unknown error occurred';
			this.testResult = `Error: ${message}`;
			console.error('GDTF connection test error:', errorText(error, 'Unknown error occurred'));
		} finally {
			this.testing = false;
		}
	}

	/**
	 * Writes the record (never the password) and the password to the
	 * credential store. Each failure is told: the record's, and the store's
	 * (there is no other place the password may go, so it is then not kept).
	 */
	async save(): Promise<void> {
		const record = $state.snapshot(this.record) as AppSettings;
		try {
			writeSettingsRecord(record);
		} catch (error) {
			toastStore.error(`Could not save configuration: ${errorText(error, 'unknown error')}`);
			return;
		}
		const password = this.gdtfPassword;
		if (password !== (this.#loadedPassword ?? '')) {
			try {
				await keyring.writeSharePassword(password);
				this.#loadedPassword = password;
			} catch (error) {
				toastStore.error(
					`Configuration saved, but the GDTF Share password was not kept: ${errorText(error, 'unknown error')}`
				);
				return;
			}
		}
		// A new data folder outside the home folder is usable from now on, not only after a restart.
		if (typeof record.dataDirectory === 'string' && record.dataDirectory) await grantDataFolder(record.dataDirectory);
		toastStore.success('Configuration saved');
	}
}
