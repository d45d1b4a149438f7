import { useEffect, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { Bar, CancelJobButton, ErrorText, ExternalLink, TrackerName } from './components';
import { useEvent } from './hooks';
import { isJobFinished, isJobRunning, newerSnapshot, type DupeCheckSnapshot } from './jobs';
import { releaseArgs } from './release';
import type { ReleaseShared } from './ReleaseScreen';
import { stateOfJob } from './steps';

interface DupeHit {
  Name: string;
  Link: string;
  SizeText: string;
  Type: string;
  Res: string;
}

/** The filtered hits of one tracker's result, as far as the result carries them. */
function dupeHits(result: unknown): DupeHit[] {
  const list = (result as { Filtered?: unknown } | null | undefined)?.Filtered;
  return Array.isArray(list) ? list.filter((d): d is DupeHit => !!d && typeof (d as DupeHit).Name === 'string') : [];
}

/** What the finished check found, in one line for the step list. */
function dupeNote(snap: DupeCheckSnapshot): string {
  if (!isJobFinished(snap.status)) return `Checking ${snap.completedCount} of ${snap.totalCount} trackers…`;
  if (snap.error) return snap.error;
  const withHits = (snap.trackers ?? []).filter((t) => dupeHits(t.result).length > 0).map((t) => t.tracker);
  const failed = (snap.trackers ?? []).filter((t) => /fail|error/i.test(t.status)).map((t) => t.tracker);
  const parts = [withHits.length > 0 ? `possible duplicates on ${withHits.join(', ')}` : 'no duplicates found'];
  if (failed.length > 0) parts.push(`check failed on ${failed.join(', ')}`);
  return parts.join('; ');
}

/** Starts a background duplicate check for the release and follows its snapshots. */
export function DupePanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<DupeCheckSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEvent(jobId ? `dupe:job:${jobId}` : null, (p) => setSnap((cur) => newerSnapshot(cur, p as DupeCheckSnapshot)));

  useEffect(() => {
    if (error) shared.report('dupes', 'failed', error);
    else if (snap) shared.report('dupes', stateOfJob(snap.status), dupeNote(snap));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap, error]);

  async function start() {
    setError(null);
    setSnap(null);
    shared.report('dupes', 'running', 'Starting the duplicate check…');
    const a = await bridge.answer('StartDupeCheck', ...releaseArgs(release), release.trackers);
    if (a.error || !a.result) {
      setError(a.error ?? 'no job id');
      return;
    }
    setJobId(a.result);
    const s = await bridge.answer('GetDupeCheckSnapshot', a.result);
    if (s.result) setSnap((cur) => newerSnapshot(cur, s.result as DupeCheckSnapshot));
    else if (s.error) setError(s.error);
  }

  const running = isJobRunning(snap);
  const state = error ? 'failed' : snap ? stateOfJob(snap.status) : 'idle';
  return (
    <div class="panel-sub">
      <div class="row">
        <button type="button" class="primary" data-testid="dupes-run" disabled={running || release.trackers.length === 0} onClick={start}>
          Check duplicates
        </button>
        <CancelJobButton method="CancelDupeCheck" jobId={jobId} running={running} onError={setError} testid="dupes-cancel" />
        {release.trackers.length === 0 && <span class="muted">Choose trackers above.</span>}
      </div>
      <div class="progress-area" data-testid="dupes-progress" data-state={state}>
        {snap && (
          <Bar
            title="duplicate check progress"
            percent={snap.totalCount > 0 ? (100 * snap.completedCount) / snap.totalCount : null}
            label={`${snap.completedCount} of ${snap.totalCount} trackers checked`}
          />
        )}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {snap && (
        <table class="list" data-testid="dupes-result">
          <tbody>
            {(snap.trackers ?? []).map((t) => {
              const hits = dupeHits(t.result);
              const failed = /fail|error/i.test(t.status);
              return (
                <tr key={t.tracker} data-testid="dupe-tracker" data-tracker={t.tracker} data-status={t.status}>
                  <th>
                    <TrackerName tracker={t.tracker} />
                  </th>
                  <td class={failed ? 'bad' : hits.length > 0 ? 'warn' : isJobFinished(t.status) ? 'ok' : ''}>
                    {failed
                      ? 'The search failed'
                      : hits.length > 0
                        ? `${hits.length} possible duplicate${hits.length === 1 ? '' : 's'}`
                        : isJobFinished(t.status)
                          ? 'No duplicate found'
                          : 'Searching…'}
                  </td>
                  <td>
                    {t.message && <span class="muted">{t.message}</span>}
                    {hits.length > 0 && (
                      <ul>
                        {hits.map((d, i) => (
                          <li key={i}>
                            <ExternalLink href={d.Link} testid="dupe-hit">
                              {d.Name}
                            </ExternalLink>{' '}
                            <span class="muted">{[d.Type, d.Res, d.SizeText].filter(Boolean).join(' · ')}</span>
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
    </div>
  );
}
