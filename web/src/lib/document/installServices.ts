// The services a show restore uses in the application, put behind the restore seam: the fixture and
// imported-model loaders and the ruler drawing. Whoever builds an editor installs them before its first
// restore or import; suites that test a restore alone keep the seam's defaults or set their own.
import { drawRulerRecord } from '$lib/engine';
import { modelRestoreServices } from '$lib/model/modelServices';
import { setRestoreServices } from '$lib/model/restoreServices';

export function installRestoreServices(): void {
	setRestoreServices({ ...modelRestoreServices, buildRulerGeometry: drawRulerRecord });
}
