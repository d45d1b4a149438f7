import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { Bar, CancelJobButton, ErrorText, ExternalLink, TrackerName } from './components';
import { useEvent } from './hooks';
import { isJobRunning, newerSnapshot, type DupeCheckSnapshot } from './jobs';
import { releaseArgs } from './release';
import type { ReleaseShared } from './ReleaseScreen';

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

/** Starts a background duplicate check for the release and follows its snapshots. */
export function DupePanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const [jobId, setJobId] = useState<string | null>(null);
  const [snap, setSnap] = useState<DupeCheckSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEvent(jobId ? `dupe:job:${jobId}` : null, (p) => setSnap((cur) => newerSnapshot(cur, p as DupeCheckSnapshot)));

  async function start() {
    setError(null);
    setSnap(null);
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
  return (
    <div class="panel-sub">
      <div class="row">
        <button type="button" disabled={running || release.trackers.length === 0} onClick={start}>
          Check duplicates
        </button>
        <CancelJobButton method="CancelDupeCheck" jobId={jobId} running={running} onError={setError} />
        {release.trackers.length === 0 && <span class="muted">Choose trackers above.</span>}
      </div>
      <ErrorText error={error ?? snap?.error} />
      {snap && (
        <>
          <Bar
            title="duplicate check progress"
            percent={snap.totalCount > 0 ? (100 * snap.completedCount) / snap.totalCount : null}
            label={`${snap.status} · ${snap.completedCount}/${snap.totalCount}`}
          />
          <table class="list">
            <tbody>
              {(snap.trackers ?? []).map((t) => {
                const hits = dupeHits(t.result);
                return (
                  <tr key={t.tracker}>
                    <th>
                      <TrackerName tracker={t.tracker} />
                    </th>
                    <td class={/fail/i.test(t.status) ? 'bad' : hits.length > 0 ? 'warn' : ''}>{t.status}</td>
                    <td>
                      {t.message}
                      {hits.length > 0 && (
                        <ul>
                          {hits.map((d, i) => (
                            <li key={i}>
                              {d.Link ? <ExternalLink href={d.Link}>{d.Name}</ExternalLink> : d.Name} <span class="muted">{[d.Type, d.Res, d.SizeText].filter(Boolean).join(' · ')}</span>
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
        </>
      )}
    </div>
  );
}
