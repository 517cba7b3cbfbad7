// The shows list and the home page warm the editor's drawing once per application run, when left alone
// a moment (the session outlives their page loads). The engine is loaded only then: these pages do not
// carry it otherwise.
const WARMED_KEY = 'quarvine.editorDrawingWarmed';
/** How long a page stands before the warm-up starts, so its own first frames come first. */
const IDLE_MS = 200;

function warmed(): boolean {
	try {
		return sessionStorage.getItem(WARMED_KEY) === '1';
	} catch {
		return true;
	}
}

/** Starts the warm-up unless this run has had it; a page left before it ends leaves it to the next. */
export function warmUpEditorWhenIdle(): () => void {
	if (warmed()) return () => {};
	const timer = setTimeout(async () => {
		try {
			const { warmUpEditorDrawing } = await import('$lib/document/editorWarmUp');
			if (await warmUpEditorDrawing()) sessionStorage.setItem(WARMED_KEY, '1');
		} catch (error) {
			console.warn('[editorWarmUp] not started:', error);
		}
	}, IDLE_MS);
	return () => clearTimeout(timer);
}
