// The two-click ruler drawing tool. Its operations arrive with the rulers.
export class RulerTool {}
