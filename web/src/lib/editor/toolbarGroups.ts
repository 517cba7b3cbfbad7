// The menu bar's six groups, built from the page's handlers.
import type { MirrorDirection, MirrorPivot } from '$lib/engine';

export type TransformModeName = 'translate' | 'rotate' | 'scale';
export type AlignAxisName = 'x' | 'y' | 'z';
export type AlignReferenceName = 'min' | 'center' | 'max';

export interface ToolbarAction {
	id: string;
	label: string;
	/** An icon name drawn before the label (the menu bar maps it to a glyph). */
	icon?: string;
	text?: string;
	tooltip: string;
	disabled?: boolean;
	onClick: () => void;
}

export interface ToolbarGroup {
	id: string;
	label: string;
	actions: ToolbarAction[];
}

export type MenuItem =
	| { kind: 'action'; label: string; disabled?: boolean; onClick: () => void }
	| { kind: 'submenu'; label: string; children: MenuItem[] }
	| { kind: 'separator' };

export interface ToolbarHandlers {
	onSave: () => void;
	onSaveAs: () => void;
	onExportMVR: () => void;
	onExit: () => void;
	onOpenTechnicalFile?: () => void;
	onSetTransformMode: (mode: TransformModeName) => void;
	onAlign: (axis: AlignAxisName, reference: AlignReferenceName) => void;
	onLinearArray: () => void;
	onArcArray: () => void;
	mirrorPivotMode: MirrorPivot;
	onToggleMirrorPivot: () => void;
	onMirror: (direction: MirrorDirection) => void;
	onOpenShortcutHelp: () => void;
}

export function buildFileGroup(h: ToolbarHandlers): ToolbarGroup {
	const actions: ToolbarAction[] = [
		{ id: 'save-scene', label: 'Save', icon: 'save', tooltip: 'Save scene (Ctrl+S)', onClick: h.onSave },
		{
			id: 'save-as-scene',
			label: 'Save As',
			icon: 'save-as',
			tooltip: 'Save as a new show (Ctrl+Shift+S)',
			onClick: h.onSaveAs
		},
		{ id: 'export-mvr', label: 'Export MVR', icon: 'export', tooltip: 'Export to MVR 1.6 file', onClick: h.onExportMVR }
	];
	if (h.onOpenTechnicalFile)
		actions.push({
			id: 'open-technical-file',
			label: 'Technical File',
			icon: 'document',
			tooltip: 'Open Technical File editor',
			onClick: h.onOpenTechnicalFile
		});
	actions.push({ id: 'quit-editor', label: 'Exit', icon: 'exit', tooltip: 'Exit editor (Ctrl+Q)', onClick: h.onExit });
	return { id: 'file-actions', label: 'File', actions };
}

export function buildTransformGroup(h: ToolbarHandlers): ToolbarGroup {
	const mode = (id: string, label: string, value: TransformModeName, tooltip: string): ToolbarAction => ({
		id,
		label,
		icon: value,
		tooltip,
		onClick: () => h.onSetTransformMode(value)
	});
	return {
		id: 'transform-actions',
		label: 'Transform',
		actions: [
			mode('translate-mode', 'Move', 'translate', 'Translate mode (T)'),
			mode('rotate-mode', 'Rotate', 'rotate', 'Rotate mode (R)'),
			mode('scale-mode', 'Scale', 'scale', 'Scale mode (S)')
		]
	};
}

const ALIGN_ROWS: [string, string, AlignAxisName, AlignReferenceName, string][] = [
	['Align Left', '⊢X', 'x', 'min', 'Align selection to minimum X'],
	['Center X', '↔X', 'x', 'center', 'Center selection on X axis'],
	['Align Right', 'X⊣', 'x', 'max', 'Align selection to maximum X'],
	['Align Bottom', '⊢Y', 'y', 'min', 'Align selection to minimum Y (floor)'],
	['Center Y', '↕Y', 'y', 'center', 'Center selection on Y axis'],
	['Align Top', 'Y⊣', 'y', 'max', 'Align selection to maximum Y'],
	['Align Near', '⊢Z', 'z', 'min', 'Align selection to minimum Z'],
	['Center Z', '↔Z', 'z', 'center', 'Center selection on Z axis'],
	['Align Far', 'Z⊣', 'z', 'max', 'Align selection to maximum Z']
];

