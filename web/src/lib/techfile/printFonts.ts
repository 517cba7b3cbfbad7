// The PDF's fonts (the standard Roboto set that ships with pdfmake) loaded into the page as well, so
// text, legend and table blocks break their lines on screen where the PDF breaks them.
type Vfs = Record<string, string>;

export const PRINT_FONT_FAMILY = "QvPrint, Roboto, 'Helvetica Neue', Arial, sans-serif";

const FACES: readonly { file: string; weight: string; style: string }[] = [
	{ file: 'Roboto-Regular.ttf', weight: '400', style: 'normal' },
	{ file: 'Roboto-Medium.ttf', weight: '700', style: 'normal' },
	{ file: 'Roboto-Italic.ttf', weight: '400', style: 'italic' },
	{ file: 'Roboto-MediumItalic.ttf', weight: '700', style: 'italic' }
];

let vfsLoad: Promise<Vfs> | null = null;
let fontsLoad: Promise<void> | null = null;
/** The faces' font files, once decoded. */
let faceData: { file: string; weight: string; style: string; data: ArrayBuffer }[] = [];

/** pdfmake's virtual file system with the four Roboto files (base64). */
export function loadVfs(): Promise<Vfs> {
	vfsLoad ??= import('pdfmake/build/vfs_fonts').then((m) => {
		const mod = (m as { default?: unknown }).default ?? m;
		const withKey = mod as { pdfMake?: { vfs?: Vfs }; vfs?: Vfs };
		return (withKey.pdfMake?.vfs ?? withKey.vfs ?? mod) as Vfs;
	});
	return vfsLoad;
}

function bytes(base64: string): ArrayBuffer {
	const text = atob(base64);
	const out = new Uint8Array(text.length);
	for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
	return out.buffer;
}

/** Adds the print faces to the document once; a failure leaves the page on its fallback fonts. */
export function ensurePrintFonts(): Promise<void> {
	if (typeof document === 'undefined' || typeof FontFace === 'undefined') return Promise.resolve();
	fontsLoad ??= loadVfs()
		.then(async (vfs) => {
			faceData = FACES.flatMap((face) => (vfs[face.file] ? [{ ...face, data: bytes(vfs[face.file]!) }] : []));
			await addFaces(document);
		})
		.catch((error) => console.warn('Print fonts not loaded:', error));
	return fontsLoad;
}

async function addFaces(doc: Document): Promise<void> {
	const FontFaceOf = (doc.defaultView as (Window & typeof globalThis) | null)?.FontFace;
	if (!FontFaceOf || !doc.fonts) return;
	for (const face of faceData) {
		const font = new FontFaceOf('QvPrint', face.data.slice(0), { weight: face.weight, style: face.style });
		await font.load();
		doc.fonts.add(font);
	}
}

/**
 * Gives a copy of the page (the document html2canvas-pro lays a block out in before it draws it) the
 * print faces too: laid out in a fallback font, its words would be drawn in the print font at the
 * fallback's places, running into each other.
 */
export async function addPrintFontsTo(doc: Document): Promise<void> {
	await ensurePrintFonts();
	await addFaces(doc).catch((error) => console.warn('Print fonts not added to the copy:', error));
}
