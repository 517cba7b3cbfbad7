// Which editor drawers are open and the state of modals by id; saved with the show as `uiState`.

export interface UIStateRecord {
	drawers: Record<string, boolean>;
	modals: Record<string, unknown>;
}

export class UIState {
	drawers: Record<string, boolean> = {};
	modals: Record<string, unknown> = {};

	isDrawerOpen(id: string): boolean {
		return this.drawers[id] === true;
	}
	toggleDrawer(id: string): void {
		this.drawers[id] = !this.isDrawerOpen(id);
	}
	setDrawer(id: string, open: boolean): void {
		this.drawers[id] = open;
	}
	/** Closes every drawer present, then opens this one. */
	openExclusive(id: string): void {
		for (const key of Object.keys(this.drawers)) this.drawers[key] = false;
		this.drawers[id] = true;
	}
	/** The first open drawer in insertion order, or null. */
	getOpenDrawerId(): string | null {
		return Object.keys(this.drawers).find((k) => this.drawers[k] === true) ?? null;
	}
	setModal(id: string, value: unknown): void {
		this.modals[id] = value;
	}
	getModal(id: string): unknown {
		return this.modals[id];
	}
	clearModal(id: string): void {
		delete this.modals[id];
	}
	toJSON(): UIStateRecord {
		return { drawers: { ...this.drawers }, modals: { ...this.modals } };
	}
	fromJSON(record: Partial<UIStateRecord> | null | undefined): void {
		this.drawers = { ...(record?.drawers ?? {}) };
		this.modals = { ...(record?.modals ?? {}) };
	}
}
