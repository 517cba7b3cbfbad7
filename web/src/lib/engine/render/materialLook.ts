// A material's look as the draw batcher reads it: every entry that changes how a surface draws, apart from
// the base colour (each instance carries its own), and whether a material may be instanced at all.
import { Material, type Color } from 'three';

export type AnyMaterial = Material & Record<string, unknown> & { color?: Color; emissive?: Color; specular?: Color };

const BATCHABLE_MATERIALS = new Set([
	'MeshStandardMaterial',
	'MeshBasicMaterial',
	'MeshLambertMaterial',
	'MeshPhongMaterial'
]);

// A batched material draws every instance alike: any texture would need per-instance care, so none is taken.
// Properties are read by name, not through a key list: this runs for every mesh of every frame, and a
// keyed read of many shapes of material is several times slower.
function hasTexture(m: AnyMaterial): boolean {
	return !!(
		m.map ||
		m.alphaMap ||
		m.aoMap ||
		m.lightMap ||
		m.emissiveMap ||
		m.bumpMap ||
		m.normalMap ||
		m.displacementMap ||
		m.roughnessMap ||
		m.metalnessMap ||
		m.specularMap ||
		m.envMap ||
		m.gradientMap
	);
}

/** Entries of a material's look that the batch material copies: all but the base colour. */
export const STATE_LENGTH = 37;

const defaultBeforeCompile = Material.prototype.onBeforeCompile;

export function readMaterialState(m: AnyMaterial, out: unknown[]): void {
	out[0] = m.type;
	out[1] = m.version;
	out[2] = m.side;
	out[3] = m.forceSinglePass;
	out[4] = m.transparent;
	out[5] = m.opacity;
	out[6] = m.depthWrite;
	out[7] = m.depthTest;
	out[8] = m.depthFunc;
	out[9] = m.alphaTest;
	out[10] = m.alphaHash;
	out[11] = m.blending;
	out[12] = m.colorWrite;
	out[13] = m.wireframe;
	out[14] = m.flatShading;
	out[15] = m.vertexColors;
	out[16] = m.fog;
	out[17] = m.toneMapped;
	out[18] = m.polygonOffset;
	out[19] = m.polygonOffsetFactor;
	out[20] = m.polygonOffsetUnits;
	out[21] = m.premultipliedAlpha;
	out[22] = m.dithering;
	out[23] = m.alphaToCoverage;
	out[24] = m.stencilWrite;
	out[25] = m.emissiveIntensity;
	out[26] = m.roughness;
	out[27] = m.metalness;
	out[28] = m.shininess;
	out[29] = m.reflectivity;
	out[30] = m.combine;
	const e = m.emissive;
	out[31] = e?.r;
	out[32] = e?.g;
	out[33] = e?.b;
	const sp = m.specular;
	out[34] = sp?.r;
	out[35] = sp?.g;
	out[36] = sp?.b;
}

/**
 * Whether a material still has the look read into `s`; stops at the first difference. It checks the entries
 * `readMaterialState` writes, in its order: a property added there must be added here.
 */
export function stateHolds(m: AnyMaterial, s: unknown[]): boolean {
	const e = m.emissive;
	const sp = m.specular;
	return (
		s[1] === m.version &&
		s[0] === m.type &&
		s[2] === m.side &&
		s[3] === m.forceSinglePass &&
		s[4] === m.transparent &&
		s[5] === m.opacity &&
		s[6] === m.depthWrite &&
		s[7] === m.depthTest &&
		s[8] === m.depthFunc &&
		s[9] === m.alphaTest &&
		s[10] === m.alphaHash &&
		s[11] === m.blending &&
		s[12] === m.colorWrite &&
		s[13] === m.wireframe &&
		s[14] === m.flatShading &&
		s[15] === m.vertexColors &&
		s[16] === m.fog &&
		s[17] === m.toneMapped &&
		s[18] === m.polygonOffset &&
		s[19] === m.polygonOffsetFactor &&
		s[20] === m.polygonOffsetUnits &&
		s[21] === m.premultipliedAlpha &&
		s[22] === m.dithering &&
		s[23] === m.alphaToCoverage &&
		s[24] === m.stencilWrite &&
		s[25] === m.emissiveIntensity &&
		s[26] === m.roughness &&
		s[27] === m.metalness &&
		s[28] === m.shininess &&
		s[29] === m.reflectivity &&
		s[30] === m.combine &&
		s[31] === e?.r &&
		s[32] === e?.g &&
		s[33] === e?.b &&
		s[34] === sp?.r &&
		s[35] === sp?.g &&
		s[36] === sp?.b
	);
}

/** What a material allows, apart from its look: only untextured materials of the plain kinds are instanced. */
export function materialBatchable(m: AnyMaterial): boolean {
	return (
		BATCHABLE_MATERIALS.has(m.type) &&
		m.visible &&
		m.onBeforeCompile === defaultBeforeCompile &&
		!m.clippingPlanes &&
		!hasTexture(m)
	);
}
