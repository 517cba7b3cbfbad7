// What every in-place field of the editor does alike: it takes the focus when shown (its text selected,
// ready to be typed over), Enter commits, Escape cancels and goes no further (a drawer or dialog around
// it stays open), and a cell editor that loses the focus commits, once.

/** A Svelte action: the field takes the focus as soon as it is shown. */
export function focusOnMount(node: HTMLElement): void {
	node.focus();
	if (node instanceof HTMLInputElement && node.type === 'text') node.select();
}

/** The keydown handler of a field whose Enter commits and whose Escape cancels. */
export function enterOrEscape(onEnter: () => void, onEscape: () => void): (event: KeyboardEvent) => void {
	return (event) => {
		if (event.key === 'Enter') {
			event.preventDefault();
			onEnter();
		} else if (event.key === 'Escape') {
			event.preventDefault();
			event.stopPropagation();
			onEscape();
		}
	};
}

/**
 * The handlers of a cell editor: Enter and leaving the field commit, Escape cancels; whichever comes
 * first finishes the edit, and what follows (the blur of a field taken down) does nothing.
 */
export function inPlaceEdit(finish: (commit: boolean) => void): {
	onkeydown: (event: KeyboardEvent) => void;
	onblur: () => void;
} {
	let done = false;
	const once = (commit: boolean) => {
		if (done) return;
		done = true;
		finish(commit);
	};
	return {
		onkeydown: enterOrEscape(
			() => once(true),
			() => once(false)
		),
		onblur: () => once(true)
	};
}
