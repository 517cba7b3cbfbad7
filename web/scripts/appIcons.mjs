// The application's own icons: the filled logo (a light on its yoke throwing a beam on a violet tile)
// and the three standard-view pictures (a cube seen at an angle with the face the camera looks at
// lit). Drawn as SVG; rendered to PNG by render-images.mjs.

const INK = '#2e1065';

export function logoSvg() {
	return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#c084fc"/>
      <stop offset="1" stop-color="#7e22ce"/>
    </linearGradient>
    <linearGradient id="beam" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fef9c3" stop-opacity="0.95"/>
      <stop offset="1" stop-color="#fde68a" stop-opacity="0.15"/>
    </linearGradient>
  </defs>
  <rect x="4" y="4" width="120" height="120" rx="28" fill="url(#tile)"/>
  <path d="M52 62 L30 112 H98 L76 62 Z" fill="url(#beam)"/>
  <path d="M34 30 V52 Q34 58 40 58 H88 Q94 58 94 52 V30" fill="none" stroke="${INK}" stroke-width="9" stroke-linecap="round"/>
  <rect x="58" y="18" width="12" height="12" rx="2" fill="${INK}"/>
  <rect x="44" y="34" width="40" height="32" rx="12" fill="#f5f3ff" stroke="${INK}" stroke-width="5"/>
  <circle cx="64" cy="52" r="9" fill="#fde68a" stroke="${INK}" stroke-width="4"/>
</svg>`;
}

// A cube in cabinet view: front square, top and right faces drawn as slanted quads.
const FACES = {
	front: 'M14 26 H40 V52 H14 Z',
	top: 'M14 26 L26 14 H52 L40 26 Z',
	right: 'M40 26 L52 14 V40 L40 52 Z'
};

export const viewNames = ['top', 'front', 'right'];

export function viewSvg(lit) {
	const face = (name) =>
		`<path d="${FACES[name]}" fill="${name === lit ? '#a855f7' : '#374151'}" stroke="${name === lit ? '#f5f3ff' : '#9ca3af'}" stroke-width="2.5" stroke-linejoin="round"/>`;
	return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
  ${['front', 'top', 'right']
		.filter((n) => n !== lit)
		.map(face)
		.join('\n  ')}
  ${face(lit)}
</svg>`;
}
