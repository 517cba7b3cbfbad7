// The end-to-end build's test pages by file path (empty in every other build).
declare module 'virtual:quarvine/test-pages' {
	const pages: Record<string, () => Promise<unknown>>;
	export default pages;
}
