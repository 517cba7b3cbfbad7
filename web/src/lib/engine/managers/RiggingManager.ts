// Fixtures hung on trusses. Its operations arrive with rigging.
import type { Scene } from 'three';

export class RiggingManager {
	constructor(readonly sceneManager: Scene) {}
}
