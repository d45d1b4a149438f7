import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge, type ShellMode } from '../bridge/bridge';
import { ErrorText, focusOpenedStep, StatusLine } from '../components/components';
import { DescriptionsPanel } from './panels/DescriptionsPanel';
import { DryRunPanel } from './panels/DryRunPanel';
import { DupePanel } from './panels/DupePanel';
import { DvdMenuPanel } from './panels/DvdMenuPanel';
import { FolderBrowser } from '../components/FolderBrowser';
import { ImagesPanel } from './panels/ImagesPanel';
import { parseTrackerList, trackerSetKey } from '../bridge/jobs';
import { MetadataPanel } from './panels/MetadataPanel';
import { PlaylistsPanel } from './panels/PlaylistsPanel';
import {
  ID_FIELDS,
  idOverrideTexts,
  nameOverrideForm,
  NAME_FLAG_FIELDS,
  NAME_TEXT_FIELDS,
  parseIdOverrides,
  parseNameOverrides,
  settingsHints,
  type IdField,
  type NameFlag,
  type ReleaseRef,
  type SettingsHints,
  notOpenedText,
  uploadElsewhereText,
  unknownTrackersProblem,
  unknownTrackersText,
} from './state/release';
import { plainError } from '../words/plain';
import { ScreenshotsPanel } from './panels/ScreenshotsPanel';
import { onSettingsApplied } from '../bridge/settings-applied';
import { fieldLabel } from '../words/settings-form';
import { nextButton, STATE_LABELS, STEPS, type StepBoard, type StepId, type StepInfo, type StepState } from './state/steps';
import { lastUploads, uploadedTrackers, videoProblem, withDupeCheck, type StoredRelease } from './state/release-state';
import { findFinishedDupeChecks, stepsWithReleaseJobs } from './state/release-jobs';
import { descriptionRebuildKey, dupeOutcomeOf, eventConcerns, pendingAfterAnswer, pendingEnded, pendingStarted, shownSteps, storedSignature, viewBoard, type PendingCalls } from './state/step-truth';
import { createStepsRefresher } from './state/steps-refresh';
import { useProgramUp } from '../components/hooks';
import { RELEASE_STEPS_EVENT } from '../bridge/bridge-methods';
import { forgetReleaseJobs } from '../bridge/jobs';
import { keepOpenRelease, keptOpenRelease } from './state/open-release';
import type { DryRunFindings } from './state/upload-refusals';
import type { DupeCheckSnapshot } from '../bridge/jobs';
import type { ImageHostPolicy, MetadataPreview, QuestionnaireAnswers, ReleaseSteps } from '../bridge/types';
import { UploadPanel } from './panels/UploadPanel';
import type { ReleaseShared } from './state/release-shared';

type PanelId = StepId;

// The ids and trackers are typed a letter at a time: the program is asked once they rest.
const INPUTS_REST_MS = 200;
// A burst of changes (a job's end, a save) is read in one call.
const EVENT_COALESCE_MS = 50;

