// Every step that walks the objects of a large plan (an MVR import's records, building the objects,
// adding them to the scene, models, placeholders, colours) runs in slices of well under a frame: it
// awaits the function `sliceClock` gives between items, which yields to the page once the running
// slice has used its time, and waits for a drawn frame at least every 32 ms. So the window keeps drawing
// and the import's progress moves. Without a page (the suites in Node) nothing waits.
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

/** How long a run of slices may go without waiting for the page to draw a frame. */
const FRAME_EVERY_MS = 32;

/**
 * Ends the running task and goes on in a new one: the page handles input and draws when a frame is due,
 * but nothing waits for a frame that is not (waiting for every frame left the work idle half the time).
 */
function taskYield(): Promise<void> {
	if (typeof document === 'undefined' || typeof MessageChannel !== 'function') return Promise.resolve();
	return new Promise((resolve) => {
		const channel = new MessageChannel();
		channel.port1.onmessage = () => {
			channel.port1.close();
			resolve();
		};
		channel.port2.postMessage(null);
	});
}

export function sliceClock(): () => Promise<void> {
	let start = performance.now();
	let framed = start;
	return async () => {
		const now = performance.now();
		if (now - start < SLICE_MS) return;
		if (now - framed >= FRAME_EVERY_MS) {
			await pageYield();
			framed = performance.now();
		} else await taskYield();
		start = performance.now();
	};
}
