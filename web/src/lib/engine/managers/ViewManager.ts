// Saved views. Its operations arrive with saved views; it already holds the managers it reads.
export class ViewManager {
	constructor(readonly managers: Record<string, unknown>) {}
}
