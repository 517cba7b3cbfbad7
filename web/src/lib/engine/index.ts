// The editor engine: the scene manager and what callers name of it. Code outside the engine imports
// only from here, so the engine's folders can move without its callers knowing.
export { SceneManager, type SceneManagerConfig } from './SceneManager';
export { ShowSettings, DEFAULT_SHOW_SETTINGS, type ShowSettingsRecord } from './settings/ShowSettings';
export { UIState, type UIStateRecord } from './settings/UIState';
export type { CommandHistory } from './history/CommandHistory';
export { fileNamePart, proposedShowFileName, readShowFile } from './files/FileManager';
export { type CameraPreset, type Point3, type Projection, type RenderMode } from './cameras/CameraManager';
export { SceneHelpers, type GridAxis } from './scene/SceneHelpers';
export {
	ChordHighlighter,
	chordUnderPointer,
	enclosingTruss,
	isImportedGeometryTruss,
	isRigableTruss,
	pickDistributeStart,
	pickPointOnTruss,
	resolveDistributePick,
	type ChordPoint,
	type RayHit
} from './rigging/trussChords';
export type { Rigged } from './rigging/RiggingManager';
export { BatchEditCommand, type BatchEntry } from './commands/BatchEditCommand';
export { BatchSetFixtureIdCommand } from './commands/BatchSetFixtureIdCommand';
export { ReparentCommand } from './commands/ReparentCommand';
export { SetFixtureIdCommand } from './commands/SetFixtureIdCommand';
export { SetPropertyCommand } from './commands/SetPropertyCommand';
export type { SwitchableFixture } from './commands/SwitchFixtureTypeCommand';
export { Viewport, createWebGLRenderer, newWebGLRenderer } from './render/Viewport';
export {
	MAX_LABEL_LINES,
	MAX_LABEL_SLOTS,
	copyLabelConfig,
	defaultLabelConfig,
	labelConfigIsCut,
	normalizeLabelConfig,
	type LabelColumnEntry,
	type LabelConfig,
	type LabelSlot
} from './organise/LabelManager';
export type { SavedView } from './organise/ViewManager';
export type { PatchManager } from './patch/PatchManager';
export type { PatchCollision, PatchFixture, UniverseUsage } from './patch/patchIndex';
export type { IdScheme, Numbered } from './patch/PatchNumbering';
export type { ArcPlane, Axis, MirrorDirection, MirrorPivot } from './edits/CloneManager';
export { switchFixtureType, type SwitchHost, type SwitchServices } from './edits/switchFixtureType';
export { buildRulerGeometry, isRulerGeometry } from './rulers/rulerGeometry';
export {
	dominantAxis,
	drawRulerRecord,
	readRulerSpec,
	rulerSpecToSegment,
	type RulerAxis,
	type RulerRecord,
	type RulerSpec
} from './rulers/rulerSpec';
export { CLICK_TRAVEL_LIMIT } from './input/EventManager';
export { isKeyboardHeld, isTypingTarget } from './input/typingTarget';
