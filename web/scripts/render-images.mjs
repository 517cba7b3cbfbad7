// Renders the mascot pictures (and the favicon, the neutral one) into
// static/, where the build picks them up. Run before every build.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Resvg } from '@resvg/resvg-js';
import { mascotStates, mascotSvg } from './mascot.mjs';
import { logoSvg, viewNames, viewSvg } from './appIcons.mjs';

const staticDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'static');
const out = join(staticDir, 'quarvic');
mkdirSync(out, { recursive: true });

function png(svg, width) {
	return new Resvg(svg, { fitTo: { mode: 'width', value: width } }).render().asPng();
}

for (const state of mascotStates) writeFileSync(join(out, `${state}.png`), png(mascotSvg(state), 512));
writeFileSync(join(staticDir, 'favicon.png'), png(mascotSvg('neutral'), 64));
const views = join(staticDir, 'icons', 'views');
mkdirSync(views, { recursive: true });
writeFileSync(join(staticDir, 'icons', 'logo-filled.png'), png(logoSvg(), 128));
for (const name of viewNames) writeFileSync(join(views, `${name}.png`), png(viewSvg(name), 64));
console.log(`rendered ${mascotStates.length} mascot pictures and the favicon`);
