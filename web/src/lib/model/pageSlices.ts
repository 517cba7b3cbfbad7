// Every step that walks the objects of a large plan (an MVR import's records, building the objects,
// adding them to the scene, models, placeholders, colours) runs in slices of well under a frame: it
// awaits the function `sliceClock` gives between items, which yields to the page once the running
// slice has used its time. So the window keeps drawing and the import's progress moves. Without a page
// (the suites in Node) nothing waits.
const SLICE_MS = 8;

export function pageYield(): Promise<void> {
	if (typeof document === 'undefined' || typeof requestAnimationFrame !== 'function') return Promise.resolve();
	return new Promise((resolve) => {
		let done = false;
		const go = () => {
			if (done) return;
			done = true;
			resolve();
		};
		// After the next frame; a hidden window draws none, so a short timer stands in.
		requestAnimationFrame(() => setTimeout(go, 0));
		setTimeout(go, 50);
	});
}

export function sliceClock(): () => Promise<void> {
	let start = performance.now();
	return async () => {
		if (performance.now() - start < SLICE_MS) return;
		await pageYield();
		start = performance.now();
	};
}
