// The cell editors take the focus as soon as they are shown.
export function focusOnMount(node: HTMLElement): void {
	node.focus();
	if (node instanceof HTMLInputElement && node.type === 'text') node.select();
}
