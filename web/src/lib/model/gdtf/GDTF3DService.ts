// Turns a GDTF fixture type into the 3D object that stands for it in the plan: one group per geometry
// node of the wanted DMX mode's tree, placed by the node's matrix turned from the type's Z-up frame into
// the scene's Y-up frame, and under each node with a model that model's mesh: a file of the archive,
// else a built-in primitive, else a procedural solid, else a grey box (archiveModels.ts loads the files,
// modelShapes.ts makes the rest). The tree is then compacted to its bodies (compactModel.ts), and every
// fixture gets clones sharing their geometry and materials.
import { Group, Matrix4, type Mesh, type Object3D } from 'three';
import { normalizeImportedMaterials } from '../imported/loaders';
import { addLevelsOfDetail } from '../levelOfDetail';
import { sliceClock } from '../pageSlices';
import {
	clearArchiveModels,
	disposeModelGroup,
	findModelPath,
	loadArchiveModel,
	loadPrimitiveMesh,
	type EntrySizes
} from './archiveModels';
import { AXIS_MARK, compactFixtureModel, PART_MARK } from './compactModel';
import { modeGeometryTree, type GdtfFixtureModel, type GdtfModelRecord, type GeometryNode } from './fixtureModel';
import {
	applyModelDimensions,
	placeholderModel,
	proceduralModel,
	resolvePrimitive,
	type ShapeCache
} from './modelShapes';

export interface ModelGeometryResult {
	group: Group;
	prescaled: boolean;
	isPlaceholder: boolean;
}

interface LoadStats {
	placeholderCount: number;
	modelCount: number;
	/** The geometries of the tree, with a model or not. */
	geometryCount: number;
	/** The solids made for this type, by shape and size: equal parts share one. */
	shapes: ShapeCache;
	/** Between two nodes: a type of thousands of parts is built in slices, so the window keeps drawing. */
	slice: () => Promise<void>;
}

const R_MINUS = new Matrix4().makeRotationX(-Math.PI / 2);
const R_PLUS = new Matrix4().makeRotationX(Math.PI / 2);

export class GDTF3DService {
	/** The fixture types built since the last clear: their own solids and placeholders go with the cache. */
	static readonly fixtureTypes = new Set<Object3D>();

	static async loadFixtureObject(
		model: GdtfFixtureModel,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		modeName?: string,
		entrySizes?: EntrySizes
	): Promise<Group> {
		const { fixture, geometries } = await GDTF3DService.buildFixtureTree(
			model,
			gdtfPath,
			entryPaths,
			modeName,
			entrySizes
		);
		compactFixtureModel(fixture, geometries);
		// Once per fixture type, whatever its parts are made of (model files, built-in primitives, solids):
		// every fixture of the type shares the simpler copies drawn while the camera moves. They are made
		// off the page and arrive later; the type is drawn whole until then.
		void addLevelsOfDetail(fixture);
		GDTF3DService.fixtureTypes.add(fixture);
		return fixture;
	}

	/** The mode's tree as built, a group for every geometry and a holder for every part's model. */
	static async buildFixtureTree(
		model: GdtfFixtureModel,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		modeName?: string,
		entrySizes?: EntrySizes
	): Promise<{ fixture: Group; geometries: number }> {
		const fixture = new Group();
		fixture.name = model.name;
		const stats: LoadStats = {
			placeholderCount: 0,
			modelCount: 0,
			geometryCount: 0,
			shapes: new Map(),
			slice: sliceClock()
		};
		try {
			await GDTF3DService.buildGeometryHierarchy(
				modeGeometryTree(model, modeName),
				model.models,
				fixture,
				gdtfPath,
				entryPaths,
				model.coordinateSystem ?? 'z-up',
				stats,
				entrySizes
			);
		} catch (error) {
			console.error('Error loading fixture object:', error);
		}
		fixture.userData.usedPlaceholderGeometry = stats.placeholderCount > 0;
		// No part of the type has a real model: the fixture is nothing but placeholders.
		fixture.userData.onlyPlaceholderGeometry =
			stats.placeholderCount > 0 && stats.placeholderCount === stats.modelCount;
		return { fixture, geometries: stats.geometryCount };
	}

