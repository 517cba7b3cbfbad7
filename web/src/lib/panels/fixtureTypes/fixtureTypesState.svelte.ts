// The Fixture Types drawer's state and verbs: the plan's types walked once per change (only while the
// drawer is open), each type's picture, details and anchor being edited, and what each card's controls do
// to every fixture of its type. The drawer only draws this and calls the verbs.
import type { IdScheme, SceneManager } from '$lib/engine';
import { toastStore } from '$lib/common/toast.svelte';
import {
	clampAnchorComponent,
	getFixtureAnchor,
	loadFixtureAnchors,
	saveFixtureAnchor,
	type FixtureAnchor
} from '$lib/model/gdtf/anchors';
import type { GdtfFixtureModel } from '$lib/model/gdtf/fixtureModel';
import { GDTFBridgeService, GDTFService } from '$lib/model/gdtf/services';
import { planChanges } from '$lib/ui/changeSignal.svelte';
import {
	applyFixtureTypeAnchor,
	applyFixtureTypeColor,
	fixturesInPlan,
	loadGdtfThumbnail,
	setFixtureTypeMode,
	setFixtureTypeVisible,
	summarizeFixtureTypes,
	type FixtureTypeSummary,
	type TypedFixture
} from './fixtureTypes';

/** What the drawer is given. */
export interface FixtureTypesInputs {
	readonly sceneManager: SceneManager | null;
	readonly sceneVersion?: number;
	/** The drawer is open (so when absent). A closed one walks the plan again only once it opens. */
	readonly shown?: boolean;
}

