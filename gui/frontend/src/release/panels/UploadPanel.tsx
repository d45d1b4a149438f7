import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { Bar, BusyButton, CancelJobButton, ConfirmDialog, ErrorDetails, focusStepResult, RunLevelSelect, StateChip, taskName, TechDetails, TrackerName } from '../../components/components';
import { collapseErrorChain } from '../../words/errors';
import { useEvent, useJob, useLinger } from '../../components/hooks';
import { cancelingNote, isJobCanceling, isJobFinished, isJobRunning, newerUploadSnapshot, trackerSetKey, uploadOverallPercent, uploadViewFor, type UploadSnapshot, type UploadTrackerState } from '../../bridge/jobs';
import { clientAnswerDetails, clientAnswersFailed, clientAnswerText, clientRefused, mergeClientAnswers, type ClientAnswers } from '../state/progress';
import { releaseArgs } from '../state/release';
import { useReleaseJob, useRunningReleaseJobs } from '../state/release-jobs';
import { storedUploadsFor, type StoredUpload } from '../state/release-state';
import { storedUploadText } from '../state/upload-rows';
import type { ReleaseShared } from '../state/release-shared';
import { stateOfTrackerUpload, trackerUploadWarned, trackerUploadWarning, uploadStepState } from '../state/steps';
import { answerGate, answeredStep } from '../state/step-truth';
import { awaitedUpload, leftOutReasons, lostRace, lostRaceEnded, refusedRetryText, retryOffer, sendsText, sentNames, uploadGate, uploadQuestion, waitedUploadText, waitingForUploadText, type KeptDryRunEntry, type LostRace, type UploadFacts, type UploadSends } from '../state/upload-gate';
import { programRefusals, standingRefusals } from '../state/upload-refusals';
import type { ReleaseSteps } from '../../bridge/types';
import { bannedStopNote, canceledNote, clientRefusalText, endedWithProgram, handedAgainText, mayHaveTaken, mayHaveTakenText, storedMayHaveTaken, storedRowState, trackerRowState } from '../state/upload-rows';

const LATE_EVENTS_MS = 2000;

// The upload jobs this tab started. Any other running upload of the release it follows was
// already running when found (started in another tab, or before a reload): the step waits for it.
const startedInThisTab = new Set<string>();

/**
 * The job in one line: the task while it runs, which trackers took it once it ended. The error
 * chain is not repeated here: the tracker rows say why in words, the details toggle holds it.
 */
export function uploadNote(snap: UploadSnapshot): string {
  if (isJobCanceling(snap.status)) return cancelingNote(snap);
  if (!isJobFinished(snap.status)) {
    const task = snap.currentTask ? taskName(snap.currentTask) : '';
    const msg = collapseErrorChain(snap.currentMessage).headline;
    return (msg && msg.toLowerCase() !== task ? [task, msg].filter(Boolean).join(': ') : task) || 'Uploading…';
  }
  if (snap.status.toLowerCase() === 'canceled') return canceledNote(snap.trackers ?? [], snap.stopped === true);
  const rows = snap.trackers ?? [];
  const ban = bannedStopNote(rows);
  if (ban) return ban;
  const warned = rows.filter((t) => trackerUploadWarned(t.status)).map((t) => t.tracker);
  const failed = (snap.failedTrackers ?? []).filter((t) => !warned.includes(t));
  // A tracker left out got nothing: it is never said to be uploaded to.
  const leftOut = rows.filter((t) => trackerRowState(t.status) === 'blocked').map((t) => t.tracker);
  const done = rows.filter((t) => !failed.includes(t.tracker) && !warned.includes(t.tracker) && !leftOut.includes(t.tracker)).map((t) => t.tracker);
  const text = [
    done.length > 0 ? `Uploaded to ${done.join(', ')}` : '',
    warned.length > 0 ? `uploaded to ${warned.join(', ')} with warnings` : '',
    failed.length > 0 ? `failed on ${failed.join(', ')}` : '',
    leftOut.length > 0 ? `${leftOut.join(', ')} left out` : '',
  ]
    .filter(Boolean)
    .join('; ');
  if (text) return text.charAt(0).toUpperCase() + text.slice(1);
  return snap.error ? 'The upload failed' : `${snap.uploadedCount} uploaded`;
}

