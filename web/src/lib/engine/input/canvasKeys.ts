// The editor's keyboard shortcuts on the plan, and the undoable removal of the selection that Delete and
// Backspace run. The event manager hands in every key-down of the window whose target is no text field;
// keys outside the table below, or without their modifier, keep the browser's default.
import type { Object3D, Vector3 } from 'three';
import { RemoveObjectsCommand } from '../commands/RemoveObjectsCommand';
import type { CommandHistory } from '../history/CommandHistory';
import type { CloneManager } from '../edits/CloneManager';
import type { SelectionManager } from '../selection/SelectionManager';
import type { TransformManager } from '../edits/TransformManager';

/** What the keys use of the scene manager. */
export interface CanvasKeyTarget {
	transform: Pick<TransformManager, 'setMode' | 'runReleased'>;
	history: Pick<CommandHistory, 'undo' | 'redo' | 'do'>;
	selection: Pick<SelectionManager, 'copySelection' | 'getClipboard' | 'clearSelection' | 'getSelectedObjects'>;
	cloneManager: Pick<CloneManager, 'pasteAtPosition' | 'duplicate' | 'cloneOnAxis'>;
	helpers: { toggleGrids(): void };
	files: { markDirty(): void };
	focusOnSelection(): void;
	getMouseWorldPosition(): Vector3;
	refreshLabels(): void;
	notifyObjectsRemoved(objects: Object3D[]): void;
}

/** Removes the selected objects as one undoable step "Remove …"; nothing when none is selected. */
export function deleteSelection(sm: CanvasKeyTarget): void {
	const objects = sm.selection.getSelectedObjects();
	if (objects.length === 0) return;
	// Clearing first releases a multi-selection, so each object's remembered parent is its own.
	sm.selection.clearSelection();
	const onDirty = () => {
		sm.files.markDirty();
		sm.refreshLabels();
	};
	sm.history.do(new RemoveObjectsCommand(objects, onDirty, (removed) => sm.notifyObjectsRemoved(removed)));
}

export function handleCanvasKey(event: KeyboardEvent, sm: CanvasKeyTarget): void {
	const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
	const modifier = event.ctrlKey || event.metaKey;
	const run = (action: () => void) => {
		event.preventDefault();
		action();
	};
	switch (key) {
		case 't':
		case 'r':
		case 's':
			if (!modifier) sm.transform.setMode(key === 't' ? 'translate' : key === 'r' ? 'rotate' : 'scale');
			return;
		case 'f':
			sm.focusOnSelection();
			return;
		// Steps run with a multi-selection released, so objects they take out or put back keep their
		// world poses; objects a step took out of the plan leave the selection.
		case 'z':
			if (modifier) run(() => sm.transform.runReleased(() => (event.shiftKey ? sm.history.redo() : sm.history.undo())));
			return;
		case 'y':
			if (modifier) run(() => sm.transform.runReleased(() => sm.history.redo()));
			return;
		case 'c':
			if (modifier) run(() => sm.selection.copySelection());
			return;
		case 'v':
			if (modifier) run(() => sm.cloneManager.pasteAtPosition(sm.selection.getClipboard(), sm.getMouseWorldPosition()));
			return;
		case 'd':
			if (modifier) run(() => sm.cloneManager.duplicate());
			return;
		case 'arrowright':
			if (modifier) run(() => sm.cloneManager.cloneOnAxis('x'));
			return;
		case 'arrowdown':
			if (modifier) run(() => sm.cloneManager.cloneOnAxis('y'));
			return;
		case 'arrowup':
			if (modifier) run(() => sm.cloneManager.cloneOnAxis('z'));
			return;
		case 'escape':
			sm.selection.clearSelection();
			return;
		case 'delete':
		case 'backspace':
			deleteSelection(sm);
			return;
		case 'g':
			if (modifier) run(() => sm.helpers.toggleGrids());
			return;
	}
}
