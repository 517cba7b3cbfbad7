// Clone on an axis, linear and arc arrays, mirror. Its operations arrive with the clone tools; it
// already holds the collaborators it is built with.
import type { Object3D, Scene } from 'three';
import type { CommandHistory } from './CommandHistory';
import type { RiggingManager } from './RiggingManager';
import type { SelectionManager } from './SelectionManager';
import type { TransformManager } from './TransformManager';

export interface CloneManagerOptions {
	sceneManager: Scene;
	selection: SelectionManager;
	history: CommandHistory;
	markDirty: () => void;
	transform: TransformManager;
	onObjectAdded: (object: Object3D) => void;
	riggingManager: RiggingManager;
	onClonesChanged?: () => void;
}

export class CloneManager {
	constructor(readonly options: CloneManagerOptions) {}
}
