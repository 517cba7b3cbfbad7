// Whether a key event belongs to a text field rather than to the plan: inputs, text areas, select boxes
// and content-editable elements. Neither the canvas keys nor the page's own keys act on those.

export function isTypingTarget(target: EventTarget | null | undefined): boolean {
	const el = target as { tagName?: unknown; isContentEditable?: unknown; contentEditable?: unknown } | null;
	if (!el || typeof el.tagName !== 'string') return false;
	const tag = el.tagName.toUpperCase();
	if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
	return el.isContentEditable === true || el.contentEditable === 'true';
}
