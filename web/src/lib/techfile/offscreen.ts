// The one element off screen that the technical file's hidden work goes into: blocks laid out to be
// photographed, the photographer's copy of the page, the text measure. The page's styles hold rules that
// depend on an element's place among its siblings (first, last, odd), which the browser answers for every
// element: an element put into the body or taken out of it has the body's whole content styled afresh,
// hundreds of milliseconds for the editor's page. Into this element instead, only what lies in it is.
const HOST_ATTRIBUTE = 'data-offscreen-host';

/** The page's off-screen element, put at the end of the body at its first use and kept there. */
export function offscreenHost(): HTMLElement {
	const found = document.body.querySelector<HTMLElement>(`:scope > [${HOST_ATTRIBUTE}]`);
	if (found) return found;
	const host = document.createElement('div');
	host.setAttribute(HOST_ATTRIBUTE, '');
	// No inherited property is set here (visibility, fonts, colours): what goes in is styled as on the page.
	// Its own box is empty and far off screen; fixed content is placed against the window as before.
	Object.assign(host.style, { position: 'fixed', left: '-100000px', top: '0', width: '0', height: '0' });
	document.body.append(host);
	return host;
}
