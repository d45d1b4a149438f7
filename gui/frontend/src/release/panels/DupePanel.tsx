import { useEffect, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { Bar, BusyButton, CancelJobButton, ErrorDetails, ExternalLink, TrackerName } from '../../components/components';
import { dupeFailure as dupeFailureText, dupeNote, dupeOutcome, dupeStepState, failedDupeTrackers, type DupeHit } from '../state/dupes';
import { useJob } from '../../components/hooks';
import { isJobFinished, isJobRunning, newerSnapshot, trackerSetKey, type DupeCheckSnapshot } from '../../bridge/jobs';
import { releaseArgs } from '../state/release';
import { useReleaseJob } from '../state/release-jobs';
import { standingDupeRows } from '../state/release-state';
import type { ReleaseShared } from '../state/release-shared';

/** Starts a background duplicate check for the release and follows its snapshots. */
export function DupePanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  // The check last started for this release and these trackers, found again after a reload; a
  // check of other trackers is not theirs.
  const [jobId, setJobId] = useReleaseJob('dupes', release.path, release.trackers);
  const [startError, setError] = useState<string | null>(null);
  const trackersKey = trackerSetKey(release.trackers);
  // A start that failed for other trackers says nothing of these.
  useEffect(() => setError(null), [trackersKey]);
  const job = useJob<DupeCheckSnapshot>(jobId, (id) => `dupe:job:${id}`, (id) => bridge.answer('GetDupeCheckSnapshot', id), newerSnapshot);
  const { snap } = job;
  const error = startError ?? (snap ? null : job.error);

  useEffect(() => {
    if (error) shared.report('dupes', 'failed', error);
    else if (snap) shared.report('dupes', dupeStepState(snap), dupeNote(snap));
    // The upload step warns about trackers whose search failed or found the release; a finished
    // check stays known for its trackers when others are chosen.
    if (snap && isJobFinished(snap.status)) shared.addDupeCheck(snap);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap, error]);

  async function start() {
    setError(null);
    job.setSnap(null);
    shared.report('dupes', 'running', 'Starting the duplicate check…');
    const a = await bridge.answer('StartDupeCheck', ...releaseArgs(release), release.trackers);
    if (a.error || !a.result) {
      setError(a.error ?? 'no job id');
      return;
    }
    // The job is followed from here: its events, and its snapshot when they go quiet.
    setJobId(a.result);
  }

  const running = isJobRunning(snap);
  const state = error ? 'failed' : snap ? dupeStepState(snap) : 'idle';
  // With no check of exactly these trackers, what earlier checks found of those they searched.
  const earlier = !snap && !jobId && !error ? standingDupeRows(shared.dupeChecks, release.trackers) : [];
  return (
    <div class="panel-sub">
      <div class="row">
        <BusyButton main class="primary" testid="dupes-run" busy={running} disabled={release.trackers.length === 0} onClick={start}>
          Check duplicates
        </BusyButton>
        <CancelJobButton method="CancelDupeCheck" jobId={jobId} running={running} onError={setError} onDone={job.refresh} testid="dupes-cancel" />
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
      <ErrorDetails error={error ?? (snap && failedDupeTrackers(snap).length === 0 ? snap.error : null)} />
      {earlier.some((r) => r.row) && (
        <table class="list" data-testid="dupes-earlier">
          <caption>What earlier checks found; a tracker none of them searched is not known</caption>
          <tbody>
            {earlier.map(({ tracker, row }) => {
              const o = row ? dupeOutcome(row) : null;
              return (
                <tr key={tracker} data-testid="dupe-earlier-tracker" data-tracker={tracker} data-outcome={o?.kind ?? 'not-searched'}>
                  <th>
                    <TrackerName tracker={tracker} />
                  </th>
                  <td class={!o ? 'warn' : o.kind === 'failed' ? 'bad' : o.kind === 'clear' ? 'ok' : 'warn'}>{o ? o.text : 'Not searched yet: check duplicates to search it'}</td>
                  <td>{o && <HitList hits={o.hits} />}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {snap && (
        <table class="list" data-testid="dupes-result">
          <tbody>
            {(snap.trackers ?? []).map((t) => {
              const o = dupeOutcome(t);
              const hits = o.hits;
              return (
                <tr key={t.tracker} data-testid="dupe-tracker" data-tracker={t.tracker} data-status={t.status} data-outcome={o.kind}>
                  <th>
                    <TrackerName tracker={t.tracker} />
                  </th>
                  <td class={o.kind === 'failed' ? 'bad' : o.kind === 'hits' || o.kind === 'skipped' ? 'warn' : o.kind === 'clear' ? 'ok' : ''}>{o.text}</td>
                  <td>
                    {o.kind === 'failed' && <ErrorDetails error={dupeFailureText(t)} headline={false} />}
                    <HitList hits={hits} />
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

/** The possible duplicates one search found, each a link to its page. */
function HitList({ hits }: { hits: DupeHit[] }) {
  if (hits.length === 0) return null;
  return (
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
  );
}
