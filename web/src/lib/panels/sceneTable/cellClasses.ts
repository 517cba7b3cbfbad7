/** The classes of a cell's face: a button for an editable cell (ringed while in a bulk range), else text. */
export const CELL_BUTTON_CLASS =
	'block w-full cursor-text truncate rounded border border-transparent px-1 text-left hover:border-gray-500';
export const CELL_BULK_CLASS = 'bg-amber-500/20 ring-2 ring-amber-400';
export const CELL_TEXT_CLASS = 'block truncate px-1';
/**
 * A selected row of the Scene Hierarchy table: a 2 px inset line in the focus accent round the row, drawn
 * by its cells (a table row paints no shadow of its own).
 */
export const SELECTED_ROW_CLASS =
	'[&>td]:shadow-[inset_0_2px_0_#a855f7,inset_0_-2px_0_#a855f7] [&>td:first-child]:shadow-[inset_2px_2px_0_#a855f7,inset_0_-2px_0_#a855f7] [&>td:last-child]:shadow-[inset_-2px_2px_0_#a855f7,inset_0_-2px_0_#a855f7]';