/** Whether the job's error says no more than a tracker row already does. */
function errorShownInRows(error: string, rows: UploadTrackerState[]): boolean {
  const h = collapseErrorChain(error).headline;
  // A row's warning is the job's error when the step after the site failed for that row alone.
  return rows.some((t) => collapseErrorChain(t.message).headline === h || (t.warning ?? '').trim() === error.trim());
}

/** Starts one upload job for the chosen trackers, follows it, cancels or retries the failed. */
export function UploadPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor, answers } = shared;
  const [debug, setDebug] = useState(false);
  const [noSeed, setNoSeed] = useState(false);
  const [level, setLevel] = useState('');
  // The job last started for this release and these trackers, found again after a reload; an
  // upload to other trackers is not theirs.
  const [jobId, setJobId, forgetJobId] = useReleaseJob('upload', release.path, release.trackers);
  // An upload of other trackers that shares one with these may run now (AITHER and LDU while
  // AITHER alone is chosen): the step follows it, as it concerns these, and waits for its end.
  const [others] = useRunningReleaseJobs('upload', release.path, release.trackers, jobId);
  // A job started here is this panel's own, whatever the search for others still holds.
  const [startedHere, setStartedHere] = useState<string | null>(null);
  const other = startedHere !== null && startedHere === jobId ? null : (others[0] ?? null);
  const followed = other?.id ?? jobId;
  const [startError, setError] = useState<string | null>(null);
  const job = useJob<UploadSnapshot>(followed, (id) => `upload:job:${id}`, (id) => bridge.answer('GetTrackerUploadSnapshot', id), newerUploadSnapshot);
  const whole = job.snap;
  const snap = whole && other && whole.jobID === other.id ? uploadViewFor(whole, release.trackers) : whole;
  // The running job's trackers, as its snapshot names them (or as they were kept before it did).
  const otherTrackers = other ? (whole?.jobID === other.id && whole.trackers?.length ? whole.trackers.map((t) => t.tracker) : other.trackers) : [];
  const error = startError ?? (snap ? null : job.error);
  // Trackers being handed to the client again, and what the last such call answered.
  const [handing, setHanding] = useState<string | null>(null);
  const [handed, setHanded] = useState<Record<string, string>>({});
  // The same for stored uploads (by their record), whose job is gone: after a restart, say.
  const [handingStored, setHandingStored] = useState<number | null>(null);
  const [handedStored, setHandedStored] = useState<Record<string, string>>({});
  const [confirming, setConfirming] = useState(false);
  // A retry of a tracker whose site may have taken the upload waits for a second yes.
  const [retryAsked, setRetryAsked] = useState(false);
  const [clients, setClients] = useState<ClientAnswers>({});
  const trackersKey = trackerSetKey(release.trackers);
  // The program's answer for the trackers a "without …" question sends to, read when it is asked.
  const [rest, setRest] = useState<{ key: string; steps: ReleaseSteps } | null>(null);
  // A start refused because another upload of these trackers was running: this tab waits for
  // that one (and says so) until the program's answer no longer names it.
  const [lost, setLost] = useState<LostRace | null>(null);
  const [waited, setWaited] = useState<string[] | null>(null);
  const uploadButton = useRef<HTMLButtonElement>(null);
  const retryButton = useRef<HTMLButtonElement>(null);
  // What was asked or answered for other trackers says nothing of these.
  useEffect(() => {
    setError(null);
    setConfirming(false);
    setRetryAsked(false);
    setHanded({});
    setHandedStored({});
    setClients({});
    setStartedHere(null);
    setRest(null);
  }, [trackersKey]);

  // A job the program no longer answers for, while what it keeps says none of its trackers'
  // attempts runs, ended with the program that ran it: the stored rows say how it ended.
  useEffect(() => {
    if (!jobId || followed !== jobId || !job.error || !isJobRunning(snap)) return;
    if (endedWithProgram((snap?.trackers ?? []).map((t) => t.tracker), shared.lastUploads)) forgetJobId();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jobId, followed, job.error, snap, shared.lastUploads]);

  // The clients' answers come with the injection's progress updates.
  const listening = useLinger(isJobRunning(snap) || (followed !== null && snap === null), LATE_EVENTS_MS);
  useEvent(listening ? 'upload:progress' : null, (p) => setClients((cur) => mergeClientAnswers(cur, p, release.path)));

  const running = isJobRunning(snap);
  // A running upload this tab did not start, or one of other trackers: the next upload waits for it.
  const waitingFor = awaitedUpload(
    followed ? { running, otherTrackers: other ? otherTrackers : null, startedHere: startedInThisTab.has(followed), trackers: (snap?.trackers ?? []).map((t) => t.tracker) } : null,
    release.trackers,
  );
  useEffect(() => {
    if (error) shared.report('upload', 'failed', error);
    else if (snap) shared.report('upload', uploadStepState(snap), uploadNote(snap));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap, error]);
  // The upload this one waits for, lost to or found running: the step names it.
  const awaited = lost?.trackers ?? waitingFor;
  const awaitedKey = awaited?.join(',') ?? '';
  useEffect(() => {
    shared.setWaitingFor(awaited);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [awaitedKey]);
  useEffect(() => () => shared.setWaitingFor(null), []);
  // The upload lost to has ended once an answer newer than the refusal no longer names it: the
  // step is the program's again, from what that upload's record holds.
  const answered = shared.steps;
  useEffect(() => {
    if (!lost || !lostRaceEnded(lost, answered)) return;
    setWaited(lost.trackers);
    setLost(null);
    shared.refreshStored();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answered, lost]);

  // An ended upload is in the history now: the next confirmation names its trackers.
  const ended = snap !== null && isJobFinished(snap.status);
  useEffect(() => {
    if (ended) shared.refreshStored();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ended, snap?.jobID]);

  function follow(id: string) {
    // The job is followed from here: its events, and its snapshot when they go quiet.
    job.setSnap(null);
    setHanded({});
    setStartedHere(id);
    startedInThisTab.add(id);
    setJobId(id);
    // Its uploads are stored as begun: a confirmation for other trackers among them says so.
    shared.refreshStored();
  }

  /** Starts the upload to the chosen trackers; those in `leftOut` (with why) get nothing and are kept so. */
  async function start(leftOut: Record<string, string> = {}) {
    setConfirming(false);
    setError(null);
    setClients({});
    setWaited(null);
    const revision = shared.steps?.Revision ?? 0;
    shared.report('upload', 'running', 'Starting the upload…');
    const a = await bridge.answer('StartTrackerUpload', ...releaseArgs(release), release.trackers, ignoreDupesFor, answers, null, debug, noSeed, level, leftOut);
    const busy = lostRace(a.error);
    if (busy) {
      setLost({ trackers: busy, revision });
      shared.report('upload', 'idle');
    } else if (a.error || !a.result) setError(a.error ?? 'no job id');
    else follow(a.result);
  }

  async function retry() {
    if (!jobId || other) return;
    setRetryAsked(false);
    setError(null);
    shared.report('upload', 'running', 'Retrying the failed trackers…');
    const a = await bridge.answer('RetryFailedTrackerUpload', jobId);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else follow(a.result);
  }

  /** Hands the torrent a tracker took to the torrent client again; the site gets nothing. */
  async function handAgain(tracker: string) {
    if (!followed) return;
    setHanding(tracker);
    const a = await bridge.answer('HandTrackerUploadToClient', followed, tracker);
    setHanding(null);
    // The answer is the job's snapshot: the row says whether the client took it this time.
    if (a.result) job.setSnap(newerUploadSnapshot(whole, a.result));
    else job.refresh();
    const row = (a.result?.trackers ?? []).find((t) => t.tracker.toUpperCase() === tracker.toUpperCase());
    const took = !a.error && row !== undefined && !trackerUploadWarned(row.status);
    setHanded((cur) => ({ ...cur, [tracker]: handedAgainText(a.error, took) }));
  }

  /**
   * Hands a stored upload's torrent to the client again, with the client settings as they are
   * now; the site gets nothing. Its row then reads what the program stored of the answer.
   */
  async function handStoredAgain(u: StoredUpload) {
    if (!u.id) return;
    setHandingStored(u.id);
    const a = await bridge.answer('HandStoredUploadToClient', u.id);
    setHandingStored(null);
    setHandedStored((cur) => ({ ...cur, [u.tracker]: handedAgainText(a.error, a.result?.took === true) }));
    shared.refreshStored();
  }

  const canceling = isJobCanceling(snap?.status);
  const finished = snap !== null && isJobFinished(snap.status);
  // The uploads that went out unanswered, in the last job or as stored (a stop, a crash), and what
  // the last dry run found would be refused.
  const unanswered = [
    ...(finished ? (snap?.trackers ?? []).filter(mayHaveTaken).map((t) => t.tracker) : []),
    ...shared.lastUploads.filter(storedMayHaveTaken).map((u) => u.tracker),
  ];
  const facts: UploadFacts = {
    // Known before the job stores its records, which it does only once the release is prepared.
    running: other && running ? otherTrackers : [],
    unanswered,
    // A job of other trackers may be uploading to one of these now: the history says it has not ended.
    unended: running ? [] : shared.lastUploads.filter((u) => u.status.startsWith('pending')).map((u) => u.tracker),
    // What the program keeps of the dry run, the same after a reload and in every tab.
    refused: programRefusals(shared.steps) ?? standingRefusals(shared.dryRun, shared.board),
    minUploadedScreenshots: shared.hints.minUploadedScreenshots,
    unusedEdits: shared.board.description.state === 'stale' ? [] : shared.unusedEdits,
    // The program's: an upload of these files under another path, the same in every tab.
    sameContent: (shared.steps?.SameContentUploads ?? []).map((u) => ({ tracker: u.Tracker, words: u.Words })),
  };
  const gate = uploadGate(shared.board, release.trackers, shared.dupeCheck, shared.uploadedBefore, facts);
  // What the confirmation asks, and the trackers its button sends to: the gate of the rest is
  // the program's answer for them, so what it says is what they get.
  const restGate = (send: string[]) =>
    rest && rest.key === trackerSetKey(send) ? answerGate(rest.steps, send, shared.uploadedBefore, facts) : uploadGate(shared.board, send, shared.dupeCheck, shared.uploadedBefore, facts);
  const question = uploadQuestion(release.trackers, gate, restGate);
  // What the confirmation says goes out comes from what the upload then uses: the names the
  // standing dry run sent, the final choice and its links as the program holds them now.
  const dryRunStep = answeredStep(shared.steps, 'dryrun');
  const keptDryRun = dryRunStep?.State === 'done' ? ((dryRunStep.Outcomes ?? []) as KeptDryRunEntry[]) : null;
  const sends = (shared.steps as { Sends?: UploadSends } | null)?.Sends ?? null;
  // Said for the trackers the button sends to: the program's answer for them.
  const descriptionWords = (rest && rest.key === trackerSetKey(question.send) ? rest.steps : shared.steps)?.DescriptionWords ?? '';

  // An upload one tracker of which would stop it whole asks about the rest from the program's answer for them.
  async function ask() {
    if (debug) {
      void start();
      return;
    }
    const leaving = gate.leaveOut ?? [];
    if (leaving.length > 0) {
      const send = uploadQuestion(release.trackers, gate, () => gate).send;
      const steps = await shared.stepsWith(send);
      setRest(steps ? { key: trackerSetKey(send), steps } : null);
    }
    setConfirming(true);
  }

  // The trackers chosen stay chosen: those the confirmation leaves out go with the upload, with
  // why, so that its rows and its stored record say what was not sent.
  function confirmed() {
    void start(leftOutReasons(question.leftOut, facts.refused ?? []));
  }
  const state = error ? 'failed' : snap ? uploadStepState(snap) : 'idle';
  // A retry of a job of other trackers would upload to those too: it is not offered here.
  const offer = finished && snap && !other ? retryOffer(snap, gate) : null;
  const waiting = lost ? waitedUploadText(lost.trackers, false) : waitingFor ? waitingForUploadText(waitingFor, release.trackers) : null;
  const rows = snap?.trackers ?? [];
  const jobError = error ?? snap?.error ?? null;
  // With no job of these trackers, what the history holds of each of them.
  const stored = storedUploadsFor(shared.lastUploads, release.trackers);
  return (
    <div class="panel-sub">
      <div class="row wrap">
        <label>
          <input type="checkbox" data-testid="upload-debug" checked={debug} onChange={(e) => setDebug(e.currentTarget.checked)} /> debug run (uploads nothing)
        </label>
        <label>
          <input type="checkbox" data-testid="upload-noseed" checked={noSeed} onChange={(e) => setNoSeed(e.currentTarget.checked)} /> no seeding
        </label>
        <RunLevelSelect value={level} onChange={setLevel} />
        <BusyButton
          main
          class="primary"
          testid="upload-run"
          buttonRef={uploadButton}
          busy={running}
          disabled={confirming || lost !== null || gate.blocked !== null}
          title={waiting ?? undefined}
          onClick={() => void ask()}
        >
          {awaited ? `Waiting for the upload to ${awaited.join(', ')}` : 'Upload'}
        </BusyButton>
        <CancelJobButton method="CancelTrackerUpload" jobId={followed} running={running && !canceling} onError={setError} onDone={job.refresh} testid="upload-cancel" />
        {offer && offer.retry.length > 0 && offer.withheld.length === 0 && (
          // Busy while its call is answered; the job it starts takes it away, and the focus goes
          // to the step's status line.
          <BusyButton
            testid="upload-retry"
            buttonRef={retryButton}
            busy={false}
            disabled={offer.blocked !== null || retryAsked || running}
            title={offer.blocked ?? undefined}
            onClick={() => (offer.unconfirmed.length > 0 ? setRetryAsked(true) : retry())}
          >
            Retry {offer.retry.join(', ')}
          </BusyButton>
        )}
        {offer && offer.refused.length > 0 && (
          <span class="muted" data-testid="upload-retry-refused">
            {refusedRetryText(offer.refused)}
          </span>
        )}
        {offer && offer.retry.length > 0 && offer.withheld.length > 0 && (
          <span class="muted" data-testid="upload-retry-withheld">
            A retry is not offered: it would upload to {offer.withheld.join(', ')} a second time. Start a new upload for {offer.retry.join(', ')}.
          </span>
        )}
        {waiting && (
          <span class="muted" data-testid="upload-waiting">
            {waiting}
          </span>
        )}
        {waited && !lost && !snap && (
          <span class="muted" data-testid="upload-waited">
            {waitedUploadText(waited, true)} {answeredStep(shared.steps, 'upload')?.Note ?? ''}
          </span>
        )}
        {/* While a job runs there is nothing to start: the gate speaks of the next upload. */}
        {gate.blocked && !running && (
          <span class={shared.board.metadata.state === 'failed' ? 'bad' : 'muted'} data-testid="upload-blocked">
            {gate.blocked}
          </span>
        )}
      </div>
      {confirming && (
        <ConfirmDialog
          returnFocus={uploadButton}
          label="confirm the upload"
          testid="upload-confirmation"
          yesTestid="upload-confirm"
          noTestid="upload-confirm-cancel"
          yesClass="primary"
          yes={question.yes}
          onYes={confirmed}
          onNo={() => setConfirming(false)}
        >
          {(question.note || question.warnings.length > 0) && (
            <ul data-testid="upload-warnings" class="bad">
              {[...(question.note ? [question.note] : []), ...question.warnings].map((w) => (
                <li key={w}>{w}</li>
              ))}
            </ul>
          )}
          {/* What each site receives, by the name it gets, not the folder's. */}
          <ul data-testid="upload-names">
            {sentNames(question.send, shared.metadata, release.path, keptDryRun).map(({ tracker, name }) => (
              <li key={tracker}>
                <b>{tracker}</b> receives <code>{name}</code>
              </li>
            ))}
          </ul>
          <p data-testid="upload-sends">{sendsText(question.send, sends, keptDryRun ? 'dryrun' : shared.board.description.state === 'done' ? 'description' : null)}</p>
          {/* The program's word on each tracker's text: the user's saved one, or one built. */}
          {descriptionWords && <p data-testid="upload-description-texts">{descriptionWords}</p>}
          <p>
            Upload to <b>{question.send.join(', ')}</b>
            {question.leftOut.length > 0 ? ` without ${question.leftOut.join(', ')}` : ''}
            {noSeed ? ', without seeding' : ''}? This cannot be undone.
          </p>
        </ConfirmDialog>
      )}
      {retryAsked && offer && offer.unconfirmed.length > 0 && (
        <ConfirmDialog
          returnFocus={retryButton}
          label="confirm the retry"
          testid="upload-retry-confirmation"
          yesTestid="upload-retry-confirm"
          noTestid="upload-retry-cancel"
          yes={`Retry ${offer.retry.join(', ')} anyway`}
          onYes={() => {
            // The retry's job takes the Retry button away: the status line follows it.
            focusStepResult(retryButton.current);
            void retry();
          }}
          onNo={() => setRetryAsked(false)}
        >
          <p>{mayHaveTakenText(offer.unconfirmed)}</p>
        </ConfirmDialog>
      )}
      <div class="progress-area bar-row" data-testid="upload-progress" data-state={state} data-job={snap?.jobID ?? ''}>
        {snap && <Bar title="upload progress" percent={uploadOverallPercent(snap)} label={finished ? (state === 'done' ? 'Finished' : state === 'warned' ? 'Uploaded with warnings' : state === 'canceled' ? 'Canceled' : 'Ended') : uploadNote(snap)} />}
      </div>
      <ErrorDetails error={jobError} headline={!jobError || !errorShownInRows(jobError, rows)} testid="upload-error" />
      {rows.length > 0 && (
        <table class="list bars" data-testid="upload-trackers">
          <tbody>
            {rows.map((t) => {
              const st = trackerRowState(t.status, t.sentUnanswered === true);
              // The site took it: its share of the work is done whatever came after.
              const took = stateOfTrackerUpload(t.status) === 'done';
              const warned = trackerUploadWarned(t.status);
              const said = st === 'failed' ? collapseErrorChain(t.message).headline : t.message;
              // The job's rows say what the clients answered; a dry run's come as events.
              const answers = t.clients && t.clients.length > 0 ? t.clients : (clients[t.tracker.toUpperCase()] ?? clients['']);
              const refusal = clientRefusalText(answers);
              const warning = refusal || trackerUploadWarning(t);
              // The warning already says what the refusing clients answered: their own lines keep only the details.
              const listed = warned && refusal ? (answers ?? []).filter((c) => !clientRefused(c) || clientAnswerDetails(c)) : answers;
              const unconfirmed = mayHaveTaken(t);
              return (
                <tr key={t.tracker} class="bar-row" data-testid="upload-tracker" data-tracker={t.tracker} data-status={t.status} data-state={st}>
                  <th>
                    <TrackerName tracker={t.tracker} />
                  </th>
                  <td>
                    <StateChip state={st} />
                  </td>
                  <td class="bar">
                    <progress data-testid="upload-tracker-bar" max={100} value={took ? 100 : t.percent} aria-label={`progress ${t.tracker}`} />
                  </td>
                  <td class="num">{took ? 100 : t.percent}%</td>
                  <td>
                    {warned ? (
                      <>
                        <span class="warn" data-testid="upload-tracker-warning">
                          Uploaded with warnings{warning ? `: ${warning}` : ''}
                        </span>{' '}
                        {finished && t.canHandToClient && (
                          <BusyButton testid="upload-hand-again" busy={handing !== null} onClick={() => void handAgain(t.tracker)}>
                            {handing === t.tracker ? 'Handing to the client…' : 'Hand the torrent to the client again'}
                          </BusyButton>
                        )}
                        {finished && !t.canHandToClient && t.handOverMend && (
                          <span class="muted" data-testid="upload-hand-mend">
                            {t.handOverMend}
                          </span>
                        )}
                      </>
                    ) : (
                      <>
                        {st === 'done' ? (
                          'Uploaded'
                        ) : unconfirmed ? (
                          <span class="warn" data-testid="upload-tracker-unconfirmed">
                            {mayHaveTakenText([t.tracker], t)}
                          </span>
                        ) : (
                          <>
                            {taskName(t.task)} {said && said !== taskName(t.task) && <span class={st === 'failed' || st === 'blocked' ? 'bad' : 'muted'}>{said}</span>}
                          </>
                        )}
                      </>
                    )}
                    {handed[t.tracker] && (
                      <span class="muted" data-testid="upload-hand-again-answer">
                        {' '}
                        {handed[t.tracker]}
                      </span>
                    )}
                    {listed && listed.length > 0 && (
                      <ul class={`client-answers ${clientAnswersFailed(answers) ? 'bad' : 'ok'}`} data-testid="upload-client-answer">
                        {listed.map((c, i) => (
                          <li key={i} data-state={c.State}>
                            {!(warned && refusal && clientRefused(c)) && clientAnswerText(c)}
                            <TechDetails details={clientAnswerDetails(c)} />
                          </li>
                        ))}
                      </ul>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {finished && snap && (
        <p class={state === 'done' ? 'ok' : state === 'warned' ? 'warn' : state === 'canceled' ? 'muted' : 'bad'} data-testid="upload-result">
          {uploadNote(snap)}
        </p>
      )}
      {!snap && !followed && stored.some((u) => u.status) && (
        <table class="list" data-testid="upload-last">
          <caption>The last upload of this release to {release.trackers.join(', ')}, as stored</caption>
          <tbody>
            {stored.map((u) => (
              <tr key={u.tracker} data-testid="upload-last-tracker" data-tracker={u.tracker} data-status={u.status}>
                <th>
                  <TrackerName tracker={u.tracker} />
                </th>
                <td>
                  <StateChip state={storedRowState(u)} />
                </td>
                <td>
                  {storedUploadText(u)}
                  {u.canHandToClient && (
                    <>
                      {' '}
                      <BusyButton testid="upload-last-hand-again" busy={handingStored !== null} onClick={() => void handStoredAgain(u)}>
                        {handingStored === u.id ? 'Handing to the client…' : 'Hand the torrent to the client again'}
                      </BusyButton>
                    </>
                  )}
                  {!u.canHandToClient && u.handOverMend && (
                    <span class="muted" data-testid="upload-last-hand-mend">
                      {' '}
                      {u.handOverMend}
                    </span>
                  )}
                  {handedStored[u.tracker] && (
                    <span class="muted" data-testid="upload-last-hand-again-answer">
                      {' '}
                      {handedStored[u.tracker]}
                    </span>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