function panelFromHash(): PanelId {
  const id = location.hash.replace(/^#\/?/, '').split('/')[1] ?? '';
  return STEPS.find((p) => p.id === id)?.id ?? 'open';
}

const NO_HINTS: SettingsHints = { defaultTrackers: [], knownTrackers: [], imageHosts: [], screens: 4, minUploadedScreenshots: 0 };

export interface OpenRequest {
  path: string;
  n: number;
}

/** Picks a release (dialog, in-app browser, dropped path, history or typed path) and works on it panel by panel. */
export function ReleaseScreen({ mode, open, settingsSaved }: { mode: ShellMode; open: OpenRequest | null; settingsSaved: number }) {
  // After a reload, the release this tab had open, with its trackers, on the step shown.
  const [kept] = useState(() => (open ? null : keptOpenRelease()));
  const [typed, setTyped] = useState(open?.path ?? kept?.path ?? '');
  const [path, setPath] = useState('');
  const [disc, setDisc] = useState('');
  const [browsing, setBrowsing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A tracker name the program does not know, said by the Trackers field.
  const [trackersError, setTrackersError] = useState<string | null>(null);
  const [hints, setHints] = useState<SettingsHints>(NO_HINTS);
  const [known, setKnown] = useState<string[]>([]);
  const [policy, setPolicy] = useState<ImageHostPolicy | null>(null);
  const [trackersText, setTrackersText] = useState(kept?.trackers ?? '');
  // The settings' default goes only into a field nobody is at: written under a paste or a
  // keystroke in flight, it would be joined to what was typed.
  const trackersField = useRef<HTMLInputElement>(null);
  const [ignoreText, setIgnoreText] = useState(kept?.ignoreDupes ?? '');
  const [ids, setIds] = useState<Partial<Record<IdField, string>>>({});
  const [nameTexts, setNameTexts] = useState<Partial<Record<string, string>>>({});
  const [nameFlags, setNameFlags] = useState<Partial<Record<string, NameFlag>>>({});
  const [answers, setAnswers] = useState<QuestionnaireAnswers>({});
  const [panel, setPanel] = useState<PanelId>(panelFromHash);
  const [visited, setVisited] = useState<Set<PanelId>>(() => new Set([panelFromHash()]));
  // Open is the page's own step; every other step is drawn from the program's answer.
  const [openInfo, setOpenInfo] = useState<StepInfo>({ state: 'idle', note: '' });
  const [answer, setAnswer] = useState<{ steps: ReleaseSteps; trackers: string } | null>(null);
  const [pending, setPending] = useState<PendingCalls>({});
  // Mirrors pending at once: a call may end before the page draws again.
  const pendingRef = useRef(pending);
  const [waitingFor, setWaitingFor] = useState<string[] | null>(null);
  const [metadata, setMetadata] = useState<MetadataPreview | null>(null);
  const [dupeChecks, setDupeChecks] = useState<DupeCheckSnapshot[]>([]);
  const addDupeCheck = useCallback((snap: DupeCheckSnapshot) => setDupeChecks((cur) => withDupeCheck(cur, snap)), []);
  const [dryRun, setDryRun] = useState<DryRunFindings | null>(null);
  const [stored, setStored] = useState<StoredRelease | null>(null);
  const [unusedEdits, setUnusedEdits] = useState<string[]>([]);
  // The inputs the program's answer is asked for: always those of now.
  const askRef = useRef<{ path: string; overrides: unknown; nameOverrides: unknown; trackers: string[] }>({ path: '', overrides: null, nameOverrides: null, trackers: [] });
  const usedTaken = useRef(false);
  // Where the ids or name overrides were last typed (null: not since the open release was
  // opened): they belong to that release, and what the program held of them, coming back a
  // moment later, never replaces them.
  // The ids and the name overrides are kept apart: ids typed for the next release leave the
  // Edition typed for the one open behind.
  const typedFor = useRef<TypedInputs>({ ids: null, names: null });
  const noteTyped = (kind: keyof TypedInputs) => {
    typedFor.current = { ...typedFor.current, [kind]: { box: typed.trim(), open: path } };
  };
  // Only boxes still empty are filled: what was typed meanwhile stays.
  const takeUsed = (steps: ReleaseSteps) => {
    const ids = idOverrideTexts(steps.UsedIDs);
    const names = nameOverrideForm(steps.UsedNameOverrides);
    const empty = (o: Partial<Record<string, string>>) => Object.values(o).every((v) => !v?.trim());
    if (!typedFor.current.ids && Object.keys(ids).length > 0) setIds((cur) => (empty(cur) ? ids : cur));
    if (typedFor.current.names) return;
    if (Object.keys(names.texts).length > 0) setNameTexts((cur) => (empty(cur) ? names.texts : cur));
    if (Object.keys(names.flags).length > 0) setNameFlags((cur) => (Object.values(cur).every((v) => !v) ? names.flags : cur));
  };
  const refresher = useMemo(
    () =>
      createStepsRefresher(async (asked) => {
        const q = askRef.current;
        if (!q.path) return;
        const a = await bridge.answer('GetReleaseSteps', q.path, q.overrides as never, q.nameOverrides as never, q.trackers);
        const now = askRef.current;
        // An answer for a release no longer open, or for ids typed over since, is not drawn.
        if (!a.result || a.error || now.path !== q.path || JSON.stringify([now.overrides, now.nameOverrides]) !== JSON.stringify([q.overrides, q.nameOverrides])) return;
        const steps = a.result;
        setAnswer({ steps, trackers: trackerSetKey(q.trackers) });
        // The first answer after Open fills empty boxes with what the release was worked on
        // with (after a restart the program holds no preview to take them from).
        if (!usedTaken.current) {
          usedTaken.current = true;
          const typedNow = askRef.current;
          if (q.overrides === null && q.nameOverrides === null && typedNow.overrides === null && typedNow.nameOverrides === null) takeUsed(steps);
        }
        pendingRef.current = pendingAfterAnswer(pendingRef.current, steps, asked);
        setPending(pendingRef.current);
      }),
    [],
  );
  useEffect(() => () => refresher.stop(), [refresher]);
  const report = useCallback((step: StepId, state: StepState, note = '') => {
    if (step === 'open') {
      setOpenInfo({ state, note: state === 'failed' ? plainError(note) : note });
      return;
    }
    // A panel may report on every render: the same call saying the same again changes nothing.
    const next = state === 'running' ? pendingStarted(pendingRef.current, step, note) : pendingEnded(pendingRef.current, step, refresher.asked());
    if (next === pendingRef.current) return;
    pendingRef.current = next;
    setPending(next);
    // Ended: the program's next answer says how, for every tab alike.
    if (state !== 'running') refresher.request(0);
  }, []);
  const steps = shownSteps(answer?.steps, disc);
  const setPreview = useCallback((m: MetadataPreview | null) => setMetadata(m), []);
  // The checks the page no longer trusts go for good: a reload must not find them again.
  const clearDupeChecks = useCallback(() => {
    setDupeChecks([]);
    if (pathRef.current) forgetReleaseJobs('dupes', pathRef.current);
    setVisited((v) => (v.has('dupes') ? new Set([...v].filter((id) => id !== 'dupes')) : v));
  }, []);

  // Read once, and again after each save of the settings.
  useEffect(() => {
    void bridge.answer('GetConfig').then((a) => {
      if (!a.result) return;
      try {
        const h = settingsHints(JSON.parse(a.result));
        setHints(h);
        const editing = typeof document !== 'undefined' && trackersField.current !== null && document.activeElement === trackersField.current;
        if (!editing) setTrackersText((cur) => cur || h.defaultTrackers.join(' '));
      } catch {
        // The settings screen reports unreadable settings.
      }
    });
    void bridge.answer('ListKnownTrackers').then((a) => setKnown(a.result ?? []));
    void bridge.answer('GetImageHostPolicyMetadata').then((a) => a.result && setPolicy(a.result));
  }, [settingsSaved]);

  // A save or an import replaces the core: what the panels hold of a step that reads what
  // changed goes, and the steps are read again from the program. The saving page hears it from
  // the save's answer, other pages from the event.
  useEffect(
    () =>
      onSettingsApplied((applied) => {
        const rerun = new Set(applied.rerun ?? []);
        // The saving page hears of it from the answer too: the event may be lost while the stream reconnects.
        refresher.request(0);
        if (applied.preparedKept === false) setPreview(null);
        if (rerun.has('dupes')) clearDupeChecks();
        if (rerun.has('dryrun')) setDryRun(null);
      }),
    [],
  );

  const root = useRef<HTMLDivElement>(null);
  const selectRef = useRef<(id: string) => void>(() => undefined);
  const stepsRef = useRef<StepId[]>(steps);
  stepsRef.current = steps;
  const invalidateAfter = useCallback((step: StepId) => {
    // Their panels are closed, so each starts afresh (and calls nothing) until it is opened again.
    const later = new Set(stepsRef.current.slice(stepsRef.current.indexOf(step) + 1));
    setVisited((v) => new Set([...v].filter((id) => !later.has(id))));
    setPreview(null);
    clearDupeChecks();
    setDryRun(null);
  }, []);
  useEffect(() => {
    // Alt+Shift+1..9 pick a step of the release while this screen is shown; the focus goes to the
    // step chosen, as Next takes it there.
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || !e.shiftKey || e.ctrlKey || e.metaKey || !root.current?.offsetParent) return;
      const m = /^Digit([1-9])$/.exec(e.code);
      const p = m ? stepsRef.current[Number(m[1]) - 1] : undefined;
      if (!p) return;
      e.preventDefault();
      selectRef.current(p);
      const inPanel = root.current.querySelector<HTMLElement>('[role="tabpanel"] [data-testid="step-next"]');
      if (inPanel) focusOpenedStep(inPanel);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (open) void choose(open.path);
    else if (kept) void choose(kept.path, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open?.n]);

  /** Opens a release; `keepStep` keeps the step shown (a reload reopening the release it had open). */
  async function choose(p: string, keepStep = false) {
    setBrowsing(false);
    if (!p.trim()) {
      setTyped('');
      return;
    }
    // Quotes, shell escapes and file:// addresses, as pasted, name the file they stand for.
    const typedNow = p.trim();
    opening.current = typedNow;
    // A later Open (of this path too: a reload's reopening, then the user's) answers for itself.
    const seq = ++openSeq.current;
    usedTaken.current = false;
    // What the user typed in the ids and name overrides for this Open is what it previews and
    // keys: no answer of the program empties those boxes. What was typed for another release
    // stays with that one.
    const typedAt = typedFor.current;
    const superseded = () => openSeq.current !== seq;
    // The steps of the release open before stand no longer while the path is read.
    setOpenInfo({ state: 'running', note: `Looking at ${typedNow}` });
    setAnswer(null);
    pendingRef.current = {};
    setPending({});
    setWaitingFor(null);
    const resolved = await bridge.answer('ResolveReleasePath', p);
    if (superseded()) return;
    const next = resolved.result || typedNow;
    setTyped(next);
    opening.current = next;
    const current = next === path || keepStep ? panel : 'open';
    if (next !== path) {
      // Overrides and answers belong to one release, and so does the step shown; overrides typed
      // for this Open are this release's.
      typedFor.current = keptForOpen(typedAt, next);
      if (!typedFor.current.ids) setIds({});
      if (!typedFor.current.names) {
        setNameTexts({});
        setNameFlags({});
      }
      setAnswers({});
      if (!keepStep) {
        setPanel('open');
        history.replaceState(null, '', '#/release/open');
      }
    }
    setPath(next);
    setDisc('');
    setPreview(null);
    setDupeChecks([]);
    setDryRun(null);
    setStored(null);
    setAnswer(null);
    pendingRef.current = {};
    setPending({});
    setUnusedEdits([]);
    // The step shown opens once the release's overrides are back (after a reload, or before the
    // reopening of a reload has read them): its panel would otherwise ask the program for the
    // release without them, and find no preview, or prepare one without the analyser's facts.
    setVisited(new Set(['open']));
    setOpenInfo({ state: 'running', note: `Looking at ${next}` });
    // A file the analyser cannot read, or a folder without a video, would only fail later: say so now.
    const a = await bridge.answer('DetectDiscType', next);
    if (superseded()) return;
    setDisc(a.result ?? '');
    const problem = !a.error && !a.result ? videoProblem(next, (await bridge.answer('BrowseDirectory', next, 'file')).result) : null;
    if (superseded()) return;
    // A tracker name the program does not know can be neither searched nor uploaded to: say so at Open.
    const err = a.error ?? problem;
    const badTrackers = unknownTrackersProblem(trackers, known);
    // Each reason stands once, by the field it is about; the step only says that the release is not open.
    setError(err);
    setTrackersError(badTrackers);
    if (err || badTrackers) {
      report('open', 'failed', notOpenedText(err !== null, badTrackers !== null));
      return;
    }
    report('open', 'done', a.result ? `${discName(a.result)} ${/\.iso$/i.test(next) ? 'disc image' : 'folder'}` : 'File or folder without a disc structure');
    // A preview this run made of the release shows again, under the overrides it was made with
    // (the later steps find it under them); whether it stands is the program's answer.
    const cached = await bridge.answer('GetCachedMetadataPreview', next);
    if (superseded()) return;
    if (cached.result && !cached.error) {
      const { Preview: preview, ExternalIDOverrides: idOverrides } = cached.result;
      if (!typedFor.current.ids) setIds(idOverrideTexts(idOverrides));
      if (!typedFor.current.names) {
        const form = nameOverrideForm(preview.ReleaseNameOverrides);
        setNameTexts(form.texts);
        setNameFlags(form.flags);
      }
      setPreview(preview);
    }
    setVisited((v) => new Set([...v, current]));
    // What is stored from earlier work on this release shows on its steps.
    const s = await bridge.answer('GetHistoryOverview', next);
    // Another release may have been opened meanwhile.
    if (superseded()) return;
    if (s.result) setStored(s.result as StoredRelease);
    // A job of this release that the program still has (after a reload, say): its panel follows it.
    const withJobs = await stepsWithReleaseJobs(next, trackersRef.current);
    if (!superseded() && withJobs.length > 0) setVisited((v) => new Set([...v, ...withJobs]));
    // The checks that ended for other trackers still speak for the chosen ones they searched.
    const checks = await findFinishedDupeChecks(next);
    if (superseded() || checks.length === 0) return;
    setDupeChecks((cur) => checks.reduce(withDupeCheck, cur));
  }

  // The release being opened last: answers for an earlier one are dropped.
  const opening = useRef('');
  const openSeq = useRef(0);
  // The overview read after an upload belongs to the release still open, or to none.
  const pathRef = useRef(path);
  pathRef.current = path;
  const refreshStored = useCallback(() => {
    if (!path) return;
    const p = path;
    void bridge.answer('GetHistoryOverview', p).then((s) => {
      if (!s.result || p !== pathRef.current) return;
      setStored(s.result as StoredRelease);
    });
  }, [path]);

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
  const trackersRef = useRef(trackers);
  trackersRef.current = trackers;
  const ignoreDupesFor = useMemo(() => parseTrackerList(ignoreText), [ignoreText]);
  // Other trackers chosen for the open release: its check and its upload were for the trackers
  // they ran for, so the two steps say what is known of these, and a job of exactly these (found
  // again) shows on its panel.
  const trackersKey = trackerSetKey(trackers);
  const dupeCheck = useMemo(() => dupeOutcomeOf(answer?.steps.Dupes), [answer]);
  const leaveOut = useCallback((drop: string[]) => {
    const out = new Set(drop.map((t) => t.trim().toUpperCase()));
    setTrackersText((cur) => parseTrackerList(cur).filter((t) => !out.has(t.toUpperCase())).join(' '));
  }, []);
  // The open release and its trackers, for a reload of this tab.
  useEffect(() => {
    if (path) keepOpenRelease({ path, trackers: trackersText, ignoreDupes: ignoreText });
  }, [path, trackersText, ignoreText]);
  const firstTrackers = useRef(true);
  useEffect(() => {
    if (firstTrackers.current) {
      firstTrackers.current = false;
      return;
    }
    const p = pathRef.current;
    if (!p || opening.current !== p) return;
    void stepsWithReleaseJobs(p, trackers).then((withJobs) => {
      if (opening.current === p && withJobs.length > 0) setVisited((v) => new Set([...v, ...withJobs]));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trackersKey]);
  // A name is said by the field as it is typed, before Open as after it (and after a failed
  // Open), the program's word first once the release is open; the words go once it is mended.
  useEffect(() => {
    const fromProgram = path && openInfo.state === 'done' && answer && answer.trackers === trackersKey ? answer.steps.UnknownTrackers : undefined;
    setTrackersError(fromProgram !== undefined && fromProgram !== null ? unknownTrackersText(fromProgram) : unknownTrackersProblem(trackers, known));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trackersKey, known, answer, openInfo.state]);
  const overrides = 'value' in parsedIds ? parsedIds.value : null;
  const parsedNames = parseNameOverrides(nameTexts, nameFlags);
  const nameError = 'bad' in parsedNames ? `${parsedNames.bad} must be a year` : null;
  const nameOverrides = 'value' in parsedNames ? parsedNames.value : null;
  const overridesKey = JSON.stringify([overrides, nameOverrides]);
  const opened = !!path && openInfo.state === 'done';
  askRef.current = { path: opened ? path : '', overrides, nameOverrides, trackers };
  // The program's answer for the inputs of now: at once on open, when the ids or trackers typed
  // rest, and on every change the program tells of this release (from any tab).
  useEffect(() => {
    if (opened) refresher.request(0);
  }, [opened, path]);
  const firstInputs = useRef(true);
  useEffect(() => {
    if (firstInputs.current) {
      firstInputs.current = false;
      return;
    }
    if (opened) refresher.request(INPUTS_REST_MS, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [overridesKey, trackersKey]);
  useEffect(() => bridge.on(RELEASE_STEPS_EVENT, (p) => eventConcerns(p, pathRef.current) && refresher.request(EVENT_COALESCE_MS)), [refresher]);
  // A stream opened again may have missed changes; a program back may hold others.
  useEffect(() => bridge.onReopen(() => refresher.request(EVENT_COALESCE_MS)), [refresher]);
  const programUp = useProgramUp();
  useEffect(() => {
    if (programUp) refresher.request(0);
  }, [programUp]);
  // The stored record (the frames, the links, the uploads the panels list) follows what the answer says was made or went.
  const signature = storedSignature(answer?.steps);
  const firstSignature = useRef(true);
  useEffect(() => {
    if (firstSignature.current || !signature) {
      firstSignature.current = !signature;
      return;
    }
    refreshStored();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signature]);
  const stepsWith = useCallback(async (t: string[]) => {
    const q = askRef.current;
    if (!q.path) return null;
    const a = await bridge.answer('GetReleaseSteps', q.path, q.overrides as never, q.nameOverrides as never, t);
    return a.result && !a.error ? a.result : null;
  }, []);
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

  // A preview that ended on this page, well or not (null): the stored record may have gone with it.
  const previewMade = useCallback(
    (m: MetadataPreview | null) => {
      setPreview(m);
      refreshStored();
    },
    [setPreview, refreshStored],
  );
  // What every step shows, and what the panels gate on.
  const shown = viewBoard(answer?.steps ?? null, openInfo, pending, waitingFor, programUp);
  const uploadedBefore = useMemo(() => uploadedTrackers(stored), [stored]);
  const lastUp = useMemo(() => lastUploads(stored), [stored]);
  const shared: ReleaseShared = {
    release,
    hints,
    policy,
    ignoreDupesFor,
    answers,
    setAnswers,
    mode,
    board: shown,
    steps: answer?.steps ?? null,
    stepsFor: answer?.trackers ?? '',
    stepsWith,
    report,
    setWaitingFor,
    invalidateAfter,
    metadata,
    setMetadata: previewMade,
    dupeCheck,
    dupeChecks,
    addDupeCheck,
    leaveOut,
    dryRun,
    setDryRun,
    uploadedBefore,
    lastUploads: lastUp,
    refreshStored,
    stored,
    descriptionBasis: descriptionRebuildKey(answer?.steps, trackersKey),
    shownStep: steps.includes(panel) ? panel : 'open',
    unusedEdits,
    setUnusedEdits,
  };
  const suggestions = [...new Set([...hints.knownTrackers, ...known])].sort();
  const current = steps.includes(panel) ? panel : 'open';
  const { next, label: nextLabel } = nextButton(shown, steps, current, path);
  const meta = STEPS.find((x) => x.id === current)!;
  return (
    <div ref={root}>
      <section class="panel">
        <form
          class="row"
          onSubmit={(e) => {
            e.preventDefault();
            void choose(typed);
          }}
        >
          <input
            class="grow"
            data-testid="release-path"
            aria-label="Release path"
            placeholder="/path/to/release.mkv or a disc folder (or drop it on the window)"
            value={typed}
            onInput={(e) => setTyped(e.currentTarget.value)}
          />
          <button type="button" data-testid="release-browse" onClick={browse}>
            Browse…
          </button>
          <button type="submit" class="primary" data-testid="release-open">
            Open
          </button>
        </form>
        {browsing && <FolderBrowser start={typed} onPick={choose} onCancel={() => setBrowsing(false)} />}
        <ErrorText error={error} testid="release-error" />
        <div class="row wrap release-options">
          <label class="grow">
            Trackers
            <input
              class="grow"
              data-testid="release-trackers"
              ref={trackersField}
              aria-label="trackers"
              list="known-trackers"
              placeholder="e.g. BLU AITHER"
              value={trackersText}
              aria-invalid={trackersError !== null}
              aria-describedby={trackersError ? 'release-trackers-error' : undefined}
              onInput={(e) => setTrackersText(e.currentTarget.value)}
            />
          </label>
          {trackersError && (
            <div class="field-error" id="release-trackers-error">
              <ErrorText error={trackersError} testid="release-trackers-error" />
            </div>
          )}
          <label>
            Ignore duplicates on
            <input data-testid="release-ignore-dupes" aria-label="ignore duplicates on trackers" placeholder="trackers" value={ignoreText} onInput={(e) => setIgnoreText(e.currentTarget.value)} />
          </label>
          <datalist id="known-trackers">
            {suggestions.map((t) => (
              <option key={t} value={t} />
            ))}
          </datalist>
          <details class="fold" data-testid="release-ids">
            <summary>External ids{overrides ? ` (${Object.keys(overrides).length} set)` : ''}</summary>
            <p class="hint">Fill these when the lookup picks the wrong title. An IMDb id may keep its “tt”.</p>
            <div class="row wrap">
              {ID_FIELDS.map((f) => (
                <label key={f}>
                  {ID_LABELS[f]}
                  <input
                    size={10}
                    data-testid={`id-override-${f}`}
                    aria-label={`${f} override`}
                    aria-invalid={idError !== null && 'bad' in parsedIds && parsedIds.bad === f}
                    value={ids[f] ?? ''}
                    onInput={(e) => {
                      noteTyped('ids');
                      setIds({ ...ids, [f]: e.currentTarget.value });
                    }}
                  />
                </label>
              ))}
            </div>
            <ErrorText error={idError} />
          </details>
          <details class="fold">
            <summary>Name overrides{nameOverrides ? ` (${Object.keys(nameOverrides).length} set)` : ''}</summary>
            <div class="row wrap">
              {[...NAME_TEXT_FIELDS, 'ManualYear'].map((f) => (
                <label key={f}>
                  {fieldLabel(f)}
                  <input size={12} aria-label={`${f} override`} value={nameTexts[f] ?? ''} onInput={(e) => {
                    noteTyped('names');
                    setNameTexts({ ...nameTexts, [f]: e.currentTarget.value });
                  }} />
                </label>
              ))}
            </div>
            <div class="row wrap">
              {NAME_FLAG_FIELDS.map((f) => (
                <label key={f}>
                  {fieldLabel(f)}
                  <select aria-label={`${f} override`} value={nameFlags[f] ?? ''} onChange={(e) => {
                    noteTyped('names');
                    setNameFlags({ ...nameFlags, [f]: e.currentTarget.value as NameFlag });
                  }}>
                    <option value="">as found</option>
                    <option value="yes">yes</option>
                    <option value="no">no</option>
                  </select>
                </label>
              ))}
            </div>
            <ErrorText error={nameError} />
          </details>
        </div>
      </section>
      <div class="release-layout">
        <StepList steps={steps} board={shown} current={current} onSelect={select} revision={answer?.steps?.Revision} />
        <section class="panel" role="tabpanel" id={`tabpanel-${current}`} aria-labelledby={`tab-${current}`}>
          <header class="step-head">
            <h2>
              {steps.indexOf(current) + 1}. {meta.label}
            </h2>
            <span class="hint grow">{meta.hint}</span>
            <button type="button" data-testid="step-next" disabled={!opened || next === null} onClick={(e) => { if (!next) return; select(next); focusOpenedStep(e.currentTarget); }}>
              {nextLabel}
            </button>
          </header>
          <StatusLine step={current} info={shown[current]} />
          {opened
            ? (answer?.steps.UploadsElsewhere ?? []).map((u) => (
                <p class="muted" data-testid="release-upload-elsewhere" key={u.SourcePath}>
                  {uploadElsewhereText(u)}
                </p>
              ))
            : null}
          {opened && answer?.steps.SourceCut ? (
            <p class="muted" data-testid="release-source-cut">
              {answer.steps.SourceCut}
            </p>
          ) : null}
          {!opened && current !== 'open' && openInfo.state !== 'running' && (
            <p class="muted" data-testid="step-needs-open">
              {path && openInfo.state === 'failed' ? notOpenedText(error !== null, trackersError !== null) : 'Open a release first: type its path above or drop it on the window.'}
            </p>
          )}
          {steps.map((id) =>
            visited.has(id) && (id === 'open' ? true : opened) ? (
              <div key={`${path}:${id}`} data-testid={`step-panel-${id}`} hidden={current !== id}>
                <PanelBody id={id} shared={shared} />
              </div>
            ) : null,
          )}
        </section>
      </div>
    </div>
  );
}

/** Where overrides were typed: the path box's text then, and the release open then ('' for none). */
export interface TypedAt {
  box: string;
  open: string;
}

/**
 * Whether overrides typed at `at` are those of the next release opened: typed while no release
 * was open, or after the path box was changed from the one open. Those typed while another
 * release was open, its path still in the box, were that one's.
 */
export function typedForOpen(at: TypedAt): boolean {
  return at.open === '' || at.box !== at.open;
}

/** Where the ids and the name overrides were last typed, each on its own (null: not since the Open). */
export interface TypedInputs {
  ids: TypedAt | null;
  names: TypedAt | null;
}

/** What of the inputs typed stays with the release `next` as it opens: each kind typed for it. */
export function keptForOpen(at: TypedInputs, next: string): TypedInputs {
  const kept = (t: TypedAt | null) => (t && typedForOpen(t) ? { box: next, open: next } : null);
  return { ids: kept(at.ids), names: kept(at.names) };
}

const ID_LABELS: Record<IdField, string> = { TMDBID: 'TMDB', IMDBID: 'IMDb', TVDBID: 'TVDB', TVmazeID: 'TVmaze', MALID: 'MAL' };

function discName(disc: string): string {
  return disc === 'BDMV' ? 'Blu-ray' : disc === 'DVD' ? 'DVD' : disc === 'HDDVD' ? 'HD DVD' : disc;
}

/**
 * The steps of the release in order, each with its state; arrow keys move between them. The list
 * carries the revision of the program's answer it draws, so a reader can tell it has drawn a given one.
 */
function StepList({ steps, board, current, onSelect, revision }: { steps: StepId[]; board: StepBoard; current: StepId; onSelect: (id: StepId) => void; revision: number | undefined }) {
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  function onKey(e: KeyboardEvent, i: number) {
    let j = -1;
    if (e.key === 'ArrowDown' || e.key === 'ArrowRight') j = (i + 1) % steps.length;
    else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') j = (i - 1 + steps.length) % steps.length;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = steps.length - 1;
    if (j < 0) return;
    e.preventDefault();
    onSelect(steps[j]);
    refs.current[j]?.focus();
  }
  return (
    <ol class="steps" role="tablist" aria-label="Release steps" aria-orientation="vertical" data-testid="release-steps" data-revision={revision ?? ''}>
      {steps.map((id, i) => {
        const info = board[id];
        const label = STEPS.find((x) => x.id === id)!.label;
        return (
          <li key={id} role="none">
            <button
              type="button"
              role="tab"
              id={`tab-${id}`}
              data-testid={`step-${id}`}
              data-state={info.state}
              aria-selected={id === current}
              aria-controls={`tabpanel-${id}`}
              tabIndex={id === current ? 0 : -1}
              title={`Alt+Shift+${i + 1}${info.note ? ` · ${info.note}` : ''}`}
              ref={(el) => {
                refs.current[i] = el;
              }}
              onClick={() => onSelect(id)}
              onKeyDown={(e) => onKey(e, i)}
            >
              <span class="dot" aria-hidden="true">
                {info.state === 'done' ? '✓' : info.state === 'failed' || info.state === 'warned' || info.state === 'blocked' ? '!' : info.state === 'running' ? '' : i + 1}
              </span>
              <span class="name">{label}</span>
              <span class="state">{STATE_LABELS[info.state]}</span>
            </button>
          </li>
        );
      })}
    </ol>
  );
}

function OpenPanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  if (!release.path) return <p class="muted">Type the path of a video file or a disc folder above and press Open, or drop it on the window.</p>;
  return (
    <table class="list">
      <tbody>
        <tr>
          <th>Path</th>
          <td>
            <code>{release.path}</code>
          </td>
        </tr>
        <tr>
          <th>Disc structure</th>
          <td>{release.disc ? discName(release.disc) : 'none (a file or a plain folder)'}</td>
        </tr>
        <tr>
          <th>Trackers</th>
          <td>{release.trackers.length > 0 ? release.trackers.join(', ') : <span class="warn">none chosen yet: name them above</span>}</td>
        </tr>
      </tbody>
    </table>
  );
}

function PanelBody({ id, shared }: { id: PanelId; shared: ReleaseShared }) {
  switch (id) {
    case 'open':
      return <OpenPanel shared={shared} />;
    case 'metadata':
      return <MetadataPanel shared={shared} />;
    case 'screenshots':
      return <ScreenshotsPanel shared={shared} />;
    case 'images':
      return <ImagesPanel shared={shared} />;
    case 'menus':
      return <DvdMenuPanel shared={shared} />;
    case 'description':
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
