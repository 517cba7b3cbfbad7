// Quarvic, the application's mascot: a small moving-head light with a face
// on its lens. Each state is the same body with its own face and props.
// Drawn on a 512 × 512 canvas; rendered to PNG by render-images.mjs.

const INK = '#2e1065';

const defs = `
<defs>
  <linearGradient id="head" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#c084fc"/>
    <stop offset="1" stop-color="#7e22ce"/>
  </linearGradient>
  <linearGradient id="yoke" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#6b7280"/>
    <stop offset="1" stop-color="#374151"/>
  </linearGradient>
  <radialGradient id="lens" cx="0.4" cy="0.35" r="0.75">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="1" stop-color="#e9d5ff"/>
  </radialGradient>
  <linearGradient id="beam" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#fef9c3" stop-opacity="0.95"/>
    <stop offset="1" stop-color="#fde68a" stop-opacity="0.1"/>
  </linearGradient>
</defs>`;

function body() {
	return `
  <rect x="166" y="420" width="180" height="46" rx="16" fill="url(#yoke)" stroke="${INK}" stroke-width="8"/>
  <rect x="196" y="432" width="120" height="8" rx="4" fill="#a855f7"/>
  <path d="M146 250 V392 Q146 412 166 412 H346 Q366 412 366 392 V250" fill="none" stroke="${INK}" stroke-width="44" stroke-linecap="round"/>
  <path d="M146 250 V392 Q146 412 166 412 H346 Q366 412 366 392 V250" fill="none" stroke="url(#yoke)" stroke-width="28" stroke-linecap="round"/>
  <rect x="240" y="404" width="32" height="24" fill="#4b5563" stroke="${INK}" stroke-width="6"/>
  <rect x="156" y="130" width="200" height="210" rx="60" fill="url(#head)" stroke="${INK}" stroke-width="10"/>
  <circle cx="146" cy="250" r="18" fill="#9ca3af" stroke="${INK}" stroke-width="6"/>
  <circle cx="366" cy="250" r="18" fill="#9ca3af" stroke="${INK}" stroke-width="6"/>
  <circle cx="256" cy="238" r="80" fill="url(#lens)" stroke="${INK}" stroke-width="8"/>
  <circle cx="256" cy="238" r="68" fill="none" stroke="#d8b4fe" stroke-width="4"/>
  <ellipse cx="222" cy="196" rx="16" ry="9" fill="#ffffff" opacity="0.9" transform="rotate(-30 222 196)"/>`;
}

const eyes = {
	open: (dx = 0, dy = 0) => `
  <ellipse cx="${228 + dx}" cy="${232 + dy}" rx="11" ry="14" fill="${INK}"/>
  <ellipse cx="${284 + dx}" cy="${232 + dy}" rx="11" ry="14" fill="${INK}"/>
  <circle cx="${232 + dx}" cy="${227 + dy}" r="4" fill="#fff"/>
  <circle cx="${288 + dx}" cy="${227 + dy}" r="4" fill="#fff"/>`,
	wide: () => `
  <circle cx="228" cy="230" r="15" fill="${INK}"/>
  <circle cx="284" cy="230" r="15" fill="${INK}"/>
  <circle cx="233" cy="224" r="5" fill="#fff"/>
  <circle cx="289" cy="224" r="5" fill="#fff"/>`,
	joy: () => `
  <path d="M214 236 Q228 216 242 236" fill="none" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>
  <path d="M270 236 Q284 216 298 236" fill="none" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>`,
	down: () => `
  <path d="M214 236 Q228 248 242 236" fill="none" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>
  <path d="M270 236 Q284 248 298 236" fill="none" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>`,
	focused: () => `
  <ellipse cx="228" cy="234" rx="11" ry="9" fill="${INK}"/>
  <ellipse cx="284" cy="234" rx="11" ry="9" fill="${INK}"/>
  <path d="M212 216 L244 222" stroke="${INK}" stroke-width="6" stroke-linecap="round"/>
  <path d="M300 216 L268 222" stroke="${INK}" stroke-width="6" stroke-linecap="round"/>`,
	angry: () => `
  <ellipse cx="228" cy="238" rx="10" ry="11" fill="${INK}"/>
  <ellipse cx="284" cy="238" rx="10" ry="11" fill="${INK}"/>
  <path d="M210 212 L246 226" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>
  <path d="M302 212 L266 226" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>`
};

