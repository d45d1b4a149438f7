import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { AnalyserOutput, Bar, BusyButton, ErrorDetails, LeavingButton, PlainNote, ReportViewer, RunLevelSelect, TrackerBars, TrackerName } from '../../components/components';
import { bannedText, dryRunRefusal, dryRunStatusText, isReady, isReportField, programSentence, reportFieldTitle } from '../../words/plain';
import { useAction, useAnalyserLines, useLinger } from '../../components/hooks';
import { createBatcher, mergeUploadProgress, type ProgressTable } from '../state/progress';
import { releaseArgs } from '../state/release';
import type { ReleaseShared } from '../state/release-shared';
import { trackerSetKey } from '../../bridge/jobs';
import { waitsOnRerun } from '../state/steps';
import { DRY_RUN_CANCELED, dryRunCancelingNote } from '../state/dryrun-cancel';
import { cancelUntilAnswered } from '../state/cancel-run';
import { banningTrackers, dryRunFindings, dryRunHeading, dryRunStep, stopsAllText, withoutStopping } from '../state/upload-refusals';
import type { QuestionnaireAnswers, TrackerDryRunEntry, TrackerDryRunFile, TrackerDryRunPreview, TrackerQuestionnaireField } from '../../bridge/types';

const PROGRESS_FLUSH_MS = 100;
const LATE_EVENTS_MS = 2000;

/** Builds what each tracker would receive and makes the torrent, without uploading anything. */
export function DryRunPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor, answers, setAnswers } = shared;
  const [debug, setDebug] = useState(false);
  const [noSeed, setNoSeed] = useState(true);
  const [level, setLevel] = useState('');
  const [preview, setPreview] = useState<TrackerDryRunPreview | null>(null);
  const [progress, setProgress] = useState<ProgressTable>([]);
  // Set from Cancel until the run ends: the note follows the hashing as it goes on.
  const [cancelPressed, setCancelPressed] = useState(false);
  const act = useAction();
  const listening = useLinger(act.busy, LATE_EVENTS_MS);
  const [lines, clearLines] = useAnalyserLines(listening, release.path);

  useEffect(() => {
    if (!listening) return;
    const batcher = createBatcher<unknown>((batch) => setProgress((cur) => batch.reduce<ProgressTable>((t, u) => mergeUploadProgress(t, u, release.path), cur)), PROGRESS_FLUSH_MS);
    const off = bridge.on('upload:progress', (p) => batcher.push(p));
    return () => {
      off();
      batcher.drain();
    };
  }, [listening, release.path]);

  const cancelAsked = useRef(false);
  // The number of this page's run whose call has not answered yet (0: none): a cancel is asked
  // until the run it was pressed for has answered, never over the next one.
  const inFlight = useRef(0);
  const runsStarted = useRef(0);
  const chosenNow = useRef(release.trackers);
  chosenNow.current = release.trackers;

  async function cancel() {
    cancelAsked.current = true;
    setCancelPressed(true);
    const pressedFor = inFlight.current;
    const refused = await cancelUntilAnswered(() => bridge.answer('CancelTrackerDryRun', release.path), () => pressedFor !== 0 && inFlight.current === pressedFor);
    if (refused) act.setError(refused);
  }

  async function run() {
    setProgress([]);
    setCancelPressed(false);
    cancelAsked.current = false;
    clearLines();
    shared.report('dryrun', 'running', `Building what ${release.trackers.join(', ')} would receive…`);
    const mine = ++runsStarted.current;
    inFlight.current = mine;
    const a = await act.run(
      'FetchTrackerDryRun',
      ...releaseArgs(release),
      release.trackers,
      ignoreDupesFor,
      answers,
      null,
      debug,
      noSeed,
      level,
    );
    if (inFlight.current === mine) inFlight.current = 0;
    // A failed run leaves no entries to speak for any tracker.
    setPreview(a.result ?? null);
    const entries = a.result?.Trackers ?? [];
    // The upload's gate reads what would be refused, while the steps it was built over stand.
    shared.setDryRun(a.result ? dryRunFindings(entries, shared.board) : null);
    if (a.error && cancelAsked.current) {
      setCancelPressed(false);
      act.setError(null);
      shared.report('dryrun', 'canceled', DRY_RUN_CANCELED);
      return;
    }
    setCancelPressed(false);
    if (a.error) {
      const why = dryRunRefusal(a.error, release.trackers, shared.metadata?.TrackerRuleFailures);
      act.setError(why);
      shared.report('dryrun', 'failed', why);
      return;
    }
    // The trackers chosen once it ended: one changed meanwhile speaks as after the run.
    const step = dryRunStep(entries, chosenNow.current);
    shared.report('dryrun', step.state, step.note, ranFor(entries, release.trackers));
  }

  // Trackers left out (or chosen again) after the run: the step says what its entries say of
  // the trackers chosen now. A step another change has sent back to be run again stays so.
  const trackersKey = trackerSetKey(release.trackers);
  const seenKey = useRef(trackersKey);
  useEffect(() => {
    if (seenKey.current === trackersKey) return;
    seenKey.current = trackersKey;
    const now = shared.board.dryrun.state;
    if (!preview || act.busy || (now !== 'done' && now !== 'failed')) return;
    const step = dryRunStep(preview.Trackers, release.trackers);
    shared.report('dryrun', step.state, step.note, ranFor(preview.Trackers, release.trackers));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trackersKey]);

  const canceling = cancelPressed ? dryRunCancelingNote(progress) : null;
  // A dry run over a record that is to be made again would show what no upload sends.
  const rerunFirst = waitsOnRerun(shared.board);
  // A ban among the trackers still chosen stops the others too; they are offered without it.
  const banning = banningTrackers(preview?.Trackers, release.trackers);
  const others = banning.length > 0 ? withoutStopping(release.trackers, banning) : [];
  // A tracker taken out of the selection since is no longer what the step is about.
  const chosen = new Set(trackersKey.split(','));
  const shown = (preview?.Trackers ?? []).filter((t) => chosen.has(t.Tracker.trim().toUpperCase()));

  function answer(tracker: string, key: string, value: string) {
    const next: QuestionnaireAnswers = { ...answers, [tracker]: { ...(answers[tracker] ?? {}), [key]: value } };
    setAnswers(next);
  }

  return (
    <div class="panel-sub">
      <div class="row wrap">
        <label>
          <input type="checkbox" data-testid="dryrun-debug" checked={debug} onChange={(e) => setDebug(e.currentTarget.checked)} /> debug
        </label>
        <label>
          <input type="checkbox" data-testid="dryrun-noseed" checked={noSeed} onChange={(e) => setNoSeed(e.currentTarget.checked)} /> do not seed
        </label>
        <RunLevelSelect value={level} onChange={setLevel} />
        <BusyButton main class="primary" testid="dryrun-run" busy={act.busy} disabled={release.trackers.length === 0 || rerunFirst !== null} onClick={run}>
          Start dry run
        </BusyButton>
        {act.busy && canceling === null && (
          // Gone once pressed: the cancel is under way.
          <LeavingButton class="danger" data-testid="dryrun-cancel" onClick={cancel}>
            Cancel
          </LeavingButton>
        )}
        {release.trackers.length === 0 && <span class="muted">Choose trackers above.</span>}
        {release.trackers.length > 0 && rerunFirst && (
          <span class="muted" data-testid="dryrun-waits">
            {rerunFirst}
          </span>
        )}
      </div>
      {canceling && (
        <p class="muted" data-testid="dryrun-canceling">
          {canceling}
        </p>
      )}
      <div class="progress-area" data-testid="dryrun-progress">
        {act.busy && progress.length === 0 && <Bar title="dry run progress" label={lines[lines.length - 1] ?? 'working…'} />}
        <TrackerBars rows={progress} />
      </div>
      <ErrorDetails error={act.error} testid="dryrun-error" />
      {others.length > 0 && (
        <div class="callout bad" data-testid="dryrun-ban-stops-all">
          <p>{stopsAllText(banning, others)}</p>
          <LeavingButton data-testid="dryrun-leave-out" onClick={() => shared.leaveOut(banning)}>
            Leave {banning.join(', ')} out
          </LeavingButton>
        </div>
      )}
      <div data-testid="dryrun-result">
        {shown.map((t) => (
          <Entry key={t.Tracker} entry={t} stopping={banning} answers={answers[t.Tracker] ?? {}} onAnswer={(k, v) => answer(t.Tracker, k, v)} />
        ))}
      </div>
      <AnalyserOutput lines={lines} />
    </div>
  );
}

