// The benchmarks' plan of real fixture types: ten files of the shared fixture corpus, of several makers
// and model formats.
import path from 'node:path';
import { ROOT } from './harness.mjs';

export const CORPUS = path.join(ROOT, '..', 'shared', 'testdata', 'gdtf');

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