export function buildAlignGroup(h: ToolbarHandlers): ToolbarGroup {
	return {
		id: 'align-actions',
		label: 'Align',
		actions: ALIGN_ROWS.map(([label, text, axis, reference, tooltip]) => ({
			id: `align-${axis}-${reference}`,
			label,
			text,
			tooltip,
			onClick: () => h.onAlign(axis, reference)
		}))
	};
}

export function buildArrayGroup(h: ToolbarHandlers): ToolbarGroup {
	return {
		id: 'array-actions',
		label: 'Array',
		actions: [
			{
				id: 'array-linear',
				label: 'Linear Array',
				text: 'LIN',
				tooltip: 'Create a linear array of the selection along an axis',
				onClick: h.onLinearArray
			},
			{
				id: 'array-arc',
				label: 'Arc Array',
				text: 'ARC',
				tooltip: 'Create an arc/circular array of the selection',
				onClick: h.onArcArray
			}
		]
	};
}

const MIRROR_EXTREMITY: [MirrorDirection, string, string][] = [
	['x+', 'X+', "Mirror beyond the selection's +X edge"],
	['x-', 'X\u2212', "Mirror beyond the selection's \u2212X edge"],
	['y+', 'Y+', 'Mirror above the selection (+Y edge)'],
	['y-', 'Y\u2212', 'Mirror below the selection (\u2212Y edge)'],
	['z+', 'Z+', "Mirror beyond the selection's +Z edge"],
	['z-', 'Z\u2212', "Mirror beyond the selection's \u2212Z edge"]
];
const MIRROR_CENTER: [MirrorDirection, string, string][] = [
	['x+', 'X', 'Mirror across the selection centre on X'],
	['y+', 'Y', 'Mirror across the selection centre on Y'],
	['z+', 'Z', 'Mirror across the selection centre on Z']
];

export function buildMirrorGroup(h: ToolbarHandlers): ToolbarGroup {
	const extremity = h.mirrorPivotMode === 'extremity';
	return {
		id: 'mirror-actions',
		label: 'Mirror',
		actions: [
			{
				id: 'mirror-pivot',
				label: extremity ? 'Pivot: Extremity' : 'Pivot: Center',
				text: extremity ? 'EDGE' : 'CTR',
				tooltip:
					'Mirror pivot — Extremity: plane on the selection edge, clones land flush beside. Center: plane through the selection centre. Click to switch.',
				onClick: h.onToggleMirrorPivot
			},
			...(extremity ? MIRROR_EXTREMITY : MIRROR_CENTER).map(([direction, text, label]) => ({
				id: `mirror-${direction}`,
				label,
				text,
				tooltip: `${label} — copies position only — orientation and focus are preserved`,
				onClick: () => h.onMirror(direction)
			}))
		]
	};
}

export function buildHelpGroup(h: ToolbarHandlers): ToolbarGroup {
	return {
		id: 'help-actions',
		label: 'Help',
		actions: [
			{
				id: 'keyboard-shortcuts',
				label: 'Keyboard Shortcuts',
				icon: 'keyboard',
				tooltip: 'Show all keyboard shortcuts',
				onClick: h.onOpenShortcutHelp
			}
		]
	};
}

export function buildToolbarGroups(h: ToolbarHandlers): ToolbarGroup[] {
	return [
		buildFileGroup(h),
		buildTransformGroup(h),
		buildAlignGroup(h),
		buildArrayGroup(h),
		buildMirrorGroup(h),
		buildHelpGroup(h)
	];
}
