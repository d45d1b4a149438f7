import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { Bar, CancelJobButton, ErrorText, RunLevelSelect, TrackerName } from './components';
import { useEvent } from './hooks';
import { isJobFinished, isJobRunning, newerUploadSnapshot, type UploadSnapshot } from './jobs';
import { releaseArgs } from './release';
import type { ReleaseShared } from './ReleaseScreen';

/** Starts one upload job for the chosen trackers, follows it, cancels or retries the failed. */
export function UploadPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor, answers } = shared;
  const [debug, setDebug] = useState(false);
  const [noSeed, setNoSeed] = useState(false);
  const [level, setLevel] = useState('');
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<UploadSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEvent(jobId ? `upload:job:${jobId}` : null, (p) => setSnap((cur) => newerUploadSnapshot(cur, p as UploadSnapshot)));

  async function follow(id: string) {
    setJobId(id);
    setSnap(null);
    const s = await bridge.answer('GetTrackerUploadSnapshot', id);
    if (s.result) setSnap((cur) => (cur ? newerUploadSnapshot(s.result as UploadSnapshot, cur) : (s.result as UploadSnapshot)));
    else if (s.error) setError(s.error);
  }

  async function start() {
    if (!debug && !confirm(`Upload to ${release.trackers.join(', ')}?`)) return;
    setError(null);
    const a = await bridge.answer('StartTrackerUpload', ...releaseArgs(release), release.trackers, ignoreDupesFor, answers, null, debug, noSeed, level);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  async function retry() {
    if (!jobId) return;
    setError(null);
    const a = await bridge.answer('RetryFailedTrackerUpload', jobId);
    if (a.error || !a.result) setError(a.error ?? 'no job id');
    else await follow(a.result);
  }

  const running = isJobRunning(snap);
  return (
    <div class="panel-sub">
      <div class="row wrap">
        <label><input type="checkbox" checked={debug} onChange={(e) => setDebug(e.currentTarget.checked)} /> debug run (uploads nothing)</label>
        <label><input type="checkbox" checked={noSeed} onChange={(e) => setNoSeed(e.currentTarget.checked)} /> no seeding</label>
        <RunLevelSelect value={level} onChange={setLevel} />
        <button type="button" disabled={running || release.trackers.length === 0} onClick={start}>Upload</button>
        <CancelJobButton method="CancelTrackerUpload" jobId={jobId} running={running} onError={setError} />
        {snap && isJobFinished(snap.status) && (snap.failedTrackers ?? []).length > 0 && (
          <button type="button" onClick={retry}>Retry failed</button>
        )}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {snap && (
        <>
          <Bar title="upload progress" percent={snap.currentPercent} label={`${snap.status} · ${snap.currentTask} ${snap.currentMessage} · ${snap.uploadedCount} uploaded`} />
          <table class="list">
            <tbody>
              {(snap.trackers ?? []).map((t) => (
                <tr key={t.tracker}>
                  <th><TrackerName tracker={t.tracker} /></th>
                  <td class={t.status === 'failed' ? 'bad' : ''}>{t.status}</td>
                  <td>{t.task}</td>
                  <td>{t.message}</td>
                  <td>{t.status === 'running' && <progress max={100} value={t.percent} aria-label={`progress ${t.tracker}`} />}</td>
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
