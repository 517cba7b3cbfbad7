// Every step that walks the objects of a large plan (an MVR import's records, building the objects,
// adding them to the scene, models, placeholders, colours) runs in slices of well under a frame: it
// awaits the function `sliceClock` gives between items, which yields to the page once the running
// slice has used its time, and waits for a drawn frame every 32 ms, or longer where the page's frames
// and turns come slowly (at most 250 ms). So the window keeps drawing and the import's progress moves.
// Without a page (the suites in Node) nothing waits.
const SLICE_MS = 8;
/** The longest slice, however slowly the page's turns come. */
const MOST_SLICE_MS = 50;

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
 * A wait for the page costs what it costs: a frame of a loaded machine or of software painting takes
 * tens of ms, a task turn several. Work runs at least this many times as long as the last wait of its
 * kind, so the waits take a quarter of the time at most rather than half of it or more.
 */
const WORK_PER_WAIT = 3;
/** The longest run of work between two frames the page draws, however slow its frames. */
const MOST_BETWEEN_FRAMES_MS = 250;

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

const READY: Promise<void> = Promise.resolve();

export function sliceClock(): () => Promise<void> {
	let start = performance.now();
	let framed = start;
	let frameWait = 0;
	let sliceMs = SLICE_MS;
	const yieldNow = async () => {
		const asked = performance.now();
		if (asked - framed >= Math.max(FRAME_EVERY_MS, Math.min(WORK_PER_WAIT * frameWait, MOST_BETWEEN_FRAMES_MS))) {
			await pageYield();
			framed = performance.now();
			frameWait = framed - asked;
		} else {
			await taskYield();
			sliceMs = Math.max(SLICE_MS, Math.min(WORK_PER_WAIT * (performance.now() - asked), MOST_SLICE_MS));
		}
		start = performance.now();
	};
	// Called once per item of walks over tens of thousands: inside a slice it hands back one settled
	// promise rather than making one each time.
	return () => (performance.now() - start < sliceMs ? READY : yieldNow());
}
