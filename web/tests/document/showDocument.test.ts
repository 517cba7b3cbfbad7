import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serializeShow, type ShowDocument } from '$lib/document/showDocument';
import { restoreShow } from '$lib/document/showRestore';
import { toShowText } from '$lib/model/showText';
import { resetRestoreServices } from '$lib/model/restoreServices';
import { resetTechnicalFile } from '$lib/model/technicalFileStore';
import { makeSceneManager, predictableUuids } from '../support/scene';
import { buildSamplePlan } from '../../src/test-pages/samplePlan';
import { holdSelection } from '../support/heldSelection';

const GOLDEN = join(__dirname, '..', 'fixtures', 'sample-show.json');
const ENTRY = { name: 'Sample Show', created: '2026-03-01T09:00:00.000Z' };

/** The fields a save makes anew each time: the time of the save and the snapshot's ids and time. */
function withoutRegenerated(text: string): string {
	const doc = JSON.parse(text) as ShowDocument;
	doc.modifiedAt = '<save time>';
	doc.lastViewState.id = '<snapshot>';
	doc.lastViewState.createdAt = 0;
	doc.lastViewState.camera.id = '<snapshot camera>';
	return toShowText(doc);
}

let restoreUuids: () => void;

beforeEach(() => {
	vi.useFakeTimers({ toFake: ['Date'] });
	vi.setSystemTime(new Date('2026-03-02T10:00:00.000Z'));
	restoreUuids = predictableUuids();
	vi.spyOn(console, 'log').mockImplementation(() => {});
	resetTechnicalFile();
	resetRestoreServices();
});

afterEach(() => {
	restoreUuids();
	vi.useRealTimers();
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('show document', () => {
	it('writes the sample plan as the golden text', () => {
		const { sm } = makeSceneManager();
		buildSamplePlan(sm);
		const text = toShowText(serializeShow(sm, ENTRY));
		if (process.env.UPDATE_GOLDEN || !existsSync(GOLDEN)) writeFileSync(GOLDEN, text);
		expect(text).toBe(readFileSync(GOLDEN, 'utf8'));
		expect(text.endsWith('\n')).toBe(false);
	});

	it.each([
		['nothing selected', false],
		['three objects held by a multi-selection', true]
	])('serialize, restore, serialize gives the same text with %s', async (_case, held) => {
		const { sm } = makeSceneManager();
		const plan = buildSamplePlan(sm);
		const plain = toShowText(serializeShow(sm, ENTRY));
		if (held) holdSelection(sm, [plan.spot, plan.wash2, plan.support]);
		const first = toShowText(serializeShow(sm, ENTRY));
		if (held) {
			// Held objects are written under their own parents, with transforms equal to the plain ones.
			const a = JSON.parse(plain) as ShowDocument;
			const b = JSON.parse(first) as ShowDocument;
			for (const record of a.objects) {
				const other = b.objects.find((o) => o.id === record.id)!;
				expect(other.parentId).toBe(record.parentId);
				for (const key of ['position', 'rotation', 'scale'] as const) {
					(record[key] as unknown[]).forEach((v, i) =>
						typeof v === 'number' ? expect(other[key][i]).toBeCloseTo(v, 12) : expect(other[key][i]).toBe(v)
					);
				}
			}
			expect(b.objects.map((o) => o.name)).not.toContain('TransformGroup');
		}
		const { sm: reopened } = makeSceneManager();
		const view = await restoreShow(reopened, JSON.parse(first));
		// As the show page does once the canvas has its size.
		reopened.recallLastViewState(view!);
		const second = toShowText(serializeShow(reopened, ENTRY));
		expect(withoutRegenerated(second)).toBe(withoutRegenerated(first));
		// Restoring into the same scene that holds the selection releases it first.
		if (held) {
			sm.recallLastViewState((await restoreShow(sm, JSON.parse(first)))!);
			expect(sm.children.some((c) => c.name === 'TransformGroup')).toBe(false);
			expect(withoutRegenerated(toShowText(serializeShow(sm, ENTRY)))).toBe(withoutRegenerated(first));
		}
	});

	it('leaves optional keys out of a show with one empty layer', () => {
		const { sm } = makeSceneManager();
		sm.createLayer('Main Layer');
		const doc = serializeShow(sm, { name: 'Empty', created: '' });
		expect(Object.keys(doc)).toEqual([
			'name',
			'version',
			'modifiedAt',
			'objects',
			'lastViewState',
			'activeLayerUuid',
			'camera',
			'settings',
			'uiState',
			'labelConfig',
			'technicalFile'
		]);
		expect(doc.objects).toEqual([
			expect.objectContaining({ parentId: null, type: 'MVRLayer', castShadow: false, mvrType: 'Layer' })
		]);
		expect(doc.technicalFile!.pages).toHaveLength(1);
		expect(doc.modifiedAt).toBe('2026-03-02T10:00:00.000Z');
	});
});
