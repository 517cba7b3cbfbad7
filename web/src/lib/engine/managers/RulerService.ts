// Rulers made from a specification or drawn by hand. Its operations arrive with the rulers.
export class RulerService {
	constructor(readonly options: Record<string, unknown>) {}
}