/** The trackers a run speaks for: its entries, or those it was asked for when it gave none. */
function ranFor(entries: readonly TrackerDryRunEntry[] | null | undefined, asked: readonly string[]): string[] {
  const named = (entries ?? []).map((t) => t.Tracker);
  return named.length > 0 ? named : [...asked];
}

function Entry({ entry: t, stopping, answers, onAnswer }: { entry: TrackerDryRunEntry; stopping: string[]; answers: Record<string, string>; onAnswer: (key: string, value: string) => void }) {
  const fields = t.Questionnaire?.Fields ?? [];
  const heading = dryRunHeading(t, stopping, dryRunStatusText);
  const ready = heading.ready;
  const images = t.ImageHost;
  const imagesBlocked = (images?.Status ?? '').toLowerCase() === 'blocked';
  const banned = bannedText(t);
  return (
    <details class={`group${ready ? '' : ' invalid'}`} open={!ready || fields.length > 0} data-testid="dryrun-tracker" data-tracker={t.Tracker} data-status={t.Status} data-ready={ready}>
      <summary>
        <TrackerName tracker={t.Tracker} /> — <span class={ready ? 'ok' : 'bad'} data-testid="dryrun-heading">{heading.text}</span>
      </summary>
      {banned && (
        <div class="callout bad" data-testid="dryrun-banned">
          <strong>Banned group</strong>
          {banned}
        </div>
      )}
      {!isReady(t.Status) && t.Message && (
        <div class="callout bad">
          <strong>Why {t.Tracker} is not ready</strong>
          <PlainNote note={programSentence(t.Message)} cls="" />
        </div>
      )}
      {isReady(t.Status) && t.Message && <p class="muted">{t.Message}</p>}
      {images && imagesBlocked && images.Message !== t.Message && (
        <div class="callout bad" data-testid="dryrun-images-blocked">
          <strong>The description’s images stop {t.Tracker}</strong>
          <PlainNote note={programSentence(images.Message)} cls="" />
        </div>
      )}
      {/* What the run did with the pictures: one it uploaded went to the host, dry run or not. */}
      {images && !imagesBlocked && images.Message.trim() && images.Message !== t.Message && (
        <p class={images.Reuploaded ? 'warn' : 'muted'} data-testid="dryrun-images" data-status={images.Status}>
          {images.Message}
        </p>
      )}
      {images && (images.Warnings ?? []).length > 0 && (
        <ul class="warn">
          {(images.Warnings ?? []).map((w, i) => (
            <li key={i}>
              {w.Host && `${w.Host}: `}
              {w.Message}
            </li>
          ))}
        </ul>
      )}
      {t.BannedCheckError && <div class="callout warn">The banned-group list could not be checked: {t.BannedCheckError}</div>}
      <p>
        <b class="release-name">{t.UploadReleaseName || t.ReleaseName}</b>
        {t.ReleaseNameChanged && <span class="warn"> (changed: {t.ReleaseNameChangeReason})</span>}
      </p>
      {t.Endpoint && (
        <p class="muted">
          Would send to <code>{t.Endpoint}</code>
        </p>
      )}
      {fields.length > 0 && (
        <fieldset>
          <legend>Questions of {t.Tracker}</legend>
          {fields.map((f) => (
            <Question key={f.Key} field={f} value={answers[f.Key] ?? f.Value} onChange={(v) => onAnswer(f.Key, v)} />
          ))}
          <p class="muted">Answers are sent with the next dry run and with the upload.</p>
        </fieldset>
      )}
      <div data-testid="dryrun-payload">
        <PayloadTable payload={t.Payload} files={t.Files} />
      </div>
      {(t.DebugSections ?? []).map((s, i) => (
        <details key={i}>
          <summary>
            {s.Title} {s.Endpoint && <code>{s.Endpoint}</code>}
          </summary>
          <PayloadTable payload={s.Payload} files={s.Files} />
        </details>
      ))}
      {t.Description && <ReportViewer title={`Description for ${t.Tracker}`} text={t.Description} testid="dryrun-description" copyTestid="dryrun-description-copy" open={false} />}
    </details>
  );
}