export class FixtureTypesState {
	readonly thumbs = $state<Record<string, string | null>>({});
	expanded = $state<string | null>(null);
	readonly details = $state<Record<string, GdtfFixtureModel | null | 'loading'>>({});
	renaming = $state<string | null>(null);
	typedName = $state('');
	readonly pending = $state<Record<string, FixtureAnchor>>({});
	preview = $state({ open: false, path: '', spec: '', name: '' });
	#anchorsLoaded = $state(0);
	/** The drawer's own edits; the plan's changes come through the change signal. */
	#edits = $state(0);
	readonly #fetching = new Set<string>();
	readonly #in: FixtureTypesInputs;
	readonly #changes = planChanges(
		() => this.#in.sceneManager,
		() => this.#in.shown ?? true
	);
	#lastFixtures: TypedFixture[] | null = null;

	constructor(inputs: FixtureTypesInputs) {
		this.#in = inputs;
	}

	/** Moves after each change the cards show: the plan's (while open) and the drawer's own. */
	readonly version = $derived(this.#changes.version + this.#edits);

	// One walk of the plan per change serves every card: the summaries, and each type's fixtures.
	readonly planFixtures = $derived.by<TypedFixture[]>(() => {
		if (!(this.#in.shown ?? true) && this.#lastFixtures) return this.#lastFixtures;
		void this.version;
		void this.#in.sceneVersion;
		const sm = this.#in.sceneManager;
		return (this.#lastFixtures = sm ? fixturesInPlan(sm) : []);
	});

	readonly summaries = $derived.by(() => {
		const sm = this.#in.sceneManager;
		return sm ? summarizeFixtureTypes(sm, this.planFixtures) : [];
	});

	readonly byType = $derived.by(() => {
		const map = new Map<string, TypedFixture[]>();
		for (const f of this.planFixtures) {
			if (!f.gdtfSpec) continue;
			const list = map.get(f.gdtfSpec);
			if (list) list.push(f);
			else map.set(f.gdtfSpec, [f]);
		}
		return map;
	});

	readonly scheme = $derived.by(() => (void this.version, this.#in.sceneManager?.patchManager.getIdScheme() ?? 'X0Y'));

	readonly previewThumbs = $derived.by(() => {
		void this.version;
		const sm = this.#in.sceneManager;
		return this.preview.spec && sm ? sm.settings.getFixtureTypeThumbnails(this.preview.spec) : [];
	});

	#changed = () => this.#edits++;
	/** A card's own change (a fixture ID block renumbered): the cards read the plan again. */
	readonly onChanged = this.#changed;

	/** The saved anchors are read once; the cards then show them. */
	loadAnchors(): void {
		void loadFixtureAnchors().then(() => this.#anchorsLoaded++);
	}

	/** Each type's own picture is fetched once, after the cards are drawn, one file after another. */
	fetchThumbnails(): void {
		const wanted = this.summaries.filter((s) => !(s.gdtfSpec in this.thumbs) && !this.#fetching.has(s.gdtfSpec));
		if (wanted.length === 0) return;
		for (const s of wanted) this.#fetching.add(s.gdtfSpec);
		void (async () => {
			for (const s of wanted) {
				this.thumbs[s.gdtfSpec] = await loadGdtfThumbnail(s.gdtfPath);
				this.#fetching.delete(s.gdtfSpec);
			}
		})();
	}

	displayName = (s: FixtureTypeSummary) => s.customName || s.name;
	fixturesOf = (spec: string): TypedFixture[] => this.byType.get(spec) ?? [];
	currentMode = (s: FixtureTypeSummary) => this.fixturesOf(s.gdtfSpec)[0]?.gdtfMode || s.dmxModes[0] || '';
	isVisible = (s: FixtureTypeSummary) => this.fixturesOf(s.gdtfSpec)[0]?.visible !== false;
	anchorOf = (spec: string) => (void this.#anchorsLoaded, this.pending[spec] ?? getFixtureAnchor(spec));

	setScheme(scheme: IdScheme): void {
		this.#in.sceneManager?.patchManager.setIdScheme(scheme);
		this.#changed();
	}

	setColor(spec: string, color: string): void {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		applyFixtureTypeColor(sm, spec, color, () => sm.applyColors());
		this.#changed();
	}

	async setMode(spec: string, mode: string): Promise<void> {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		const result = await setFixtureTypeMode(sm, spec, mode, (path, m) => GDTFBridgeService.loadFixture(path, m));
		if (!result.ok) toastStore.error(result.error);
		else {
			sm.applyColors();
			sm.patchManager.invalidate();
		}
		this.#changed();
	}

	toggleVisible(s: FixtureTypeSummary): void {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		setFixtureTypeVisible(sm, s.gdtfSpec, !this.isVisible(s));
		this.#changed();
	}

	startRename(s: FixtureTypeSummary): void {
		this.renaming = s.gdtfSpec;
		this.typedName = this.displayName(s);
	}

	cancelRename(): void {
		this.renaming = null;
	}

	confirmRename(spec: string): void {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		sm.settings.setFixtureTypeCustomName(spec, this.typedName.trim());
		sm.files.markDirty();
		this.renaming = null;
		this.#changed();
	}

	setAnchor(spec: string, axis: 'x' | 'y' | 'z', value: string): void {
		this.pending[spec] = { ...this.anchorOf(spec), [axis]: clampAnchorComponent(Number(value)) };
	}

	async applyAnchor(spec: string): Promise<void> {
		const sm = this.#in.sceneManager;
		if (!sm) return;
		const a = this.anchorOf(spec);
		const offset = { x: clampAnchorComponent(a.x), y: clampAnchorComponent(a.y), z: clampAnchorComponent(a.z) };
		const saved = await saveFixtureAnchor(spec, offset);
		if (!saved.success) {
			toastStore.error(`Failed to save anchor offset: ${saved.error || 'unknown error'}`);
			return;
		}
		applyFixtureTypeAnchor(sm, spec, offset);
		this.#changed();
	}

	async inspect(s: FixtureTypeSummary): Promise<void> {
		if (this.expanded === s.gdtfSpec) {
			this.expanded = null;
			return;
		}
		this.expanded = s.gdtfSpec;
		if (s.gdtfSpec in this.details) return;
		this.details[s.gdtfSpec] = 'loading';
		this.details[s.gdtfSpec] = s.gdtfPath ? await GDTFService.parseGDTFFile(s.gdtfPath) : null;
	}

	openPreview(s: FixtureTypeSummary): void {
		this.preview = {
			open: true,
			path: s.gdtfPath,
			spec: s.gdtfSpec,
			name: s.customName || `${s.manufacturer} ${s.name}`.trim()
		};
	}

	clearThumbnails(spec: string): void {
		this.#in.sceneManager?.settings.clearFixtureTypeThumbnails(spec);
		this.#thumbnailsChanged();
	}

	captureThumbnail(url: string): void {
		this.#in.sceneManager?.settings.addFixtureTypeThumbnail(this.preview.spec, url);
		this.#thumbnailsChanged();
	}

	removeThumbnail(index: number): void {
		this.#in.sceneManager?.settings.removeFixtureTypeThumbnail(this.preview.spec, index);
		this.#thumbnailsChanged();
	}

	#thumbnailsChanged(): void {
		this.#in.sceneManager?.files.markDirty();
		this.#changed();
	}
}
