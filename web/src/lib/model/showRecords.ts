// The records of a show file that the model's own services read: one per plan object and one per GDTF
// model instance. The whole document, which also holds the engine's settings, is `ShowDocument`
// (document/showDocument.ts).

export type RotationTuple = [number, number, number, string];

export interface ShowObjectRecord {
	id: string;
	parentId: string | null;
	name: string;
	type: string;
	position: [number, number, number];
	rotation: RotationTuple;
	scale: [number, number, number];
	visible?: false;
	userData: Record<string, unknown>;
	[property: string]: unknown;
}

export interface GdtfFixtureEntry {
	id: string;
	filePath: string;
	fixtureData: Record<string, unknown>;
	modeIndex: number;
	mvrParentId?: string;
	transform: { position: [number, number, number]; rotation: RotationTuple; scale: [number, number, number] };
	attachment: { type: string; parentObjectName?: string };
	/** Read for entries whose fixture is missing; never written. */
	gdtfSpec?: string;
}