function Question({ field: f, value, onChange }: { field: TrackerQuestionnaireField; value: string; onChange: (v: string) => void }) {
  const label = `${f.Label || f.Key}${f.Required ? ' *' : ''}`;
  const options = f.Options ?? [];
  let input;
  if (options.length > 0) {
    input = (
      <select aria-label={label} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
        {!options.includes(value) && <option value={value}>{value || '—'}</option>}
        {options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  } else if (/bool|check/i.test(f.Kind)) {
    input = <input type="checkbox" aria-label={label} checked={/^(1|true|yes|on)$/i.test(value)} onChange={(e) => onChange(e.currentTarget.checked ? 'true' : 'false')} />;
  } else if (/textarea|multiline|long/i.test(f.Kind)) {
    input = <textarea aria-label={label} rows={3} placeholder={f.Placeholder} value={value} onInput={(e) => onChange(e.currentTarget.value)} />;
  } else {
    input = <input class="wide" aria-label={label} placeholder={f.Placeholder} value={value} onInput={(e) => onChange(e.currentTarget.value)} />;
  }
  return (
    <div class="row wrap">
      <label class="q">{label}</label>
      {input}
      {f.Help && <span class="muted">{f.Help}</span>}
    </div>
  );
}

function PayloadTable({ payload, files }: { payload: Record<string, string> | null; files: TrackerDryRunFile[] | null }) {
  const entries = Object.entries(payload ?? {});
  if (entries.length === 0 && (files ?? []).length === 0) return null;
  const plain = entries.filter(([k, v]) => !isReportField(k, v));
  const reports = entries.filter(([k, v]) => isReportField(k, v) && v.trim() !== '');
  return (
    <>
      <table class="list">
        <tbody>
          {plain.map(([k, v]) => (
            <tr key={k}>
              <th>{k}</th>
              <td class="pre">{v}</td>
            </tr>
          ))}
          {(files ?? []).map((f) => (
            <tr key={`file:${f.Field}`}>
              <th>{reportFieldTitle(f.Field) ?? f.Field}</th>
              <td class={f.Present ? '' : 'bad'}>
                <code>{f.Path}</code> {f.Present ? '' : '(missing)'}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {reports.map(([k, v]) => (
        <ReportViewer key={k} title={`${reportFieldTitle(k) ?? `Report ${k}`} (${v.split('\n').length} lines)`} text={v} testid={`payload-report-${k}`} copyTestid={`payload-report-copy-${k}`} open={false} />
      ))}
    </>
  );
}
