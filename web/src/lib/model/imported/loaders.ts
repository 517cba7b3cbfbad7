// The three.js loaders for model files, the picture stub, the material normalisation, and the
// resolution of a model's companion files (a glTF's buffers and pictures, an OBJ's material library
// and its pictures, a 3DS model's pictures) inside the model's own folder. Model files are outside
// input: a reference that would leave the folder, or reach any other place, is never fetched.
import {
	BufferGeometry,
	DefaultLoadingManager,
	FileLoader,
	Group,
	LoadingManager,
	Material,
	Mesh,
	MeshBasicMaterial,
	MeshStandardMaterial,
	NoColorSpace,
	type Object3D,
	SRGBColorSpace,
	type Texture
} from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { MTLLoader } from 'three/examples/jsm/loaders/MTLLoader.js';
import { FBXLoader } from 'three/examples/jsm/loaders/FBXLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { PLYLoader } from 'three/examples/jsm/loaders/PLYLoader.js';
import { TDSLoader } from 'three/examples/jsm/loaders/TDSLoader.js';
import { ColladaLoader } from 'three/examples/jsm/loaders/ColladaLoader.js';
import { convertFileSrc } from '$lib/bridge';

/** A 1 x 1 opaque white PNG: pictures from outside a model's own folder are never fetched. */
export const TEXTURE_STUB =
	'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==';

const PICTURE_URL = /\.(png|jpe?g|gif|bmp|tga|tiff?|webp)(\?.*)?$/i;

export function isPictureUrl(url: string): boolean {
	return PICTURE_URL.test(url);
}

const stubPictures = (url: string) => (isPictureUrl(url) ? TEXTURE_STUB : url);
DefaultLoadingManager.setURLModifier(stubPictures);

/** Relative references of a model resolve against this prefix, and the manager maps them back. */
const COMPANION_PREFIX = 'quarvine-companion:/';
/** Where a blocked reference goes: a scheme nothing answers, so the loader fails on it. */
const BLOCKED_URL = 'quarvine-blocked:';

/**
 * The path of a companion reference relative to its model's folder, in forward slashes, or null for
 * anything absolute, foreign or climbing out of the folder.
 */
