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

/** A PDF maker started ahead of its document: `make` hands it the document, `stop` ends it unused. */
export interface PdfMaker {
	make(doc: unknown): Promise<Uint8Array>;
	stop(): void;
}

const onThePage: PdfMaker = { make: makePdfHere, stop: () => {} };

/**
 * A worker that lives for one document, started before the document is made: it loads and compiles its
 * script (pdfmake and its fonts, megabytes) while the blocks are pictured, so handing it the document
 * costs no wait. A worker that cannot start leaves the work to the page; a failure once it runs is the
 * answer.
 */
export function startPdfMaker(): PdfMaker {
	if (typeof Worker === 'undefined') return onThePage;
	let worker: Worker;
	try {
		worker = new Worker(new URL('./pdfWorker.ts', import.meta.url), { type: 'module' });
	} catch {
		return onThePage;
	}
	// What the worker said before the document came: it runs, or it could not start.
	let started: 'waiting' | 'running' | 'failed' = 'waiting';
	let answer: { resolve(bytes: Uint8Array): void; reject(error: Error): void; doc: unknown } | null = null;
	worker.onmessage = (event: MessageEvent<PdfWorkerMessage>) => {
		const message = event.data;
		if ('ready' in message) {
			started = 'running';
			if (answer) worker.postMessage(answer.doc);
			return;
		}
		worker.terminate();
		if (!answer) return;
		if ('bytes' in message) answer.resolve(message.bytes);
		else answer.reject(new Error(message.error));
	};
	worker.onerror = (event) => {
		event.preventDefault();
		worker.terminate();
		const wasRunning = started === 'running';
		started = 'failed';
		if (!answer) return;
		if (wasRunning) answer.reject(new Error(event.message || 'the PDF could not be made'));
		else makePdfHere(answer.doc).then(answer.resolve, answer.reject);
	};
	return {
		make(doc) {
			if (started === 'failed') return makePdfHere(doc);
			return new Promise<Uint8Array>((resolve, reject) => {
				answer = { resolve, reject, doc };
				if (started === 'running') worker.postMessage(doc);
			});
		},
		stop: () => worker.terminate()
	};
}