	static async buildGeometryHierarchy(
		node: GeometryNode,
		models: readonly GdtfModelRecord[],
		parent: Object3D,
		gdtfPath: string,
		entryPaths: readonly string[] | undefined,
		coordinateSystem: 'z-up' | 'y-up',
		stats: LoadStats,
		entrySizes?: EntrySizes
	): Promise<void> {
		await stats.slice();
		let group: Group;
		try {
			group = new Group();
			group.name = node.name;
			if (node.geometryType === 'Axis') group.userData[AXIS_MARK] = true;
			stats.geometryCount += 1;
			if (node.matrix && node.matrix.length === 16) {
				const m = new Matrix4().fromArray(node.matrix);
				if (coordinateSystem === 'z-up') m.premultiply(R_MINUS).multiply(R_PLUS);
				m.decompose(group.position, group.quaternion, group.scale);
			} else {
				const [p0, p1, p2] = node.position;
				const [r0, r1, r2] = node.rotation;
				if (coordinateSystem === 'z-up') {
					group.position.set(p0, p2, p1);
					group.rotation.set(r0, r2, r1);
				} else {
					group.position.set(p0, p1, p2);
					group.rotation.set(r0, r1, r2);
				}
			}
			const record = node.model?.name ? models.find((m) => m.name === node.model!.name) : undefined;
			if (record) {
				const result = await resolveModelGeometry(record, gdtfPath, entryPaths, entrySizes, stats.shapes);
				normalizeImportedMaterials(result.group);
				const holder = new Group();
				holder.name = `${node.name}_model`;
				holder.userData[PART_MARK] = true;
				holder.add(result.group);
				if (!result.prescaled) applyModelDimensions(holder, record);
				group.add(holder);
				stats.modelCount += 1;
				if (result.isPlaceholder) stats.placeholderCount += 1;
			}
			parent.add(group);
		} catch (error) {
			console.error('Error building geometry hierarchy:', error);
			return;
		}
		for (const child of node.children) {
			try {
				await GDTF3DService.buildGeometryHierarchy(
					child,
					models,
					group,
					gdtfPath,
					entryPaths,
					coordinateSystem,
					stats,
					entrySizes
				);
			} catch (error) {
				console.error('Error building geometry hierarchy:', error);
			}
		}
	}

	/**
	 * Disposes the templates (a pending one once it arrives) and the fixture types built from them, and
	 * forgets them; primitives stay.
	 */
	static clearModelCache(): void {
		clearArchiveModels();
		// A type's solids and placeholders are its own (its model parts are the templates' and marked shared).
		for (const type of GDTF3DService.fixtureTypes) disposeModelGroup(type);
		GDTF3DService.fixtureTypes.clear();
	}

	static configureLighting(object: Object3D): void {
		object.traverse((node) => {
			const mesh = node as Mesh;
			if (!mesh.isMesh) return;
			mesh.castShadow = true;
			mesh.receiveShadow = true;
			for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) if (m) m.side = 2;
		});
	}
}

async function resolveModelGeometry(
	record: GdtfModelRecord,
	gdtfPath: string,
	entryPaths: readonly string[] | undefined,
	entrySizes?: EntrySizes,
	shapes?: ShapeCache
): Promise<ModelGeometryResult> {
	const entry = record.file ? findModelPath(record.file, entryPaths) : undefined;
	if (entry) {
		const model = await loadArchiveModel(gdtfPath, entry, entrySizes?.[entry]);
		if (model) return { group: model, prescaled: false, isPlaceholder: false };
		return { group: placeholderModel(record, shapes), prescaled: true, isPlaceholder: true };
	}
	const primitive = resolvePrimitive(record.primitiveType, record.name);
	if (primitive.kind === 'mesh') {
		try {
			return {
				group: await loadPrimitiveMesh(primitive.resource),
				prescaled: false,
				isPlaceholder: false
			};
		} catch (error) {
			console.warn(`Primitive mesh ${primitive.resource} failed, using placeholder:`, error);
			return { group: placeholderModel(record, shapes), prescaled: true, isPlaceholder: true };
		}
	}
	if (primitive.kind === 'procedural')
		return {
			group: proceduralModel(primitive.shape, record, shapes),
			prescaled: true,
			isPlaceholder: false
		};
	return { group: placeholderModel(record, shapes), prescaled: true, isPlaceholder: true };
}
