import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge, type ShellMode } from './bridge';
import { ErrorText, Section, Tabs, TrackerName } from './components';
import { DescriptionsPanel } from './DescriptionsPanel';
import { DryRunPanel } from './DryRunPanel';
import { DupePanel } from './DupePanel';
import { DvdMenuPanel } from './DvdMenuPanel';
import { FolderBrowser } from './FolderBrowser';
import { ImagesPanel } from './ImagesPanel';
import { parseTrackerList } from './jobs';
import { MetadataPanel } from './MetadataPanel';
import { PlaylistsPanel } from './PlaylistsPanel';
import {
  ID_FIELDS,
  NAME_FLAG_FIELDS,
  NAME_TEXT_FIELDS,
  parseIdOverrides,
  parseNameOverrides,
  settingsHints,
  type IdField,
  type ImageHostPolicy,
  type NameFlag,
  type ReleaseRef,
  type SettingsHints,
} from './release';
import { ScreenshotsPanel } from './ScreenshotsPanel';
import type { QuestionnaireAnswers } from './types';
import { UploadPanel } from './UploadPanel';

const PANELS = [
  { id: 'metadata', label: 'Metadata' },
  { id: 'screenshots', label: 'Screenshots' },
  { id: 'images', label: 'Images' },
  { id: 'menus', label: 'DVD menus' },
  { id: 'descriptions', label: 'Descriptions' },
  { id: 'playlists', label: 'Playlists' },
  { id: 'dupes', label: 'Duplicates' },
  { id: 'dryrun', label: 'Dry run' },
  { id: 'upload', label: 'Upload' },
] as const;
type PanelId = (typeof PANELS)[number]['id'];

/** Shared by every panel of one release: answers typed in the dry run travel to the upload. */
export interface ReleaseShared {
  release: ReleaseRef;
  hints: SettingsHints;
  policy: ImageHostPolicy | null;
  ignoreDupesFor: string[];
  answers: QuestionnaireAnswers;
  setAnswers: (a: QuestionnaireAnswers) => void;
  mode: ShellMode;
}

