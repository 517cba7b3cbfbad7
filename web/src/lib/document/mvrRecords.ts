// The fields a plan object carries through an MVR exchange, each spelt three ways: the import record's
// key (`MvrImportObject`, what import_mvr answers), the show file's key (also the plan object's property,
// or its `userData` key) and the export record's key (`MvrData`, what export_mvr reads). The import and
// the export take their fields from this one table, so a field added here goes the whole way, and no
// side can spell or check it its own way.
import type { MvrData, MvrImportObject } from '$lib/bridge/commands/mvr';
import {
	breakList,
	KEPT_ELEMENTS_KEY,
	KEPT_SYMBOLS_KEY,
	keptElementList,
	UNPATCHED_BREAKS_KEY
} from '$lib/model/mvrKept';
import type { ShowObjectRecord } from '$lib/model/showRecords';

/**
 * The `userData` key of a name the import made up for an object the file left unnamed: the export
 * writes such an object unnamed again while it still has that name.
 */
export const GENERATED_NAME_KEY = 'mvrGeneratedName';

/** The name an object is exported with: none for a name the import made up and the user kept. */
export function exportedName(object: { name: string; userData: Record<string, unknown> }): string {
	return object.userData[GENERATED_NAME_KEY] === object.name ? '' : object.name;
}

/** The kinds whose model files an exchange keeps (and with them the symbols that stand for some). */
export const MVR_GEOMETRY_KINDS: ReadonlySet<string> = new Set([
	'MVRSceneObject',
	'MVRTruss',
	'MVRSupport',
	'MVRVideoScreen',
	'MVRProjector',
	'MVRFocusPoint'
]);

/**
 * What a value is, which says when it counts as set: a text that is not empty, a finite number, a
 * boolean, a colour record, a list that is not empty (addresses, element trees, break numbers).
 */
type FieldValue = 'text' | 'number' | 'boolean' | 'color' | 'addresses' | 'elements' | 'breaks';

export interface MvrField {
	importKey: keyof MvrImportObject;
	showKey: string;
	exportKey: keyof MvrData;
	value: FieldValue;
	/** The show file keeps it in the object's `userData` rather than as a property. */
	inUserData?: true;
	/** The only kinds that carry it, both ways; every kind when absent. */
	kinds?: ReadonlySet<string>;
	/** The kinds the export sends it for, when fewer than carry it (the scene writer writes it for no other). */
	exportKinds?: ReadonlySet<string>;
	/** A fixture always sends it, with this value when it has none; other kinds send it only when set. */
	fixtureDefault?: null | 0 | [];
	/** The import's value when the record has none. */
	importDefault?: false;
	/** Sent as a file name inside the GDTF folder (`gdtfSpecFileName`). */
	asFileName?: true;
}

const FIXTURE: ReadonlySet<string> = new Set(['MVRFixture']);
const SUPPORT: ReadonlySet<string> = new Set(['MVRSupport']);

/** In the order a show record and an export record list them. */
export const MVR_FIELDS: readonly MvrField[] = [
	{ importKey: 'classing', showKey: 'classing', exportKey: 'classing', value: 'text' },
	{
		importKey: 'gdtfSpec',
		showKey: 'gdtfSpec',
		exportKey: 'gdtfSpec',
		value: 'text',
		fixtureDefault: null,
		asFileName: true
	},
	{ importKey: 'gdtfMode', showKey: 'gdtfMode', exportKey: 'gdtfMode', value: 'text', fixtureDefault: null },
	{ importKey: 'fixtureId', showKey: 'fixtureID', exportKey: 'fixtureID', value: 'text', fixtureDefault: null },
	{
		importKey: 'fixtureIdNumeric',
		showKey: 'fixtureIDNumeric',
		exportKey: 'fixtureIDNumeric',
		value: 'number',
		fixtureDefault: 0
	},
	{ importKey: 'addresses', showKey: 'addresses', exportKey: 'addresses', value: 'addresses', fixtureDefault: [] },
	{ importKey: 'unitNumber', showKey: 'unitNumber', exportKey: 'unitNumber', value: 'number' },
	{ importKey: 'focusUuid', showKey: 'focus', exportKey: 'focus', value: 'text', exportKinds: FIXTURE },
	{ importKey: 'positionUuid', showKey: 'mvrPosition', exportKey: 'mvrPosition', value: 'text' },
	{ importKey: 'color', showKey: 'color', exportKey: 'color', value: 'color', exportKinds: FIXTURE },
	{
		importKey: 'dmxInvertPan',
		showKey: 'dmxInvertPan',
		exportKey: 'dmxInvertPan',
		value: 'boolean',
		exportKinds: FIXTURE,
		importDefault: false
	},
	{
		importKey: 'dmxInvertTilt',
		showKey: 'dmxInvertTilt',
		exportKey: 'dmxInvertTilt',
		value: 'boolean',
		exportKinds: FIXTURE,
		importDefault: false
	},
	{ importKey: 'function', showKey: 'function', exportKey: 'function', value: 'text' },
	{ importKey: 'customId', showKey: 'customId', exportKey: 'customId', value: 'number' },
	{ importKey: 'customIdType', showKey: 'customIdType', exportKey: 'customIdType', value: 'number' },
	{ importKey: 'multipatch', showKey: 'multipatch', exportKey: 'multipatch', value: 'text' },
	{ importKey: 'chainLength', showKey: 'chainLength', exportKey: 'chainLength', value: 'number', kinds: SUPPORT },
	{
		importKey: 'keptElements',
		showKey: KEPT_ELEMENTS_KEY,
		exportKey: 'keptElements',
		value: 'elements',
		inUserData: true
	},
	{
		importKey: 'symbols',
		showKey: KEPT_SYMBOLS_KEY,
		exportKey: 'symbols',
		value: 'elements',
		inUserData: true,
		exportKinds: MVR_GEOMETRY_KINDS
	},
	{
		importKey: 'unpatchedBreaks',
		showKey: UNPATCHED_BREAKS_KEY,
		exportKey: 'unpatchedBreaks',
		value: 'breaks',
		inUserData: true
	}
];

