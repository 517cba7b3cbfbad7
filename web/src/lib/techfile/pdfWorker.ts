// The worker that makes a technical file's PDF from its document definition (see pdfMake.ts).
import { makePdfHere, type PdfWorkerMessage } from './pdfMake';

const scope = self as unknown as {
	onmessage: ((event: MessageEvent) => void) | null;
	postMessage(message: PdfWorkerMessage, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
	makePdfHere(event.data).then(
		(bytes) => scope.postMessage({ bytes }, [bytes.buffer]),
		(error: unknown) => scope.postMessage({ error: error instanceof Error ? error.message : String(error) })
	);
};
scope.postMessage({ ready: true });
