import { useEffect, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { Bar, CancelJobButton, ErrorText, RunLevelSelect, StateChip, taskName, TrackerName } from './components';
import { useEvent } from './hooks';
import { isJobFinished, isJobRunning, newerUploadSnapshot, uploadOverallPercent, type UploadSnapshot } from './jobs';
import { releaseArgs } from './release';
import type { ReleaseShared } from './ReleaseScreen';
import { stateOfJob, stateOfTrackerUpload } from './steps';

function uploadNote(snap: UploadSnapshot): string {
  if (!isJobFinished(snap.status)) {
    const task = snap.currentTask ? taskName(snap.currentTask) : '';
    const msg = snap.currentMessage.trim();
    return (msg && msg !== task ? [task, msg].filter(Boolean).join(': ') : task) || 'Uploading…';
  }
  if (snap.error) return snap.error;
  const failed = snap.failedTrackers ?? [];
  const done = (snap.trackers ?? []).filter((t) => !failed.includes(t.tracker)).map((t) => t.tracker);
  if (snap.status.toLowerCase() === 'canceled') return 'Canceled';
  return [done.length > 0 ? `Uploaded to ${done.join(', ')}` : '', failed.length > 0 ? `failed on ${failed.join(', ')}` : ''].filter(Boolean).join('; ') || `${snap.uploadedCount} uploaded`;
}

/** Starts one upload job for the chosen trackers, follows it, cancels or retries the failed. */
export function UploadPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor, answers } = shared;
  const [debug, setDebug] = useState(false);
  const [noSeed, setNoSeed] = useState(false);
  const [level, setLevel] = useState('');
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<UploadSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  useEvent(jobId ? `upload:job:${jobId}` : null, (p) => setSnap((cur) => newerUploadSnapshot(cur, p as UploadSnapshot)));

  useEffect(() => {
    if (error) shared.report('upload', 'failed', error);
    else if (snap) shared.report('upload', stateOfJob(snap.status), uploadNote(snap));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap, error]);

  async function follow(id: string) {
    setJobId(id);
    setSnap(null);
    const s = await bridge.answer('GetTrackerUploadSnapshot', id);
    if (s.result) setSnap((cur) => (cur ? newerUploadSnapshot(s.result as UploadSnapshot, cur) : (s.result as UploadSnapshot)));
    else if (s.error) setError(s.error);
  }

  async function start() {
    setConfirming(false);
    setError(null);
    shared.report('upload', 'running', 'Starting the upload…');
    const a = await bridge.answer('StartTrackerUpload', ...releaseArgs(release), release.trackers, ignoreDupesFor, answers, null, debug, noSeed, level);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  async function retry() {
    if (!jobId) return;
    setError(null);
    shared.report('upload', 'running', 'Retrying the failed trackers…');
    const a = await bridge.answer('RetryFailedTrackerUpload', jobId);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  const running = isJobRunning(snap);
  const finished = snap !== null && isJobFinished(snap.status);
  const state = error ? 'failed' : snap ? stateOfJob(snap.status) : 'idle';
  const rows = snap?.trackers ?? [];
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
        <button type="button" class="primary" data-testid="upload-run" disabled={running || confirming || release.trackers.length === 0} onClick={() => (debug ? void start() : setConfirming(true))}>
          Upload
        </button>
        <CancelJobButton method="CancelTrackerUpload" jobId={jobId} running={running} onError={setError} testid="upload-cancel" />
        {finished && (snap?.failedTrackers ?? []).length > 0 && (
          <button type="button" data-testid="upload-retry" onClick={retry}>
            Retry failed
          </button>
        )}
        {release.trackers.length === 0 && <span class="muted">Choose trackers above.</span>}
      </div>
      {confirming && (
        <div class="callout warn row wrap" role="alertdialog" aria-label="confirm the upload">
          <span class="grow">
            Upload <code>{release.path.split('/').pop()}</code> to <b>{release.trackers.join(', ')}</b>{noSeed ? ' without seeding' : ''}? This cannot be undone.
          </span>
          <button type="button" class="primary" data-testid="upload-confirm" ref={(el) => el?.focus()} onClick={() => void start()}>
            Yes, upload
          </button>
          <button type="button" data-testid="upload-confirm-cancel" onClick={() => setConfirming(false)}>
            Not now
          </button>
        </div>
      )}
      <div class="progress-area bar-row" data-testid="upload-progress" data-state={state}>
        {snap && <Bar title="upload progress" percent={uploadOverallPercent(snap)} label={uploadNote(snap)} />}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {rows.length > 0 && (
        <table class="list bars" data-testid="upload-trackers">
          <tbody>
            {rows.map((t) => {
              const st = stateOfTrackerUpload(t.status);
              return (
                <tr key={t.tracker} class="bar-row" data-testid="upload-tracker" data-tracker={t.tracker} data-status={t.status} data-state={st}>
                  <th>
                    <TrackerName tracker={t.tracker} />
                  </th>
                  <td>
                    <StateChip state={st} />
                  </td>
                  <td class="bar">
                    <progress data-testid="upload-tracker-bar" max={100} value={st === 'done' ? 100 : t.percent} aria-label={`progress ${t.tracker}`} />
                  </td>
                  <td class="num">{st === 'done' ? 100 : t.percent}%</td>
                  <td>
                    {taskName(t.task)} {t.message && t.message !== taskName(t.task) && <span class={st === 'failed' ? 'bad' : 'muted'}>{t.message}</span>}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {finished && snap && (
        <p class={snap.status === 'completed' ? 'ok' : 'bad'} data-testid="upload-result">
          {uploadNote(snap)}
        </p>
      )}
    </div>
  );
}
