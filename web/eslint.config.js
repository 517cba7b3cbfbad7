// The web code's lint rules: the recommended sets of ESLint, typescript-eslint and eslint-plugin-svelte.
// The few recommended rules the code does not follow are turned off below, each with why. `npm run lint`
// runs it in the web check.
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

export default ts.config(
	{ ignores: ['build/', '.svelte-kit/', 'node_modules/', 'static/'] },
	js.configs.recommended,
	...ts.configs.recommended,
	...svelte.configs.recommended,
	{ languageOptions: { globals: { ...globals.browser, ...globals.node } } },
	{
		files: ['**/*.svelte', '**/*.svelte.ts'],
		languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig } }
	},
	{
		rules: {
			// A parameter a signature needs, or a field left out of a copy, is named with a leading "_".
			'@typescript-eslint/no-unused-vars': [
				'error',
				{ argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }
			],
			// File and object names are cleaned of control characters on purpose.
			'no-control-regex': 'off',
			// Expected file texts keep their indentation as written.
			'no-regex-spaces': 'off',
			// Maps and sets built inside a derived value are made afresh on each read, never changed in place.
			'svelte/prefer-svelte-reactivity': 'off',
			// The routes are plain paths of one static page (no base path to resolve).
			'svelte/no-navigation-without-resolve': 'off',
			// The scene table keeps its rows and cells by place, so a scroll or another object reuses them.
			'svelte/require-each-key': 'off',
			// A text with a line break or a lone space needs its braces.
			'svelte/no-useless-mustaches': 'off'
		}
	}
);
