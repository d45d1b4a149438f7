import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Bar, BusyButton, ErrorText, ExternalLink, LeavingButton, screenshotImages, Thumb, TrackerName, useConfirm, useLightbox } from '../../components/components';
import { collapseErrorChain } from '../../words/errors';
import { formatDuration, formatTimestamp, parseTimestamp, shotFacts, shotMovedNote, spreadTimestamps } from '../../words/format';
import { useAction, useEvent, useOnMount } from '../../components/hooks';
import { samePath } from '../state/progress';
import { releaseArgs } from '../state/release';
import { captureWaitsOnPlaylists } from '../../words/plain';
import { needsMetadataPreview, storedScreenshots } from '../state/release-state';
import type { ReleaseShared } from '../state/release-shared';
import { addSelection, choiceGone, chosenFrames, finalsAfterCapture, mergeImages, moveFinal, removeSelection, renumber, toggleFinal } from '../state/screens';
import type { ScreenshotImage, ScreenshotPlan, ScreenshotResult, ScreenshotSelection } from '../../bridge/types';

const PURPOSES = [
  { id: 'final', label: 'for the descriptions' },
  { id: 'preview', label: 'to look at' },
];

/** Plan, preview single frames, capture, pick the final set, delete. */
export function ScreenshotsPanel({ shared }: { shared: ReleaseShared }) {
  const { release, hints } = shared;
  const base = releaseArgs(release);
  const [plan, setPlan] = useState<ScreenshotPlan | null>(null);
  const [selections, setSelections] = useState<ScreenshotSelection[]>([]);
  const [captured, setCaptured] = useState<ScreenshotImage[]>([]);
  const [finals, setFinals] = useState<ScreenshotImage[]>([]);
  const [finalsDirty, setFinalsDirty] = useState(false);
  // The choice as drawn now, and how many times the user changed it: an answer that comes back
  // after a change (a plan read, a capture) does not put an older choice over the user's.
  const finalsNow = useRef(finals);
  finalsNow.current = finals;
  const edits = useRef(0);
  const editFinals = (change: (cur: ScreenshotImage[]) => ScreenshotImage[]) => {
    edits.current += 1;
    setFinals(change);
    setFinalsDirty(true);
  };
  // Plan reads overlap (a reload, a choice gone): only the last one asked is drawn.
  const planSeq = useRef(0);
  const [result, setResult] = useState<ScreenshotResult | null>(null);
  const [purpose, setPurpose] = useState('final');
  const [at, setAt] = useState('');
  const [count, setCount] = useState(String(hints.screens));
  const [frame, setFrame] = useState<{ url: string; seconds: number } | null>(null);
  const lightbox = useLightbox();
  const [started, setStarted] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  // Frames report as they land on the capture workers: the bar counts them.
  const [done, setDone] = useState<{ completed: number; total: number } | null>(null);
  useEvent(started !== null ? 'screenshots:progress' : null, (p) => {
    const u = p as { SourcePath?: string; Completed?: number; Total?: number } | null;
    if (!u || typeof u !== 'object' || !samePath(u.SourcePath, release.path)) return;
    if (typeof u.Completed === 'number' && typeof u.Total === 'number' && u.Total > 0) setDone({ completed: u.Completed, total: u.Total });
  });
  const [notice, setNotice] = useState<string | null>(null);
  // This run of the program holds no metadata preview of the release: the stored frames are
  // shown as stored, and nothing that needs the preview is offered.
  const [storedOnly, setStoredOnly] = useState(false);
  const act = useAction();
  const confirmation = useConfirm();

  useEffect(() => {
    if (started === null) return;
    const t = setInterval(() => setElapsed(Math.round((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(t);
  }, [started]);

  // The preview as drawn now, for a plan whose answer comes back after a new preview was made.
  const metadataNow = useRef(shared.metadata);
  metadataNow.current = shared.metadata;
  // The preview the last plan was asked over: the plan (the video's length among it) stands on
  // that record, so a preview made since is read again.
  const askedOver = useRef<typeof shared.metadata | undefined>(undefined);

  async function loadPlan() {
    const askedWith = metadataNow.current;
    askedOver.current = askedWith;
    const seq = ++planSeq.current;
    const editsAsked = edits.current;
    const a = await act.run('FetchScreenshotPlan', ...base);
    // An older read answering after a newer one was asked is not drawn.
    if (seq !== planSeq.current) return;
    // Answered over a record replaced meanwhile (a reset under way when it was asked, say): the
    // read made over the new preview is the one that stands.
    if (metadataNow.current !== askedWith) {
      void loadPlan();
      return;
    }
    setStoredOnly(needsMetadataPreview(a.error));
    if (needsMetadataPreview(a.error)) {
      act.setError(null);
      return;
    }
    if (!a.result) return;
    setPlan(a.result);
    setSelections(renumber(a.result.SuggestedSelections ?? []));
    setCaptured(mergeImages(a.result.ExistingScreenshots, a.result.PreviewImages));
    if (edits.current !== editsAsked) return;
    setFinals(chosenFrames(a.result.FinalSelections));
    setFinalsDirty(false);
  }

  useOnMount(loadPlan);

  // A preview made meanwhile: the plan is read again over it, also when the last one was refused.
  useEffect(() => {
    if (shared.metadata && shared.metadata !== askedOver.current) void loadPlan();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shared.metadata]);

  // The stored frames, also when the overview arrives after the plan was refused.
  const stored = useMemo(() => storedScreenshots(shared.stored), [shared.stored]);
  useEffect(() => {
    if (!storedOnly) return;
    setCaptured(stored.captured);
    setFinals(stored.finals);
    setFinalsDirty(false);
  }, [storedOnly, stored]);

  // A final choice the program no longer holds is not kept here: the program's is read again.
  const stepState = shared.board.screenshots.state;
  useEffect(() => {
    if (!choiceGone(stepState, stored.finals.length, finals.length, finalsDirty)) return;
    setFinals([]);
    setFinalsDirty(false);
    void loadPlan();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stepState, stored.finals.length, shared.steps?.Revision]);

  const waitsOnPlaylists = release.disc === 'BDMV' ? captureWaitsOnPlaylists(shared.board.playlists) : null;
  const duration = plan?.DurationSeconds ?? 0;
  const rate = plan?.FrameRate ?? 0;

  function addTyped(e: Event) {
    e.preventDefault();
    const s = parseTimestamp(at);
    if (s === null) {
      act.setError(`"${at}" is not a time (use 1:02:03.5 or seconds)`);
      return;
    }
    if (duration > 0 && s > duration) {
      act.setError(`${formatTimestamp(s)} is past the end (${formatTimestamp(duration)})`);
      return;
    }
    act.setError(null);
    setSelections((cur) => addSelection(cur, s, duration, rate));
    setAt('');
  }

  function spread() {
    const n = Math.min(50, Math.max(1, Number(count) || hints.screens));
    let next: ScreenshotSelection[] = [];
    for (const s of spreadTimestamps(duration, n)) next = addSelection(next, s, duration, rate);
    setSelections(next);
  }

  async function previewFrame(seconds: number) {
    const a = await act.run('PreviewScreenshotFrame', ...base, seconds);
    if (a.result) setFrame({ url: a.result, seconds });
  }

  async function capture() {
    setStarted(Date.now());
    setElapsed(0);
    setDone(null);
    setNotice(null);
    shared.report('screenshots', 'running', `Capturing ${selections.length} frames…`);
    const editsAsked = edits.current;
    const a = await act.run('GenerateScreenshots', ...base, selections, purpose);
    setStarted(null);
    // The choice as it is when the frames are back: ticks the user changed meanwhile are kept,
    // and left for them to save.
    const held = finalsNow.current;
    const edited = edits.current !== editsAsked;
    const got = (a.result?.Images ?? []).length;
    const failed = (a.result?.Errors ?? []).length;
    const failedNote = failed > 0 ? `, ${failed} failed` : '';
    // Frames captured for the descriptions are the final choice, stored at once; frames to look
    // at are not chosen until ticked and saved.
    const chosen = a.error ? held : finalsAfterCapture(held, a.result?.Images, purpose, hints.screens > 0 ? hints.screens : undefined);
    // Frames written over pictures of the final choice make it a choice of other pictures: it is
    // saved again, so that the step (and the links found for it) stand on the pictures held now.
    const overChosen = !a.error && (a.result?.Images ?? []).some((img) => held.some((f) => samePath(f.Path, img.Path)));
    const saving = !edited && (chosen !== held || overChosen);
    let saveError: string | null = null;
    if (edited && chosen !== held) editFinals(() => chosen);
    if (saving) {
      const editsSaved = edits.current;
      const s = await act.run('SaveFinalScreenshotSelections', ...base, chosen);
      saveError = s.error ?? null;
      if (!saveError && edits.current === editsSaved) {
        setFinals(chosen);
        setFinalsDirty(false);
      }
    }
    if (a.error || (got === 0 && failed > 0)) shared.report('screenshots', 'failed', a.error ?? `No frame captured (${failed} failed)`);
    else if (saveError) shared.report('screenshots', 'failed', `Captured ${got}, but the final choice was not saved: ${saveError}`);
    else if (saving) shared.report('screenshots', 'done', `${chosen.length} in the final choice${failedNote}`);
    else if (held.length > 0) shared.report('screenshots', 'done', `${held.length} in the final choice; ${got} more captured${failedNote}`);
    else shared.report('screenshots', 'idle', `${got} captured${failedNote}, none chosen yet`);
    if (a.result) {
      setResult(a.result);
      for (const img of a.result.Images ?? []) screenshotImages.forget(img.Path);
      setCaptured((cur) => mergeImages(cur, a.result?.Images));
      const n = (a.result.Images ?? []).length;
      setNotice(`${n} screenshot${n === 1 ? '' : 's'} captured${a.result.Tonemapped ? ', tone-mapped' : ''}.`);
    }
  }

  async function remove(img: ScreenshotImage) {
    if (!(await confirmation.ask({ text: `Delete ${img.Path}?`, yes: 'Delete' }))) return;
    const a = await act.run('DeleteScreenshot', ...base, img.Path);
    if (a.error) return;
    screenshotImages.forget(img.Path);
    setCaptured((cur) => cur.filter((x) => x.Path !== img.Path));
    if (finalsNow.current.some((x) => x.Path === img.Path)) edits.current += 1;
    setFinals((cur) => cur.filter((x) => x.Path !== img.Path));
  }

  async function saveFinals() {
    shared.report('screenshots', 'running', 'Saving the final choice…');
    const saved = finals;
    const editsSaved = edits.current;
    const a = await act.run('SaveFinalScreenshotSelections', ...base, saved);
    shared.report('screenshots', a.error ? 'failed' : 'done', a.error ?? '');
    if (!a.error) {
      // A tick changed while the save was answered is not saved yet.
      if (edits.current === editsSaved) setFinalsDirty(false);
      setNotice(`Final choice saved (${saved.length}).`);
    }
  }

  async function removeTrackerLink(url: string) {
    if (!(await confirmation.ask({ text: `Remove ${url} from the tracker description images?`, yes: 'Remove' }))) return;
    const a = await act.run('DeleteTrackerImageURL', ...base, url);
    if (!a.error && plan) setPlan({ ...plan, TrackerImageLinks: (plan.TrackerImageLinks ?? []).filter((l) => l.URL !== url) });
  }

  const finalIndex = new Map(finals.map((f, i) => [f.Path, i]));
  const card = (img: ScreenshotImage, deletable: boolean) => {
    const fi = finalIndex.get(img.Path);
    return (
      <div key={img.Path} class={`card${fi !== undefined ? ' chosen' : ''}`} data-testid="shot-card" data-path={img.Path} data-final={fi !== undefined}>
        <Thumb path={img.Path} alt={`screenshot at ${formatTimestamp(img.TimestampSeconds)}`} onOpen={(url) => lightbox.show(url, img.Path)} />
        {shotMovedNote(img) && (
          <p class="hint" data-testid="shot-moved">
            {shotMovedNote(img)}
          </p>
        )}
        <div class="row wrap">
          <label>
            <input
              type="checkbox"
              data-testid="shot-final"
              aria-label={`final choice: screenshot at ${formatTimestamp(img.TimestampSeconds)}`}
              checked={fi !== undefined}
              disabled={storedOnly}
              onChange={() => editFinals((cur) => toggleFinal(cur, img))}
            />{' '}
            {fi !== undefined ? <span class="badge">{fi + 1}</span> : 'use'}
          </label>
          <span class="meta grow" data-testid="shot-meta">
            {shotFacts(img)}
          </span>
          {deletable && !storedOnly && (
            <LeavingButton class="link" onClick={() => remove(img)}>
              Delete
            </LeavingButton>
          )}
        </div>
      </div>
    );
  };
  return (
    <div class="panel-sub">
      {confirmation.dialog}
      <div class="row">
        <BusyButton testid="shots-reload" busy={act.busy} onClick={loadPlan}>
          Reload plan
        </BusyButton>
        {plan && (
          <span class="muted" data-testid="shots-plan">
            {plan.DiscType && `${plan.DiscType} · `}
            {duration > 0 && `${formatDuration(duration)} · `}
            {rate > 0 && `${rate.toFixed(3)} fps`}
          </span>
        )}
      </div>
      {plan?.RequiresManualFrames && <p class="warn">This release needs frames chosen by hand.</p>}
      {(plan?.Notes ?? []).map((n) => (
        <p class="warn" key={n} data-testid="shots-plan-note">
          {n}
        </p>
      ))}
      {/* A Blu-ray without a usable playlist choice has nothing to capture from: that is said instead. */}
      {storedOnly && waitsOnPlaylists && (
        <p class="callout" data-testid="shots-needs-playlists">
          {waitsOnPlaylists}
        </p>
      )}
      {storedOnly && !waitsOnPlaylists && (
        <p class="callout" data-testid="shots-stored-only">
          These are the stored screenshots. Preview the metadata (the Metadata step) to capture more or change the final choice.
        </p>
      )}
      <ErrorText error={act.error} />
      {notice && <p class="notice">{notice}</p>}
      <h3>Capture points ({selections.length})</h3>
      <form class="row wrap" onSubmit={addTyped}>
        <input data-testid="shots-time" aria-label="capture time" placeholder="time, e.g. 0:42:10.5" value={at} onInput={(e) => setAt(e.currentTarget.value)} />
        <button type="submit" data-testid="shots-add">Add</button>
        <BusyButton busy={act.busy} disabled={!at.trim()} onClick={() => { const s = parseTimestamp(at); if (s !== null) void previewFrame(s); }}>
          Preview frame
        </BusyButton>
        <span class="sep" />
        <input data-testid="shots-spread-count" aria-label="number of evenly spread points" size={3} value={count} onInput={(e) => setCount(e.currentTarget.value)} />
        <button type="button" data-testid="shots-spread" disabled={duration <= 0} onClick={spread}>
          Spread evenly
        </button>
      </form>
      <table class="list" data-testid="shots-points">
        <tbody>
          {selections.length === 0 && (
            <tr>
              <td class="muted">
                {captured.length > 0 && !storedOnly
                  ? 'Every planned point is captured (below): type a time or spread points evenly to capture more.'
                  : 'No capture points yet: type a time or spread them evenly.'}
              </td>
            </tr>
          )}
          {selections.map((s) => (
            <tr key={s.Index} data-testid="shot-point">
              <td class="num">{s.Index + 1}</td>
              <td>{formatTimestamp(s.TimestampSeconds)}</td>
              <td class="muted">{s.Frame > 0 ? `frame ${s.Frame}` : ''} {s.Source}</td>
              <td>
                <BusyButton busy={act.busy} onClick={() => previewFrame(s.TimestampSeconds)}>
                  Preview
                </BusyButton>{' '}
                <button type="button" aria-label={`remove capture point ${s.Index + 1}`} onClick={() => setSelections((cur) => removeSelection(cur, s.Index))}>
                  Remove
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {frame && (
        <figure class="frame">
          <img src={frame.url} alt={`frame at ${formatTimestamp(frame.seconds)}`} />
          <figcaption>
            {formatTimestamp(frame.seconds)}{' '}
            <button type="button" onClick={() => setSelections((cur) => addSelection(cur, frame.seconds, duration, rate))}>
              Add this frame
            </button>{' '}
            <LeavingButton onClick={() => setFrame(null)}>
              Close
            </LeavingButton>
          </figcaption>
        </figure>
      )}
      <div class="row">
        <select data-testid="shots-purpose" aria-label="screenshot purpose" value={purpose} onChange={(e) => setPurpose(e.currentTarget.value)}>
          {PURPOSES.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <BusyButton main class="primary" testid="shots-capture" busy={act.busy} disabled={storedOnly || selections.length === 0} onClick={capture}>
          {selections.length > 0 ? `Capture ${selections.length}` : 'Capture'}
        </BusyButton>
      </div>
      <div class="progress-area" data-testid="shots-progress">
        {started !== null && (
          <Bar
            title="capture progress"
            percent={done ? (100 * done.completed) / done.total : null}
            label={done ? `${done.completed} of ${done.total} frames · ${elapsed} s` : `capturing ${selections.length} frames… ${elapsed} s`}
          />
        )}
      </div>
      {(result?.Errors ?? []).length > 0 && (
        <ul class="bad" data-testid="shots-errors">
          {(result?.Errors ?? []).map((e) => (
            <li key={e.Index}>
              #{e.Index + 1}: {collapseErrorChain(e.Message).headline}
            </li>
          ))}
        </ul>
      )}
      <div class="row wrap">
        <h3 class="grow">
          Screenshots ({captured.length}) · final choice <span data-testid="shots-final-count">{finals.length}</span>
        </h3>
        {finalsDirty && <span class="warn">not saved yet</span>}
        <BusyButton class={finalsDirty ? 'primary' : ''} testid="shots-save-final" busy={act.busy} disabled={!finalsDirty || storedOnly} onClick={saveFinals}>
          Save final choice
        </BusyButton>
      </div>
      {captured.length === 0 && <p class="muted">Nothing captured yet.</p>}
      {captured.length > 0 && finals.length === 0 && !storedOnly && (
        <div class="callout warn" data-testid="shots-none-chosen">
          <strong>No screenshot is chosen for the descriptions yet</strong>
          Tick “use” on the screenshots that should go in and press “Save final choice”. Without a choice the descriptions get no screenshots, and trackers that need some will refuse the upload.
        </div>
      )}
      <div class="grid" data-testid="shots-grid">
        {captured.map((img) => card(img, true))}
      </div>
      {(plan?.ExistingTrackerScreenshots ?? []).length > 0 && (
        <>
          <h3>Already on trackers ({(plan?.ExistingTrackerScreenshots ?? []).length})</h3>
          <div class="grid">{(plan?.ExistingTrackerScreenshots ?? []).map((img) => card(img, false))}</div>
        </>
      )}
      {finals.length > 1 && (
        <details>
          <summary>Order of the final choice</summary>
          <ol>
            {finals.map((f, i) => (
              <li key={f.Path}>
                <code>{f.Path}</code>{' '}
                <button type="button" aria-label="move up" disabled={storedOnly || i === 0} onClick={() => editFinals((cur) => moveFinal(cur, i, -1))}>
                  ↑
                </button>
                <button type="button" aria-label="move down" disabled={storedOnly || i === finals.length - 1} onClick={() => editFinals((cur) => moveFinal(cur, i, 1))}>
                  ↓
                </button>
              </li>
            ))}
          </ol>
        </details>
      )}
      {(plan?.TrackerImageLinks ?? []).length > 0 && (
        <details>
          <summary>Images in tracker descriptions ({(plan?.TrackerImageLinks ?? []).length})</summary>
          <table class="list">
            <tbody>
              {(plan?.TrackerImageLinks ?? []).map((l) => (
                <tr key={`${l.Tracker}:${l.URL}`}>
                  <th>
                    <TrackerName tracker={l.Tracker} />
                  </th>
                  <td>
                    <ExternalLink href={l.URL} />
                  </td>
                  <td>{l.Host}</td>
                  <td>
                    <LeavingButton onClick={() => removeTrackerLink(l.URL)}>
                      Remove
                    </LeavingButton>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </details>
      )}
      {lightbox.view}
    </div>
  );
}