/** One DMX address in its three spellings: the break is `breakId` in MVR records, `break` on the plan. */
const ADDRESS_BREAK = { importKey: 'breakId', showKey: 'break', exportKey: 'breakId' } as const;

interface AnyAddress {
	universe: number;
	address: number;
	[key: string]: unknown;
}

function renamedAddresses(list: readonly AnyAddress[], from: string, to: string, fallback?: number) {
	return list.map((a) => ({ universe: a.universe, address: a.address, [to]: a[from] ?? fallback }));
}

/**
 * A GDTF spec as a file name inside the GDTF folder: its last path segment, so "../../x" or "a/b.gdtf"
 * never names a file outside that folder.
 */
export function gdtfSpecFileName(spec: string): string {
	const last = spec.trim().split(/[/\\]/).pop() ?? '';
	return last === '.' || last === '..' ? '' : last;
}

const carries = (field: MvrField, type: string) => !field.kinds || field.kinds.has(type);

/**
 * The table's fields of an import record, written into its show record: its properties, and the kept
 * element trees into its `userData`. Absent values stay absent, but for the booleans' defaults.
 */
export function importedShowFields(record: MvrImportObject, out: ShowObjectRecord): void {
	const source = record as unknown as Record<string, unknown>;
	for (const field of MVR_FIELDS) {
		if (!carries(field, record.type)) continue;
		const value = source[field.importKey];
		if (field.inUserData) {
			if (Array.isArray(value) && value.length > 0) out.userData[field.showKey] = value;
		} else if (field.value === 'addresses') {
			if (Array.isArray(value))
				out[field.showKey] = renamedAddresses(value, ADDRESS_BREAK.importKey, ADDRESS_BREAK.showKey);
		} else if (value !== undefined && value !== null) out[field.showKey] = value;
		else if (field.importDefault !== undefined) out[field.showKey] = field.importDefault;
	}
}

/** The value as the export sends it, or undefined when it counts as not set. */
function exportValue(field: MvrField, value: unknown): unknown {
	switch (field.value) {
		case 'text':
			if (typeof value !== 'string' || value === '') return undefined;
			return field.asFileName ? gdtfSpecFileName(value) || null : value;
		case 'number':
			return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
		case 'boolean':
			return typeof value === 'boolean' ? value : undefined;
		case 'color':
			return value && typeof value === 'object' ? value : undefined;
		case 'addresses':
			return Array.isArray(value) && value.length > 0
				? renamedAddresses(value as AnyAddress[], ADDRESS_BREAK.showKey, ADDRESS_BREAK.exportKey, 0)
				: undefined;
		case 'elements': {
			const list = keptElementList(value);
			return list.length > 0 ? list : undefined;
		}
		case 'breaks': {
			const list = breakList(value);
			return list.length > 0 ? list : undefined;
		}
	}
}

/**
 * The table's fields of a plan object, written into its export record. A fixture always sends the
 * fields that have a fixture default (a text as it is, even empty); everything else goes only when set.
 */
export function exportedFields(object: { type: string; userData: Record<string, unknown> }, record: MvrData): void {
	const fields = object as unknown as Record<string, unknown>;
	const out = record as unknown as Record<string, unknown>;
	const fixture = object.type === 'MVRFixture';
	for (const field of MVR_FIELDS) {
		if (!carries(field, object.type) || (field.exportKinds && !field.exportKinds.has(object.type))) continue;
		const value = field.inUserData ? object.userData[field.showKey] : fields[field.showKey];
		let sent = exportValue(field, value);
		if (fixture && field.fixtureDefault !== undefined && sent === undefined) {
			const kept = field.value === 'text' && typeof value === 'string';
			sent = kept ? value : field.value === 'addresses' ? [] : field.fixtureDefault;
		}
		if (sent !== undefined) out[field.exportKey] = sent;
	}
}
