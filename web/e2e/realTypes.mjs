// The benchmarks' real inputs: ten fixture files of the shared fixture corpus, of several makers and
// model formats; the shared MVR files; and the festival stage of syntheticMvr.mjs hung with those types.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { festivalShow, storedZip } from './syntheticMvr.mjs';

export const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');
export const SHARED_MVR = path.join(ROOT, '..', 'shared', 'testdata', 'mvr');

export const REAL_TYPES = [
	'blenderdmx__BlenderDMX@AlpineTubeRGB@version5.gdtf',
	'blenderdmx__BlenderDMX@BeskydBeam@version10.gdtf',
	'blenderdmx__BlenderDMX@RysyParLED@version7.gdtf',
	'blenderdmx__BlenderDMX@TriglavCubeXYZ@version3.gdtf',
	'gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf',
	'libmvr__BugInDmxWithHex.gdtf',
	'libmvr__WrongDmxValue.gdtf',
	'libmvr__allWorking.gdtf',
	'mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf',
	'pygdtf__BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf'
];

/** The MVR files of the shared test data, largest first; none when the folder is absent. */
export function sharedShows() {
	return existsSync(SHARED_MVR)
		? readdirSync(SHARED_MVR)
				.filter((f) => /\.mvr$/i.test(f))
				.map((f) => path.join(SHARED_MVR, f))
				.sort((a, b) => statSync(b).size - statSync(a).size)
		: [];
}

/**
 * Writes the festival stage with its dense trusses and roof, hung with fixtures of the real types, into
 * `folder`; answers its path and the triangles of its trusses and scenery.
 */
export async function writeFestivalMvr(folder) {
	const festival = festivalShow(REAL_TYPES);
	const file = path.join(folder, 'Festival.mvr');
	await writeFile(
		file,
		storedZip([
			{ name: 'GeneralSceneDescription.xml', data: Buffer.from(festival.xml, 'utf8') },
			...festival.files,
			...REAL_TYPES.map((f) => ({ name: f, data: readFileSync(path.join(CORPUS, f)) }))
		])
	);
	return { file, triangles: festival.triangles };
}
