import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText } from './components';
import { useEvent } from './hooks';
import { isJobFinished, parseTrackerList } from './jobs';

interface UploadTrackerState {
  tracker: string;
  status: string;
  task: string;
  message: string;
  percent: number;
}

interface UploadSnapshot {
  jobID: string;
  status: string;
  currentTask: string;
  currentMessage: string;
  currentPercent: number;
  trackers: UploadTrackerState[] | null;
  failedTrackers: string[] | null;
  uploadedCount: number;
  error: string;
}

const RUN_LEVELS = ['info', 'debug', 'trace'];

/** Starts one upload job for the chosen trackers, follows it, cancels or retries the failed. */
export function UploadPanel({ path }: { path: string }) {
  const [trackers, setTrackers] = useState('');
  const [debug, setDebug] = useState(false);
  const [noSeed, setNoSeed] = useState(false);
  const [level, setLevel] = useState('info');
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<UploadSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEvent(jobId ? `upload:job:${jobId}` : null, (p) =>
    setSnap((cur) => (cur && isJobFinished(cur.status) && !isJobFinished((p as UploadSnapshot).status) ? cur : (p as UploadSnapshot))),
  );

  async function follow(id: string) {
    setJobId(id);
    setSnap(null);
    const s = await bridge.answer<UploadSnapshot>('GetTrackerUploadSnapshot', id);
    if (s.result) setSnap((cur) => cur ?? (s.result as UploadSnapshot));
  }

  async function start() {
    setError(null);
    const a = await bridge.answer<string>('StartTrackerUpload', path, null, null, parseTrackerList(trackers), [], {}, [], debug, noSeed, level);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  async function retry() {
    if (!jobId) return;
    const a = await bridge.answer<string>('RetryFailedTrackerUpload', jobId);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  const running = snap !== null && !isJobFinished(snap.status);
  return (
    <div class="panel-sub">
      <h3>Upload</h3>
      <div class="row">
        <input class="grow" aria-label="trackers to upload to" placeholder="trackers, e.g. PTP BTN" value={trackers} onInput={(e) => setTrackers(e.currentTarget.value)} />
        <label><input type="checkbox" checked={debug} onChange={(e) => setDebug(e.currentTarget.checked)} /> dry run</label>
        <label><input type="checkbox" checked={noSeed} onChange={(e) => setNoSeed(e.currentTarget.checked)} /> no seeding</label>
        <select aria-label="run log level" value={level} onChange={(e) => setLevel(e.currentTarget.value)}>
          {RUN_LEVELS.map((l) => <option key={l} value={l}>{l}</option>)}
        </select>
        <button type="button" disabled={!path.trim() || running || parseTrackerList(trackers).length === 0} onClick={start}>Upload</button>
        {running && jobId && <button type="button" onClick={() => void bridge.answer('CancelTrackerUpload', jobId)}>Cancel</button>}
        {snap && isJobFinished(snap.status) && (snap.failedTrackers ?? []).length > 0 && (
          <button type="button" onClick={retry}>Retry failed</button>
        )}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {snap && (
        <>
          <div class="progress">
            <progress max={100} value={snap.currentPercent} aria-label="upload progress" />
            <span>{snap.status} · {snap.currentTask} {snap.currentMessage}</span>
          </div>
          <table class="list">
            <tbody>
              {(snap.trackers ?? []).map((t) => (
                <tr key={t.tracker}>
                  <th>{t.tracker}</th>
                  <td>{t.status}</td>
                  <td>{t.task}</td>
                  <td>{t.message}</td>
                  <td class="num">{t.percent ? `${t.percent}%` : ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}
