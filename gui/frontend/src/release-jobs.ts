// Finding a release's background jobs again: a page reload, or the release opened anew, would
// otherwise lose the upload, duplicate check or menu capture it started from view. The job ids
// are kept per release in the browser's storage; the program's job table answers whether it
// still has each one.

import { useCallback, useEffect, useState } from 'preact/hooks';
import { bridge, type BridgeAnswer } from './bridge';
import { forgetJob, rememberedJob, rememberJob, type JobStore, type ReleaseJobKind } from './jobs';
import type { StepId } from './steps';

type SnapshotRead = (id: string) => Promise<BridgeAnswer<unknown>>;

const READS: Record<ReleaseJobKind, SnapshotRead> = {
  upload: (id) => bridge.answer('GetTrackerUploadSnapshot', id),
  dupes: (id) => bridge.answer('GetDupeCheckSnapshot', id),
  menus: (id) => bridge.answer('GetDVDMenuCaptureSnapshot', id),
};

/** The step each kind of job works for. */
export const JOB_STEPS: Record<ReleaseJobKind, StepId> = { upload: 'upload', dupes: 'dupes', menus: 'menus' };

/**
 * The remembered job of one kind the program still has (running or ended), or null; one it no
 * longer knows is forgotten.
 */
export async function findReleaseJob(kind: ReleaseJobKind, path: string, read: SnapshotRead = READS[kind], store?: JobStore): Promise<string | null> {
  const id = rememberedJob(kind, path, store);
  if (!id) return null;
  const a = await read(id);
  // An error says the program does not have the job, whatever came beside it.
  if (a.result && !a.error) return id;
  forgetJob(kind, path, id, store);
  return null;
}

/** The steps of a release whose remembered job the program still has. */
export async function stepsWithReleaseJobs(path: string, kinds: ReleaseJobKind[] = ['upload', 'dupes', 'menus']): Promise<StepId[]> {
  const found = await Promise.all(kinds.map(async (k) => ((await findReleaseJob(k, path)) ? JOB_STEPS[k] : null)));
  return found.filter((s): s is StepId => s !== null);
}

/**
 * The job a panel follows for its release: the remembered one once the program confirms it
 * has it, then each one the panel starts (remembered in turn).
 */
export function useReleaseJob(kind: ReleaseJobKind, path: string): [string | null, (id: string) => void] {
  const [jobId, setJobId] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void findReleaseJob(kind, path).then((id) => {
      // A job started meanwhile is newer.
      if (live && id) setJobId((cur) => cur ?? id);
    });
    return () => {
      live = false;
    };
  }, [kind, path]);
  const follow = useCallback(
    (id: string) => {
      rememberJob(kind, path, id);
      setJobId(id);
    },
    [kind, path],
  );
  return [jobId, follow];
}
