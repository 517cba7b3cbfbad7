// Element-by-element comparison of two GeneralSceneDescription.xml texts, for the MVR round-trip tests:
// a small reader for the well-formed XML both sides write, and a walk that pairs objects by uuid and
// other elements by name and order, comparing attributes and texts by value (numbers and matrices as
// numbers, UUIDs in any letter case; an absent Matrix is the identity).

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const unescape = (s) =>
	s.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (m, e) =>
		e[0] === '#'
			? String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10))
			: (ENTITIES[e] ?? m)
	);

/** The document's root element as {name, attributes, text, children}. */
export function parseXml(text) {
	const root = { name: '#document', attributes: {}, text: '', children: [] };
	const stack = [root];
	const token =
		/<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<\/([^\s>]+)\s*>|<([^\s/>]+)((?:\s+[^\s=]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|([^<]+)/g;
	for (const m of text.matchAll(token)) {
		const top = stack[stack.length - 1];
		if (m[1] !== undefined) top.text += m[1];
		else if (m[2] !== undefined) stack.pop();
		else if (m[3] !== undefined) {
			const attributes = {};
			for (const a of m[4].matchAll(/([^\s=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g))
				attributes[a[1]] = unescape(a[2] ?? a[3]);
			const el = { name: m[3], attributes, text: '', children: [] };
			top.children.push(el);
			if (m[5] !== '/') stack.push(el);
		} else if (m[6] !== undefined) top.text += unescape(m[6]);
	}
	return root.children[0];
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i;
const IDENTITY = '{1,0,0}{0,1,0}{0,0,1}{0,0,0}';

/** Two texts that mean the same value: equal numbers (lists of them too), UUIDs in any case. */
function sameValue(a, b) {
	a = (a ?? '').trim();
	b = (b ?? '').trim();
	if (a === b) return true;
	if (UUID.test(a) && UUID.test(b)) return a.toLowerCase() === b.toLowerCase();
	const numbers = (s) =>
		s
			.replace(/[{}]/g, ',')
			.split(',')
			.filter((p) => p.trim() !== '');
	const na = numbers(a);
	const nb = numbers(b);
	if (na.length === 0 || na.length !== nb.length) return false;
	return na.every(
		(p, i) =>
			NUMBER.test(p.trim()) &&
			NUMBER.test(nb[i].trim()) &&
			Math.abs(Number(p) - Number(nb[i])) <= 1e-4 * Math.max(1, Math.abs(Number(p)))
	);
}

/** What an element holds: its text, or null when it has children or attributes. */
function content(el) {
	return el.children.length > 0 || Object.keys(el.attributes).length > 0 ? null : el.text.trim();
}

function label(el) {
	const id = el.attributes.uuid ? ` ${el.attributes.uuid.toLowerCase()}` : '';
	const name = el.attributes.name ? ` "${el.attributes.name}"` : '';
	return `${el.name}${name}${id}`;
}

/**
 * Every difference between `original` and `exported` as {path, kind, element, detail, value}: "missing" (in
 * the original only), "added" (in the export only), "attribute" and "text"; `value` is the text of a
 * missing or added element that holds nothing else.
 */
export function compareScenes(originalText, exportedText) {
	const diffs = [];
	const walk = (a, b, path) => {
		for (const key of new Set([...Object.keys(a.attributes), ...Object.keys(b.attributes)])) {
			if (!sameValue(a.attributes[key], b.attributes[key]))
				diffs.push({
					path,
					kind: 'attribute',
					element: a.name,
					detail: `${key}: ${JSON.stringify(a.attributes[key])} → ${JSON.stringify(b.attributes[key])}`
				});
		}
		if (a.children.length === 0 && b.children.length === 0 && !sameValue(a.text, b.text))
			diffs.push({
				path,
				kind: 'text',
				element: a.name,
				detail: `${JSON.stringify(a.text.trim())} → ${JSON.stringify(b.text.trim())}`
			});
		const withMatrix = (list, owner) =>
			list.some((c) => c.name === 'Matrix') || !(owner.attributes.uuid || owner.name === 'Geometry3D')
				? list
				: [...list, { name: 'Matrix', attributes: {}, text: IDENTITY, children: [], implied: true }];
		const ac = withMatrix(a.children, a);
		const bc = withMatrix(b.children, b);
		const key = (c) => (c.attributes.uuid ? `${c.name}#${c.attributes.uuid.toLowerCase()}` : c.name);
		const groups = new Map();
		for (const [side, list] of [
			[0, ac],
			[1, bc]
		])
			for (const c of list) {
				const k = key(c);
				if (!groups.has(k)) groups.set(k, [[], []]);
				groups.get(k)[side].push(c);
			}
		for (const [, [as, bs]] of groups) {
			const n = Math.max(as.length, bs.length);
			for (let i = 0; i < n; i++) {
				const x = as[i];
				const y = bs[i];
				if (x && y) walk(x, y, `${path}/${label(x)}`);
				else if (x) diffs.push({ path, kind: 'missing', element: x.name, detail: label(x), value: content(x) });
				else diffs.push({ path, kind: 'added', element: y.name, detail: label(y), value: content(y) });
			}
		}
	};
	const a = parseXml(originalText);
	const b = parseXml(exportedText);
	walk(a, b, a.name);
	return diffs;
}

/** One line per difference, for the test's log. */
export function formatDiffs(diffs) {
	return diffs.map((d) => `${d.kind} ${d.path}: ${d.detail}`);
}

/**
 * Every file a scene names: each Geometry3D's fileName, in symbol definitions too, and each fixture
 * type's GDTFSpec as an archive holds it (a spec without ".gdtf" is looked up with it), each once.
 */
export function sceneFileNames(text) {
	const files = new Set();
	const walk = (el) => {
		if (el.name === 'Geometry3D' && el.attributes.fileName) files.add(el.attributes.fileName);
		if (el.name === 'GDTFSpec') {
			const spec = el.text.trim();
			if (spec) files.add(/\.gdtf$/i.test(spec) ? spec : `${spec}.gdtf`);
		}
		el.children.forEach(walk);
	};
	walk(parseXml(text));
	return [...files].sort();
}

/**
 * The files an export lost: those its scene names that the original archive held but the export does
 * not, or holds with other bytes (`original` and `exported`: archive name → CRC-32). Files the
 * original named without carrying them come back in `absent`, for the export's notice to name.
 */
export function compareArchiveFiles(originalScene, original, exported) {
	const lost = [];
	const absent = [];
	for (const name of sceneFileNames(originalScene)) {
		if (!original.has(name)) absent.push(name);
		else if (!exported.has(name)) lost.push(`${name}: not in the export`);
		else if (original.get(name) !== exported.get(name)) lost.push(`${name}: other bytes in the export`);
	}
	return { lost, absent };
}
