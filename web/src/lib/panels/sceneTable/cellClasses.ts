/** The classes of a cell's face: a button for an editable cell (ringed while in a bulk range), else text. */
export const CELL_BUTTON_CLASS =
	'block w-full cursor-text truncate rounded border border-transparent px-1 text-left hover:border-gray-500';
export const CELL_BULK_CLASS = 'bg-amber-500/20 ring-2 ring-amber-400';
export const CELL_TEXT_CLASS = 'block truncate px-1';
