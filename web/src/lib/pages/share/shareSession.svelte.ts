// The share browser's session store: the log-in form's values, the session
// flags, and the decision made when the page opens (reuse the live session,
// log in with the saved account, or show the form).
import { keyring } from '$lib/bridge';
import { errorText } from '$lib/common/errors';
import { readSettings } from '$lib/common/settings';
import { gdtfShareService, type GDTFShareService } from './gdtfShareService';

export type SessionDecision = 'reuse-session' | 'auto-login' | 'show-form';

export function decideShareSession(input: {
	sessionAlive: boolean;
	savedEmail: string;
	savedPassword: string;
}): SessionDecision {
	if (input.sessionAlive) return 'reuse-session';
	if (input.savedEmail && input.savedPassword) return 'auto-login';
	return 'show-form';
}

export class ShareSession {
	email = $state('');
	password = $state('');
	#isLoggedIn = $state(false);
	#isLoggingIn = $state(false);
	#isInitializing = $state(true);
	#loginError = $state('');
	#onLoggedIn: () => unknown;
	#service: GDTFShareService;

	constructor(onLoggedIn: () => unknown, service: GDTFShareService = gdtfShareService) {
		this.#onLoggedIn = onLoggedIn;
		this.#service = service;
	}

	get isLoggedIn(): boolean {
		return this.#isLoggedIn;
	}
	get isLoggingIn(): boolean {
		return this.#isLoggingIn;
	}
	get isInitializing(): boolean {
		return this.#isInitializing;
	}
	get loginError(): string {
		return this.#loginError;
	}

	/**
	 * The saved user name from the settings record and the saved password from
	 * the credential store. A store that cannot be read counts as no saved
	 * password; only its error text reaches the console, never a password.
	 */
	async loadSavedCredentials(): Promise<void> {
		const name = readSettings()?.gdtfName;
		if (typeof name === 'string' && name) this.email = name;
		try {
			const saved = await keyring.readSharePassword();
			if (typeof saved === 'string' && saved) this.password = saved;
		} catch (error) {
			console.error('Could not read the saved GDTF Share password:', errorText(error, 'unknown error'));
		}
	}

	async initSession(): Promise<void> {
		try {
			await this.loadSavedCredentials();
			const decision = decideShareSession({
				sessionAlive: this.#service.isLoggedIn(),
				savedEmail: this.email,
				savedPassword: this.password
			});
			if (decision === 'reuse-session') {
				this.#isLoggedIn = true;
				void this.#onLoggedIn();
			} else if (decision === 'auto-login') {
				await this.handleLogin();
			}
		} finally {
			this.#isInitializing = false;
		}
	}

	async handleLogin(): Promise<void> {
		if (!this.email || !this.password) {
			this.#loginError = 'Please fill in all fields';
			return;
		}
		this.#isLoggingIn = true;
		this.#loginError = '';
		const reply = await this.#service.login(this.email, this.password);
		this.#isLoggingIn = false;
		if (reply.result) {
			this.#isLoggedIn = true;
			void this.#onLoggedIn();
		} else {
			this.#loginError = reply.error || 'Connection failed';
		}
	}

	async handleLogout(): Promise<void> {
		await this.#service.logout();
		this.#isLoggedIn = false;
		this.email = '';
		this.password = '';
	}
}

export function createShareSession(onLoggedIn: () => unknown, service?: GDTFShareService): ShareSession {
	return new ShareSession(onLoggedIn, service);
}