const mouths = {
	flat: `<path d="M236 274 H276" stroke="${INK}" stroke-width="7" stroke-linecap="round"/>`,
	smile: `<path d="M226 266 Q256 292 286 266" fill="none" stroke="${INK}" stroke-width="7" stroke-linecap="round"/>`,
	grin: `<path d="M222 262 Q256 304 290 262 Z" fill="${INK}" stroke="${INK}" stroke-width="6" stroke-linejoin="round"/>
  <path d="M238 280 Q256 292 274 280" fill="#f472b6"/>`,
	frown: `<path d="M230 284 Q256 262 282 284" fill="none" stroke="${INK}" stroke-width="7" stroke-linecap="round"/>`,
	hmm: `<path d="M244 276 Q258 270 272 278" fill="none" stroke="${INK}" stroke-width="6" stroke-linecap="round"/>`,
	o: `<ellipse cx="256" cy="278" rx="9" ry="11" fill="${INK}"/>`,
	tongue: `<path d="M232 270 Q256 284 280 270" fill="none" stroke="${INK}" stroke-width="7" stroke-linecap="round"/>
  <path d="M262 276 Q270 292 280 278" fill="#f472b6" stroke="${INK}" stroke-width="4"/>`
};

const blush = `
  <ellipse cx="206" cy="262" rx="12" ry="7" fill="#f9a8d4" opacity="0.8"/>
  <ellipse cx="306" cy="262" rx="12" ry="7" fill="#f9a8d4" opacity="0.8"/>`;

function arm(from, to, hand = true) {
	const [x1, y1] = from;
	const [x2, y2] = to;
	return `
  <path d="M${x1} ${y1} L${x2} ${y2}" stroke="${INK}" stroke-width="20" stroke-linecap="round"/>
  <path d="M${x1} ${y1} L${x2} ${y2}" stroke="#9ca3af" stroke-width="10" stroke-linecap="round"/>
  ${hand ? `<circle cx="${x2}" cy="${y2}" r="17" fill="#e5e7eb" stroke="${INK}" stroke-width="6"/>` : ''}`;
}