export function containedCompanionPath(reference: string): string | null {
	let text = reference.split(/[?#]/)[0] ?? '';
	try {
		text = decodeURIComponent(text);
	} catch {
		return null;
	}
	text = text.replace(/\\/g, '/');
	if (text === '' || text.startsWith('/') || text.includes(':') || text.includes('\0')) return null;
	const parts = text.split('/').filter((p) => p !== '' && p !== '.');
	if (parts.length === 0 || parts.some((p) => p === '..')) return null;
	return parts.join('/');
}

/**
 * A loading manager for one model: data and blob URLs and the model's own URL pass, a relative reference
 * goes to `resolveCompanion` (null blocks it), everything else is blocked. Pictures are companions too
 * when `pictures` is "load" (a picture `resolveCompanion` does not find, or any picture with "stub",
 * becomes the stub).
 */
export function companionManager(
	ownUrl: string,
	resolveCompanion: (relative: string) => string | null,
	pictures: 'load' | 'stub' = 'stub'
): LoadingManager {
	const manager = new LoadingManager();
	manager.setURLModifier((url) => {
		if (isPictureUrl(url)) {
			if (pictures === 'stub' || !url.startsWith(COMPANION_PREFIX)) return TEXTURE_STUB;
			const relative = containedCompanionPath(url.slice(COMPANION_PREFIX.length));
			return (relative !== null && resolveCompanion(relative)) || TEXTURE_STUB;
		}
		if (url === ownUrl || url.startsWith('data:') || url.startsWith('blob:')) return url;
		if (url.startsWith(COMPANION_PREFIX)) {
			const relative = containedCompanionPath(url.slice(COMPANION_PREFIX.length));
			const resolved = relative === null ? null : resolveCompanion(relative);
			if (resolved !== null) return resolved;
		}
		console.warn(`[sceneObjectMeshFactory] reference outside the model's folder not loaded: ${url}`);
		return BLOCKED_URL;
	});
	return manager;
}

export type ModelFormat = 'gltf' | 'glb' | 'obj' | 'fbx' | 'stl' | 'ply' | '3ds' | 'dae';

export const MODEL_FORMATS: readonly (readonly [ModelFormat, readonly string[]])[] = [
	['gltf', ['gltf']],
	['glb', ['glb']],
	['obj', ['obj']],
	['fbx', ['fbx']],
	['stl', ['stl']],
	['ply', ['ply']],
	['3ds', ['3ds']],
	['dae', ['dae']]
];

export function formatOfPath(path: string): ModelFormat | null {
	const dot = path.lastIndexOf('.');
	if (dot < 0) return null;
	const ext = path.slice(dot + 1).toLowerCase();
	return MODEL_FORMATS.find(([, exts]) => exts.includes(ext))?.[0] ?? null;
}

const grey = () => new MeshStandardMaterial({ color: 0xcccccc });

/** Loads a model file from disk through the asset protocol; fails with the loader's error. */
export async function loadModelFile(path: string, format: string): Promise<Object3D> {
	const url = convertFileSrc(path);
	const folder = path.slice(0, path.lastIndexOf('/'));
	const manager = companionManager(url, (relative) => convertFileSrc(`${folder}/${relative}`), 'load');
	switch (format.toLowerCase()) {
		case 'gltf':
		case 'glb': {
			const loader = new GLTFLoader(manager);
			loader.setResourcePath(COMPANION_PREFIX);
			return (await loader.loadAsync(url)).scene;
		}
		case 'obj':
			return loadObj(url, manager);
		case 'fbx': {
			const loader = new FBXLoader(manager);
			loader.setResourcePath(COMPANION_PREFIX);
			return loader.loadAsync(url);
		}
		case 'stl':
			return new Mesh(await new STLLoader(manager).loadAsync(url), grey());
		case 'ply': {
			const geometry: BufferGeometry = await new PLYLoader(manager).loadAsync(url);
			geometry.computeVertexNormals();
			return new Mesh(geometry, grey());
		}
		case '3ds': {
			const loader = new TDSLoader(manager);
			loader.setResourcePath(COMPANION_PREFIX);
			const group = await loader.loadAsync(url);
			// 3DS data is Z-up.
			group.rotation.x = -Math.PI / 2;
			return group;
		}
		case 'dae': {
			const loader = new ColladaLoader(manager);
			loader.setResourcePath(COMPANION_PREFIX);
			const result = await loader.loadAsync(url);
			return result.scene;
		}
		default:
			throw new Error(`Unsupported format: ${format}`);
	}
}

/**
 * An OBJ model with the materials of the library its "mtllib" line names (beside it, as the import
 * extracts it), whose pictures resolve from the library's own folder; without a library that loads, the
 * model keeps the loader's own materials.
 */
async function loadObj(url: string, manager: LoadingManager): Promise<Object3D> {
	const text = (await new FileLoader(manager).loadAsync(url)) as string;
	const loader = new OBJLoader(manager);
	const library = /^[ \t]*mtllib[ \t]+(.+?)[ \t]*$/m.exec(text)?.[1];
	const relative = library ? containedCompanionPath(library) : null;
	if (relative !== null) {
		try {
			const materials = await new MTLLoader(manager).loadAsync(`${COMPANION_PREFIX}${relative}`);
			materials.preload();
			loader.setMaterials(materials);
		} catch (error) {
			console.warn(`[sceneObjectMeshFactory] material library ${relative} not loaded:`, error);
		}
	}
	return loader.parse(text);
}

/** Parses a glTF or 3DS file's bytes (a GDTF archive's model); `resolveCompanion` maps its references. */
export async function parseModelBytes(
	bytes: Uint8Array,
	fileName: string,
	resolveCompanion: (relative: string) => string | null = () => null
): Promise<Group> {
	const lower = fileName.toLowerCase();
	const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
	const manager = companionManager('', resolveCompanion);
	if (lower.endsWith('.3ds')) {
		const group = new TDSLoader(manager).parse(buffer, COMPANION_PREFIX);
		group.rotation.x = -Math.PI / 2;
		return group;
	}
	if (lower.endsWith('.glb') || lower.endsWith('.gltf')) {
		const loader = new GLTFLoader(manager);
		const gltf = await loader.parseAsync(buffer, COMPANION_PREFIX);
		return gltf.scene;
	}
	throw new Error(`Unsupported format: ${fileName}`);
}

const TEXTURE_KEYS = [
	'map',
	'alphaMap',
	'aoMap',
	'lightMap',
	'emissiveMap',
	'bumpMap',
	'normalMap',
	'displacementMap',
	'roughnessMap',
	'metalnessMap',
	'envMap'
] as const;

function defaultMaterial(): MeshStandardMaterial {
	return new MeshStandardMaterial({ color: 0xcccccc, metalness: 0.2, roughness: 0.8 });
}

function convertMaterial(old: Material | undefined): Material {
	if (!old) return defaultMaterial();
	if ((old as MeshStandardMaterial).isMeshStandardMaterial || (old as MeshBasicMaterial).isMeshBasicMaterial)
		return old;
	const o = old as Material & {
		color?: { clone(): MeshStandardMaterial['color'] };
		map?: Texture | null;
		emissive?: { clone(): MeshStandardMaterial['emissive'] };
		vertexColors?: boolean;
	};
	const next = new MeshStandardMaterial({
		color: o.color ? o.color.clone() : 0xcccccc,
		map: o.map ?? null,
		transparent: old.transparent,
		opacity: old.opacity,
		side: old.side,
		vertexColors: o.vertexColors ?? false,
		metalness: 0.2,
		roughness: 0.8
	});
	if (o.emissive) next.emissive = o.emissive.clone();
	if (old.name) next.name = old.name;
	old.dispose();
	return next;
}

/**
 * Colour pictures hold sRGB values; loaders that leave a map without a colour space (3DS) would have
 * it drawn as linear values, washed out.
 */
function colourMapsInSrgb(material: Material): void {
	const m = material as Material & { map?: Texture | null; emissiveMap?: Texture | null };
	for (const texture of [m.map, m.emissiveMap])
		if (texture && texture.colorSpace === NoColorSpace) texture.colorSpace = SRGBColorSpace;
}

/** Every mesh gets a standard (or basic) material, so lighting and colouring treat all models alike. */
export function normalizeImportedMaterials(root: Object3D): void {
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		const m = mesh.material as Material | Material[] | undefined;
		if (!m || (Array.isArray(m) && m.length === 0)) mesh.material = defaultMaterial();
		else if (Array.isArray(m)) mesh.material = m.map((e) => convertMaterial(e));
		else mesh.material = convertMaterial(m);
		for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) colourMapsInSrgb(material);
	});
}

/**
 * Fixture bodies are drawn by the thousand: their textures are dropped (a textured material shows its
 * base colour, as the picture stub would), so each part is one instanced draw per fixture type.
 */
export function dropTextures(root: Object3D): void {
	root.traverse((node) => {
		const mesh = node as Mesh;
		if (!mesh.isMesh) return;
		for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
			const rec = m as unknown as Record<string, Texture | null | undefined>;
			for (const key of TEXTURE_KEYS) {
				const texture = rec[key];
				if (texture) {
					texture.dispose();
					rec[key] = null;
					m.needsUpdate = true;
				}
			}
		}
	});
}
