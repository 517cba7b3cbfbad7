// pdfmake with its standard Roboto faces, and the PDF's bytes made from a document definition: in a
// worker when the page can start one, so that embedding the pictures (their pixels decoded and
// compressed again) never holds the window still, and on the page otherwise.
import { loadVfs } from './printFonts';

type PdfMake = {
	vfs: Record<string, string>;
	fonts: Record<string, Record<string, string>>;
	createPdf(doc: unknown): { getBuffer(cb: (buffer: Uint8Array) => void): void };
};

let pdfMakeLoad: Promise<PdfMake> | null = null;

function loadPdfMake(): Promise<PdfMake> {
	pdfMakeLoad ??= Promise.all([import('pdfmake/build/pdfmake'), loadVfs()]).then(([m, vfs]) => {
		const pdfMake = ((m as { default?: unknown }).default ?? m) as PdfMake;
		pdfMake.vfs = vfs;
		pdfMake.fonts = {
			Roboto: {
				normal: 'Roboto-Regular.ttf',
				bold: 'Roboto-Medium.ttf',
				italics: 'Roboto-Italic.ttf',
				bolditalics: 'Roboto-MediumItalic.ttf'
			}
		};
		return pdfMake;
	});
	return pdfMakeLoad;
}

/** The PDF's bytes, made on the thread that calls this. */
export async function makePdfHere(doc: unknown): Promise<Uint8Array> {
	const pdfMake = await loadPdfMake();
	return new Promise((resolve, reject) => {
		try {
			pdfMake.createPdf(doc).getBuffer((buffer) => resolve(new Uint8Array(buffer)));
		} catch (error) {
			reject(error);
		}
	});
}

/** What the worker answers: first that it runs, then the bytes or why there are none. */
export type PdfWorkerMessage = { ready: true } | { bytes: Uint8Array } | { error: string };

/**
 * The PDF's bytes, made in a worker that lives for this one document. A worker that cannot start
 * leaves the work to the page; a failure once it runs is the answer.
 */
export function makePdf(doc: unknown): Promise<Uint8Array> {
	if (typeof Worker === 'undefined') return makePdfHere(doc);
	let worker: Worker;
	try {
		worker = new Worker(new URL('./pdfWorker.ts', import.meta.url), { type: 'module' });
	} catch {
		return makePdfHere(doc);
	}
	return new Promise<Uint8Array>((resolve, reject) => {
		let running = false;
		worker.onmessage = (event: MessageEvent<PdfWorkerMessage>) => {
			const message = event.data;
			if ('ready' in message) {
				running = true;
				worker.postMessage(doc);
				return;
			}
			worker.terminate();
			if ('bytes' in message) resolve(message.bytes);
			else reject(new Error(message.error));
		};
		worker.onerror = (event) => {
			event.preventDefault();
			worker.terminate();
			if (running) reject(new Error(event.message || 'the PDF could not be made'));
			else makePdfHere(doc).then(resolve, reject);
		};
	});
}