const props = {
	thought: `
  <circle cx="382" cy="132" r="9" fill="#e5e7eb" stroke="${INK}" stroke-width="4"/>
  <circle cx="408" cy="102" r="13" fill="#e5e7eb" stroke="${INK}" stroke-width="4"/>
  <ellipse cx="442" cy="62" rx="44" ry="30" fill="#e5e7eb" stroke="${INK}" stroke-width="5"/>
  <circle cx="424" cy="62" r="5" fill="${INK}"/><circle cx="442" cy="62" r="5" fill="${INK}"/><circle cx="460" cy="62" r="5" fill="${INK}"/>`,
	bulb: `
  <g stroke="#facc15" stroke-width="8" stroke-linecap="round">
    <path d="M256 22 V6"/><path d="M206 40 L194 28"/><path d="M306 40 L318 28"/><path d="M190 84 H174"/><path d="M322 84 H338"/>
  </g>
  <path d="M256 36 A40 40 0 0 1 282 106 V118 H230 V106 A40 40 0 0 1 256 36 Z" fill="#fde047" stroke="${INK}" stroke-width="7" stroke-linejoin="round"/>
  <rect x="232" y="116" width="48" height="14" rx="4" fill="#9ca3af" stroke="${INK}" stroke-width="5"/>`,
	wrench: `${arm([366, 300], [420, 250])}
  <g transform="rotate(-40 430 220)">
    <rect x="422" y="170" width="18" height="78" rx="8" fill="#d1d5db" stroke="${INK}" stroke-width="6"/>
    <path d="M414 170 a22 22 0 1 1 34 0 l-8 -16 h-18 z" fill="#d1d5db" stroke="${INK}" stroke-width="6" stroke-linejoin="round"/>
  </g>
  <g stroke="#facc15" stroke-width="5" stroke-linecap="round"><path d="M462 168 l14 -8"/><path d="M468 194 l16 0"/></g>`,
	wave: `${arm([366, 290], [430, 196])}
  <g stroke="#c084fc" stroke-width="6" stroke-linecap="round" fill="none">
    <path d="M456 160 q14 18 6 40"/><path d="M474 146 q20 26 8 58"/>
  </g>`,
	phone: `${arm([366, 300], [392, 246], false)}
  <rect x="372" y="176" width="44" height="80" rx="9" fill="#1f2937" stroke="${INK}" stroke-width="6" transform="rotate(12 394 216)"/>
  <rect x="380" y="188" width="28" height="50" rx="3" fill="#67e8f9" transform="rotate(12 394 216)"/>
  <circle cx="392" cy="252" r="15" fill="#e5e7eb" stroke="${INK}" stroke-width="6"/>
  <g stroke="#c084fc" stroke-width="5" stroke-linecap="round" fill="none"><path d="M432 168 q10 10 0 22"/><path d="M446 158 q18 20 0 42"/></g>`,
	book: `${arm([146, 320], [196, 352])}${arm([366, 320], [316, 352])}
  <path d="M176 330 L256 346 L336 330 V392 L256 408 L176 392 Z" fill="#38bdf8" stroke="${INK}" stroke-width="7" stroke-linejoin="round"/>
  <path d="M256 346 V408" stroke="${INK}" stroke-width="6"/>
  <g stroke="#e0f2fe" stroke-width="4" stroke-linecap="round"><path d="M196 352 L238 360"/><path d="M196 366 L238 374"/><path d="M274 360 L316 352"/><path d="M274 374 L316 366"/></g>`,
	beam: `<path d="M196 0 H316 L470 512 H42 Z" fill="url(#beam)"/>`,
	stars: `
  <path d="M92 150 l8 18 18 8 -18 8 -8 18 -8 -18 -18 -8 18 -8 z" fill="#fde047" stroke="${INK}" stroke-width="4"/>
  <path d="M420 110 l6 13 13 6 -13 6 -6 13 -6 -13 -13 -6 13 -6 z" fill="#fde047" stroke="${INK}" stroke-width="4"/>`,
	clipboard: `${arm([146, 322], [192, 350])}${arm([366, 322], [320, 350])}
  <rect x="186" y="318" width="140" height="110" rx="10" fill="#fef3c7" stroke="${INK}" stroke-width="7"/>
  <rect x="230" y="308" width="52" height="20" rx="6" fill="#9ca3af" stroke="${INK}" stroke-width="5"/>
  <g stroke="#a855f7" stroke-width="4"><path d="M204 350 H308"/><path d="M204 396 H308"/></g>
  <g fill="#7e22ce"><circle cx="222" cy="350" r="6"/><circle cx="256" cy="350" r="6"/><circle cx="290" cy="350" r="6"/><rect x="236" y="386" width="40" height="20" rx="3"/></g>`,
	steam: `
  <g stroke="#f87171" stroke-width="7" stroke-linecap="round" fill="none">
    <path d="M150 110 q-14 -16 0 -32 q14 -16 0 -32"/><path d="M362 110 q14 -16 0 -32 q-14 -16 0 -32"/>
  </g>`
};

const states = {
	neutral: () => body() + eyes.open() + mouths.flat,
	happy: () => body() + eyes.joy() + mouths.grin + blush,
	angry: () => props.steam + body() + eyes.angry() + mouths.frown,
	thinking: () => props.thought + body() + eyes.open(10, -8) + mouths.hmm,
	idea: () => props.bulb + body() + eyes.wide() + mouths.smile,
	working: () => body() + eyes.focused() + mouths.tongue + props.wrench,
	hello: () => body() + eyes.joy() + mouths.grin + blush + props.wave,
	phone: () => body() + eyes.open(12, 0) + mouths.o + props.phone,
	reading: () => body() + eyes.down() + mouths.smile + props.book,
	spotlight: () => props.beam + props.stars + body() + eyes.joy() + mouths.grin + blush,
	workplan: () => body() + eyes.open(0, 8) + mouths.hmm + props.clipboard
};

export const mascotStates = Object.keys(states);

export function mascotSvg(state) {
	const draw = states[state];
	if (!draw) throw new Error(`no mascot state ${state}`);
	return `<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">${defs}${draw()}</svg>`;
}
