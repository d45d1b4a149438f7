// Finding a release's background jobs again: a page reload, or the release opened anew, would
// otherwise lose the upload, duplicate check or menu capture it started from view. The job ids
// are kept per release, and per the trackers a check or an upload ran for, in the browser's
// storage; the program's job table answers whether it still has each one.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { bridge, type BridgeAnswer } from '../../bridge/bridge';
import { forgetJob, isJobFinished, rememberedJob, rememberedJobs, rememberJob, trackerSetKey, type DupeCheckSnapshot, type JobStore, type ReleaseJobKind } from '../../bridge/jobs';
import type { StepId } from './steps';

type SnapshotRead = (id: string) => Promise<BridgeAnswer<unknown>>;

const READS: Record<ReleaseJobKind, SnapshotRead> = {
  upload: (id) => bridge.answer('GetTrackerUploadSnapshot', id),
  dupes: (id) => bridge.answer('GetDupeCheckSnapshot', id),
  menus: (id) => bridge.answer('GetDVDMenuCaptureSnapshot', id),
};

/** The step each kind of job works for. */
export const JOB_STEPS: Record<ReleaseJobKind, StepId> = { upload: 'upload', dupes: 'dupes', menus: 'menus' };

/** The trackers a kind of job is bound to: a menu capture is the release's alone. */
function jobTrackers(kind: ReleaseJobKind, trackers: readonly string[]): readonly string[] {
  return kind === 'menus' ? [] : trackers;
}

/**
 * The remembered job of one kind for these trackers that the program still has (running or
 * ended), or null; one it no longer knows is forgotten.
 */
export async function findReleaseJob(kind: ReleaseJobKind, path: string, trackers: readonly string[], read: SnapshotRead = READS[kind], store?: JobStore): Promise<string | null> {
  const bound = jobTrackers(kind, trackers);
  const id = rememberedJob(kind, path, bound, store);
  if (!id) return null;
  const a = await read(id);
  // An error says the program does not have the job, whatever came beside it.
  if (a.result && !a.error) return id;
  forgetJob(kind, path, bound, id, store);
  return null;
}

/**
 * The finished duplicate checks of a release that the program still has, whatever trackers each
 * ran for: each stays valid for the trackers it searched. One the program no longer knows is forgotten.
 */
export async function findFinishedDupeChecks(path: string, read: (id: string) => Promise<BridgeAnswer<DupeCheckSnapshot | null>> = (id) => bridge.answer('GetDupeCheckSnapshot', id), store?: JobStore): Promise<DupeCheckSnapshot[]> {
  const kept = rememberedJobs('dupes', path, store);
  const snaps = await Promise.all(
    kept.map(async ({ trackers, id }) => {
      const a = await read(id);
      if (a.result && !a.error) return isJobFinished(a.result.status) ? a.result : null;
      forgetJob('dupes', path, trackers, id, store);
      return null;
    }),
  );
  return snaps.filter((s): s is DupeCheckSnapshot => s !== null);
}

/** A job of a release that runs now, and the trackers it uploads to. */
export interface RunningJob {
  id: string;
  trackers: string[];
}

/**
 * The remembered jobs of a release that run now for trackers other than exactly these, yet share
 * one with them: an upload to AITHER and LDU runs while AITHER alone is chosen. Each is asked of
 * the program; one it no longer knows is forgotten, one that has ended is left out.
 */
export async function findRunningReleaseJobs(kind: ReleaseJobKind, path: string, trackers: readonly string[], read: SnapshotRead = READS[kind], store?: JobStore): Promise<RunningJob[]> {
  const chosen = new Set(trackerSetKey(trackers).split(',').filter(Boolean));
  const own = trackerSetKey(trackers);
  const kept = rememberedJobs(kind, path, store).filter((j) => trackerSetKey(j.trackers) !== own && j.trackers.some((t) => chosen.has(t)));
  const found = await Promise.all(
    kept.map(async (j) => {
      const a = await read(j.id);
      if (!a.result || a.error) {
        forgetJob(kind, path, j.trackers, j.id, store);
        return null;
      }
      const status = (a.result as { status?: unknown }).status;
      return isJobFinished(typeof status === 'string' ? status : '') ? null : j;
    }),
  );
  return found.filter((j): j is RunningJob => j !== null);
}

/**
 * The running jobs of other tracker sets that share a tracker with the chosen ones (see
 * findRunningReleaseJobs), looked for again whenever the trackers or `again` change; `ended`
 * drops one whose end the caller saw.
 */
export function useRunningReleaseJobs(kind: ReleaseJobKind, path: string, trackers: readonly string[], again: unknown = null): [RunningJob[], (id: string) => void] {
  const set = `${path}\n${trackerSetKey(trackers)}`;
  const [held, setHeld] = useState<{ set: string; jobs: RunningJob[] }>({ set, jobs: [] });
  useEffect(() => {
    let live = true;
    void findRunningReleaseJobs(kind, path, trackers).then((jobs) => {
      if (live) setHeld({ set, jobs });
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, set, again]);
  const ended = useCallback((id: string) => setHeld((cur) => ({ ...cur, jobs: cur.jobs.filter((j) => j.id !== id) })), []);
  return [held.set === set ? held.jobs : [], ended];
}

/** The steps of a release whose remembered job for these trackers the program still has. */
export async function stepsWithReleaseJobs(path: string, trackers: readonly string[], kinds: ReleaseJobKind[] = ['upload', 'dupes', 'menus']): Promise<StepId[]> {
  const found = await Promise.all(kinds.map(async (k) => ((await findReleaseJob(k, path, trackers)) ? JOB_STEPS[k] : null)));
  return found.filter((s): s is StepId => s !== null);
}

/**
 * The job a panel follows for its release and the trackers chosen: the remembered one once the
 * program confirms it has it, then each one the panel starts (remembered in turn). With other
 * trackers chosen it is the job of those, or none: a job never stands for trackers it did not
 * run for.
 */
export function useReleaseJob(kind: ReleaseJobKind, path: string, trackers: readonly string[] = []): [string | null, (id: string) => void, () => void] {
  const bound = jobTrackers(kind, trackers);
  // The panel of another release is another panel; the path is in the key all the same.
  const set = `${path}\n${trackerSetKey(bound)}`;
  const [held, setHeld] = useState<{ set: string; id: string | null }>({ set, id: null });
  useEffect(() => {
    let live = true;
    void findReleaseJob(kind, path, bound).then((id) => {
      // A job started meanwhile is newer.
      if (live && id) setHeld((cur) => (cur.set === set && cur.id ? cur : { set, id }));
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, path, set]);
  const follow = useCallback(
    (id: string) => {
      rememberJob(kind, path, bound, id);
      setHeld({ set, id });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, path, set],
  );
  // A job that ended with the program that ran it is no longer followed, nor found again.
  const forget = useCallback(
    () =>
      setHeld((cur) => {
        if (cur.set === set && cur.id) forgetJob(kind, path, bound, cur.id);
        return { set, id: null };
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, path, set],
  );
  return [held.set === set ? held.id : null, follow, forget];
}
