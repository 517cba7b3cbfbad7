// The viewport's orbit controls, with the floor plane as a limit of the orbit point: a pan (Ctrl-drag,
// the arrow keys) that would take the point under the floor lifts the camera and the point together,
// so the view slides along the floor instead of sinking under it. With the orbit held above the floor
// (the polar limit), the camera then never goes under it either; only the bottom view looks from below.
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

export class PlanOrbitControls extends OrbitControls {
	override update(deltaTime?: number | null): boolean {
		const moved = super.update(deltaTime);
		const lift = -this.target.y;
		if (!(lift > 0)) return moved;
		this.target.y = 0;
		this.object.position.y += lift;
		this.object.updateMatrixWorld();
		this.dispatchEvent({ type: 'change' });
		return true;
	}
}
