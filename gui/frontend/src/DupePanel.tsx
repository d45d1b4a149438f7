import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText } from './components';
import { useEvent } from './hooks';
import { isJobFinished, newerSnapshot, parseTrackerList, type DupeCheckSnapshot } from './jobs';

/** Starts a background duplicate check for the release and follows its snapshots. */
export function DupePanel({ path }: { path: string }) {
  const [trackers, setTrackers] = useState('');
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<DupeCheckSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEvent(jobId ? `dupe:job:${jobId}` : null, (p) => setSnap((cur) => newerSnapshot(cur, p as DupeCheckSnapshot)));

  async function start() {
    setError(null);
    setSnap(null);
    const a = await bridge.answer<string>('StartDupeCheck', path, null, null, parseTrackerList(trackers));
    if (a.error || !a.result) {
      setError(a.error ?? 'no job id');
      return;
    }
    setJobId(a.result);
    const s = await bridge.answer<DupeCheckSnapshot>('GetDupeCheckSnapshot', a.result);
    if (s.result) setSnap((cur) => newerSnapshot(cur, s.result as DupeCheckSnapshot));
  }

  const running = snap !== null && !isJobFinished(snap.status);
  return (
    <div class="panel-sub">
      <h3>Duplicate check</h3>
      <div class="row">
        <input class="grow" aria-label="trackers for the duplicate check" placeholder="trackers, e.g. PTP BTN" value={trackers} onInput={(e) => setTrackers(e.currentTarget.value)} />
        <button type="button" disabled={!path.trim() || running} onClick={start}>
          Check duplicates
        </button>
        {running && jobId && (
          <button type="button" onClick={() => void bridge.answer('CancelDupeCheck', jobId)}>
            Cancel
          </button>
        )}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {snap && (
        <>
          <div class="progress">
            <progress max={Math.max(1, snap.totalCount)} value={snap.completedCount} aria-label="duplicate check progress" />
            <span>
              {snap.status} · {snap.completedCount}/{snap.totalCount}
            </span>
          </div>
          <table class="list">
            <tbody>
              {(snap.trackers ?? []).map((t) => (
                <tr key={t.tracker}>
                  <th>{t.tracker}</th>
                  <td>{t.status}</td>
                  <td>{t.message}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}
