// The editor's twelve drawers, in tab and key order, and the keys that reach them.
export { isKeyboardHeld, isTypingTarget } from '$lib/engine';

export interface DrawerEntry {
	id: string;
	label: string;
}

export const EDITOR_DRAWERS: readonly DrawerEntry[] = [
	{ id: 'hierarchy', label: 'Scene' },
	{ id: 'layers', label: 'Layers' },
	{ id: 'classes', label: 'Classes' },
	{ id: 'positions', label: 'Positions' },
	{ id: 'groups', label: 'Groups' },
	{ id: 'patch', label: 'Patch' },
	{ id: 'fixture-types', label: 'Fixtures' },
	{ id: 'properties', label: 'Properties' },
	{ id: 'library', label: 'Library' },
	{ id: 'view', label: 'View' },
	{ id: 'info', label: 'Info' },
	{ id: 'technical-file', label: 'Technical File' }
];

type KeyLike = Pick<KeyboardEvent, 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey'>;

/**
 * The drawer a key press means: the physical digit keys (whatever they type on the layout), 1 to 9 then 0,
 * and with Shift the next ten; never with Ctrl, Cmd or Alt, never the numeric keypad.
 */
export function drawerIndexForKey(event: KeyLike, drawerCount: number): number | null {
	if (event.ctrlKey || event.metaKey || event.altKey) return null;
	const m = /^Digit([0-9])$/.exec(event.code ?? '');
	if (!m) return null;
	const digit = Number(m[1]);
	const index = (digit === 0 ? 9 : digit - 1) + (event.shiftKey ? 10 : 0);
	return index < drawerCount ? index : null;
}

/** "1" … "9", "0", then "Shift+1" … "Shift+0"; empty from the twenty-first on. */
export function drawerKeyLabel(index: number): string {
	if (index < 0 || index >= 20) return '';
	if (index < 10) return String((index + 1) % 10);
	return `Shift+${(index - 9) % 10}`;
}

/** "<label> (<key>)", or the label alone when the drawer has no key. */
export function drawerTitle(label: string, index: number): string {
	const key = drawerKeyLabel(index);
	return key ? `${label} (${key})` : label;
}

export interface ShortcutEntry {
	key: string;
	description: string;
	scope: 'Drawer' | 'Global' | 'Canvas';
}

const FIXED_SHORTCUTS: readonly ShortcutEntry[] = [
	{ key: 'L', description: 'Toggle fixture labels', scope: 'Global' },
	{ key: '[', description: 'Cycle active layer — previous', scope: 'Global' },
	{ key: ']', description: 'Cycle active layer — next', scope: 'Global' },
	{ key: '?', description: 'Open keyboard shortcut help (also via Help menu)', scope: 'Global' },
	{ key: 'T', description: 'Switch to Translate mode', scope: 'Canvas' },
	{ key: 'R', description: 'Switch to Rotate mode', scope: 'Canvas' },
	{ key: 'S', description: 'Switch to Scale mode', scope: 'Canvas' },
	{ key: 'A', description: 'Open Add Object menu', scope: 'Canvas' },
	{ key: 'Del / Backspace', description: 'Delete selected scene objects', scope: 'Canvas' },
	{ key: 'Escape', description: 'Deselect all / close menu', scope: 'Canvas' },
	{ key: 'F', description: 'Frame the selection, or the whole plan when nothing is selected', scope: 'Canvas' },
	{ key: 'Click', description: 'Select an object', scope: 'Canvas' },
	{ key: 'Ctrl + click', description: 'Add an object to the selection, or take it out', scope: 'Canvas' },
	{ key: 'Shift + click', description: 'Add an object to the selection', scope: 'Canvas' },
	{ key: 'Shift + drag', description: 'Box-select: add what lies inside the box', scope: 'Canvas' },
	{ key: 'Double-click', description: 'Open the object’s properties', scope: 'Canvas' },
	{ key: 'Drag', description: 'Orbit the view', scope: 'Canvas' },
	{ key: 'Ctrl + drag', description: 'Pan the view', scope: 'Canvas' },
	{ key: 'Wheel / middle drag', description: 'Zoom the view', scope: 'Canvas' },
	{ key: 'Right-click', description: 'Context menu', scope: 'Canvas' },
	{ key: 'Ctrl + S', description: 'Save show', scope: 'Global' },
	{ key: 'Ctrl + Shift + S', description: 'Save as new show', scope: 'Global' }
];

/** One row per drawer, then the fixed list. */
export function shortcutEntries(drawers: readonly { label: string }[]): ShortcutEntry[] {
	return [
		...drawers.map((d, i) => ({
			key: drawerKeyLabel(i),
			description: `Open / toggle ${d.label} drawer`,
			scope: 'Drawer' as const
		})),
		...FIXED_SHORTCUTS
	];
}