function panelFromHash(): PanelId {
  const id = location.hash.replace(/^#\/?/, '').split('/')[1] ?? '';
  return PANELS.find((p) => p.id === id)?.id ?? 'metadata';
}

const NO_HINTS: SettingsHints = { defaultTrackers: [], knownTrackers: [], imageHosts: [], screens: 4 };

export interface OpenRequest {
  path: string;
  n: number;
}

/** Picks a release (dialog, in-app browser, dropped path, history or typed path) and works on it panel by panel. */
export function ReleaseScreen({ mode, open, active }: { mode: ShellMode; open: OpenRequest | null; active: boolean }) {
  const [typed, setTyped] = useState(open?.path ?? '');
  const [path, setPath] = useState('');
  const [disc, setDisc] = useState('');
  const [browsing, setBrowsing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hints, setHints] = useState<SettingsHints>(NO_HINTS);
  const [known, setKnown] = useState<string[]>([]);
  const [policy, setPolicy] = useState<ImageHostPolicy | null>(null);
  const [trackersText, setTrackersText] = useState('');
  const [ignoreText, setIgnoreText] = useState('');
  const [ids, setIds] = useState<Partial<Record<IdField, string>>>({});
  const [nameTexts, setNameTexts] = useState<Partial<Record<string, string>>>({});
  const [nameFlags, setNameFlags] = useState<Partial<Record<string, NameFlag>>>({});
  const [answers, setAnswers] = useState<QuestionnaireAnswers>({});
  const [panel, setPanel] = useState<PanelId>(panelFromHash);
  const [visited, setVisited] = useState<Set<PanelId>>(() => new Set([panelFromHash()]));

  // Read again each time the screen is shown: the settings may have been saved meanwhile.
  useEffect(() => {
    if (!active) return;
    void bridge.answer('GetConfig').then((a) => {
      if (!a.result) return;
      try {
        const h = settingsHints(JSON.parse(a.result));
        setHints(h);
        setTrackersText((cur) => cur || h.defaultTrackers.join(' '));
      } catch {
        // The settings screen reports unreadable settings.
      }
    });
    void bridge.answer('ListKnownTrackers').then((a) => setKnown(a.result ?? []));
    void bridge.answer('GetImageHostPolicyMetadata').then((a) => a.result && setPolicy(a.result));
  }, [active]);

  const root = useRef<HTMLDivElement>(null);
  const selectRef = useRef<(id: string) => void>(() => undefined);
  useEffect(() => {
    // Alt+Shift+1..9 pick a step of the release while this screen is shown.
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || !e.shiftKey || e.ctrlKey || e.metaKey || !root.current?.offsetParent) return;
      const m = /^Digit([1-9])$/.exec(e.code);
      const p = m ? PANELS[Number(m[1]) - 1] : undefined;
      if (!p) return;
      e.preventDefault();
      selectRef.current(p.id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (open) void choose(open.path);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open?.n]);

  async function choose(p: string) {
    const next = p.trim();
    setTyped(next);
    setBrowsing(false);
    if (!next) return;
    if (next !== path) {
      // Overrides and answers belong to one release.
      setIds({});
      setNameTexts({});
      setNameFlags({});
      setAnswers({});
    }
    setPath(next);
    setDisc('');
    setVisited(new Set([panel]));
    const a = await bridge.answer('DetectDiscType', next);
    setDisc(a.result ?? '');
    setError(a.error ?? null);
  }

  async function browse() {
    if (mode !== 'window') {
      setBrowsing(true);
      return;
    }
    const a = await bridge.answer('BrowsePath');
    if (a.error) setError(a.error);
    else if (a.result) await choose(a.result);
  }

  const parsedIds = parseIdOverrides(ids);
  const idError = 'bad' in parsedIds ? `${parsedIds.bad} must be a number` : null;
  const trackers = useMemo(() => parseTrackerList(trackersText), [trackersText]);
  const ignoreDupesFor = useMemo(() => parseTrackerList(ignoreText), [ignoreText]);
  const overrides = 'value' in parsedIds ? parsedIds.value : null;
  const parsedNames = parseNameOverrides(nameTexts, nameFlags);
  const nameError = 'bad' in parsedNames ? `${parsedNames.bad} must be a year` : null;
  const nameOverrides = 'value' in parsedNames ? parsedNames.value : null;
  const overridesKey = JSON.stringify([overrides, nameOverrides]);
  const release = useMemo<ReleaseRef>(
    () => ({ path, overrides, nameOverrides, trackers, disc }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [path, overridesKey, trackers, disc],
  );

  function select(id: string) {
    const p = id as PanelId;
    setPanel(p);
    history.replaceState(null, '', `#/release/${p}`);
    setVisited((v) => (v.has(p) ? v : new Set(v).add(p)));
  }

  selectRef.current = select;

  const shared: ReleaseShared = { release, hints, policy, ignoreDupesFor, answers, setAnswers, mode };
  const suggestions = [...new Set([...hints.knownTrackers, ...known])].sort();
  return (
    <div ref={root}>
      <Section title="Release">
        <form
          class="row"
          onSubmit={(e) => {
            e.preventDefault();
            void choose(typed);
          }}
        >
          <input class="grow" aria-label="Release path" placeholder="/path/to/release (or drop it on the window)" value={typed} onInput={(e) => setTyped(e.currentTarget.value)} />
          <button type="button" onClick={browse}>
            Browse…
          </button>
          <button type="submit">Open</button>
        </form>
        {browsing && <FolderBrowser start={typed} onPick={choose} onCancel={() => setBrowsing(false)} />}
        <ErrorText error={error} />
        <div class="row wrap">
          <label class="grow">
            Trackers{' '}
            <input class="wide" aria-label="trackers" list="known-trackers" placeholder="e.g. BLU AITHER" value={trackersText} onInput={(e) => setTrackersText(e.currentTarget.value)} />
          </label>
          <label>
            Ignore duplicates on{' '}
            <input aria-label="ignore duplicates on trackers" placeholder="trackers" value={ignoreText} onInput={(e) => setIgnoreText(e.currentTarget.value)} />
          </label>
          <datalist id="known-trackers">
            {suggestions.map((t) => (
              <option key={t} value={t} />
            ))}
          </datalist>
        </div>
        {trackers.length > 0 && (
          <p class="chips">
            {trackers.map((t) => (
              <TrackerName key={t} tracker={t} />
            ))}
          </p>
        )}
        <details>
          <summary>External id overrides{overrides ? ` (${Object.keys(overrides).length})` : ''}</summary>
          <div class="row wrap">
            {ID_FIELDS.map((f) => (
              <label key={f}>
                {f.replace(/ID$/, '')}{' '}
                <input size={10} aria-label={`${f} override`} value={ids[f] ?? ''} onInput={(e) => setIds({ ...ids, [f]: e.currentTarget.value })} />
              </label>
            ))}
          </div>
          <ErrorText error={idError} />
        </details>
        <details>
          <summary>Release name overrides{nameOverrides ? ` (${Object.keys(nameOverrides).length})` : ''}</summary>
          <div class="row wrap">
            {[...NAME_TEXT_FIELDS, 'ManualYear'].map((f) => (
              <label key={f}>
                {f}{' '}
                <input size={12} aria-label={`${f} override`} value={nameTexts[f] ?? ''} onInput={(e) => setNameTexts({ ...nameTexts, [f]: e.currentTarget.value })} />
              </label>
            ))}
          </div>
          <div class="row wrap">
            {NAME_FLAG_FIELDS.map((f) => (
              <label key={f}>
                {f}{' '}
                <select aria-label={`${f} override`} value={nameFlags[f] ?? ''} onChange={(e) => setNameFlags({ ...nameFlags, [f]: e.currentTarget.value as NameFlag })}>
                  <option value="">as found</option>
                  <option value="yes">yes</option>
                  <option value="no">no</option>
                </select>
              </label>
            ))}
          </div>
          <ErrorText error={nameError} />
        </details>
        {path && (
          <>
            <p class="muted">
              <code>{path}</code>
              {disc && <> · disc structure {disc}</>}
            </p>
            <Tabs tabs={PANELS.map((p, i) => ({ id: p.id, label: p.label, title: `Alt+Shift+${i + 1}` }))} current={panel} onSelect={select} label="Release steps" />
            {PANELS.map((p) =>
              visited.has(p.id) ? (
                <div key={`${path}:${p.id}`} role="tabpanel" id={`tabpanel-${p.id}`} aria-labelledby={`tab-${p.id}`} hidden={panel !== p.id}>
                  <PanelBody id={p.id} shared={shared} />
                </div>
              ) : null,
            )}
          </>
        )}
      </Section>
    </div>
  );
}

function PanelBody({ id, shared }: { id: PanelId; shared: ReleaseShared }) {
  switch (id) {
    case 'metadata':
      return <MetadataPanel shared={shared} />;
    case 'screenshots':
      return <ScreenshotsPanel shared={shared} />;
    case 'images':
      return <ImagesPanel shared={shared} />;
    case 'menus':
      return <DvdMenuPanel shared={shared} />;
    case 'descriptions':
      return <DescriptionsPanel shared={shared} />;
    case 'playlists':
      return <PlaylistsPanel shared={shared} />;
    case 'dupes':
      return <DupePanel shared={shared} />;
    case 'dryrun':
      return <DryRunPanel shared={shared} />;
    case 'upload':
      return <UploadPanel shared={shared} />;
  }
}
