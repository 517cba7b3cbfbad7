// Whether a key event belongs to what holds the keyboard rather than to the plan. Neither the canvas keys
// nor the page's own keys act on those.

/** Inputs, text areas, select boxes and content-editable elements. */
export function isTypingTarget(target: EventTarget | null | undefined): boolean {
	const el = target as { tagName?: unknown; isContentEditable?: unknown; contentEditable?: unknown } | null;
	if (!el || typeof el.tagName !== 'string') return false;
	const tag = el.tagName.toUpperCase();
	if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
	return el.isContentEditable === true || el.contentEditable === 'true';
}

// A table cell holds the keyboard once clicked (a scene-table cell is a button that a double-click or Enter
// opens), and a dialog holds it while it is open: letters typed there are never shortcuts of the plan.
const KEY_OWNERS = 'td, th, [role=gridcell], [role=cell], dialog, [role=dialog], [role=alertdialog]';

interface ElementLike {
	closest?: (selector: string) => unknown;
	ownerDocument?: { querySelector?: (selector: string) => unknown } | null;
}

/** A typing target, anything inside a table cell or a dialog, or any target while a modal dialog is open. */
export function isKeyboardHeld(target: EventTarget | null | undefined): boolean {
	if (isTypingTarget(target)) return true;
	const el = target as ElementLike | null;
	if (!el) return false;
	if (typeof el.closest === 'function' && el.closest(KEY_OWNERS)) return true;
	// With the focus on the page itself (a click on a modal's text), the open modal still holds the keys.
	return modalOpen(el.ownerDocument);
}

function modalOpen(doc: ElementLike['ownerDocument']): boolean {
	if (!doc || typeof doc.querySelector !== 'function') return false;
	try {
		return !!doc.querySelector('dialog:modal');
	} catch {
		// A document without the :modal selector: an open dialog element counts.
		return !!doc.querySelector('dialog[open]');
	}
}
