import type { RefObject } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { bridge, type BridgeAnswer, type MethodArgs, type MethodName, type MethodResult } from '../bridge/bridge';
import { followJob, type JobFollower } from '../bridge/jobs';
import { appendLines, createBatcher, linesFor } from '../release/state/progress';

export interface Loaded<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  reload: () => void;
}

/** Calls a method on mount (and on reload); keeps the result and the error text. */
export function useCall<M extends MethodName>(method: M, ...args: MethodArgs<M>): Loaded<MethodResult<M>> {
  const [data, setData] = useState<MethodResult<M> | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [tick, setTick] = useState(0);
  const key = JSON.stringify(args);
  useEffect(() => {
    let live = true;
    setLoading(true);
    bridge.answer(method, ...args).then((a) => {
      if (!live) return;
      setData(a.result);
      setError(a.error ?? null);
      setLoading(false);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [method, key, tick]);
  const reload = useCallback(() => setTick((t) => t + 1), []);
  return { data, error, loading, reload };
}

/** Calls `fn` once, after the first render (a panel's first load); its promise is not awaited. */
export function useOnMount(fn: () => unknown) {
  useEffect(() => {
    void fn();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** Listens to one event name while the component is shown. */
export function useEvent(name: string | null, fn: (payload: unknown) => void) {
  useEffect(() => {
    if (!name) return;
    return bridge.on(name, fn);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name]);
}

/**
 * Calls `fn` at each new revision of the program's answer for the release after the first one
 * seen: what a panel lists is read again whenever anything the program holds of it may have moved.
 */
export function useOnRevision(revision: number | undefined, fn: () => void) {
  const seen = useRef(revision);
  useEffect(() => {
    if (revision === undefined || revision === seen.current) return;
    const first = seen.current === undefined;
    seen.current = revision;
    if (!first) fn();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [revision]);
}

/** Whether the program answers; false from the moment it is found gone. */
export function useProgramUp(): boolean {
  const [up, setUp] = useState(() => bridge.isUp());
  useEffect(() => bridge.onHealth(setUp), []);
  return up;
}

export interface Action {
  busy: boolean;
  error: string | null;
  setError: (e: string | null) => void;
  /** Calls a method; its error text is kept for the screen to show, its result returned either way. */
  run: <M extends MethodName>(method: M, ...args: MethodArgs<M>) => Promise<BridgeAnswer<MethodResult<M>>>;
}

/** One button-driven call at a time, with its busy flag and error text. */
export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const run = useCallback(async <M extends MethodName>(method: M, ...args: MethodArgs<M>) => {
    setBusy(true);
    setError(null);
    const a = await bridge.answer(method, ...args);
    if (live.current) {
      setBusy(false);
      setError(a.error ?? null);
    }
    return a;
  }, []);
  return { busy, error, setError, run };
}

const BDINFO_MAX_LINES = 400;
const BDINFO_FLUSH_MS = 200;

/**
 * The Blu-ray analyser lines of one path while `active`: the analyser can print hundreds of
 * lines a second, so they are handed to the screen in batches.
 */
export function useAnalyserLines(active: boolean, path: string): [string[], () => void] {
  const [lines, setLines] = useState<string[]>([]);
  useEffect(() => {
    if (!active) return;
    const batcher = createBatcher<unknown>((batch) => {
      const more = linesFor(batch, path);
      if (more.length > 0) setLines((cur) => appendLines(cur, more, BDINFO_MAX_LINES));
    }, BDINFO_FLUSH_MS);
    const off = bridge.on('bdinfo:progress', (p) => batcher.push(p));
    return () => {
      off();
      batcher.drain();
    };
  }, [active, path]);
  const clear = useCallback(() => setLines([]), []);
  return [lines, clear];
}

/**
 * True while `flag` is, and for `ms` after it turns false: events and the call's answer travel
 * on different connections, so the last progress events can arrive after the answer.
 */
export function useLinger(flag: boolean, ms: number): boolean {
  const [lingering, setLingering] = useState(false);
  useEffect(() => {
    if (flag) {
      setLingering(true);
      return;
    }
    const t = setTimeout(() => setLingering(false), ms);
    return () => clearTimeout(t);
  }, [flag, ms]);
  return flag || lingering;
}

export interface FollowedJob<T> {
  snap: T | null;
  setSnap: (s: T | null) => void;
  /** The last failure to read the snapshot; null once one was read. */
  error: string | null;
  /** Reads the snapshot now: after a cancel, whose end the events may not bring. */
  refresh: () => void;
}

/**
 * Follows one background job while `jobId` is set: its events, its snapshot after subscribing
 * and whenever the events go quiet. `merge` keeps the newer of two snapshots. The snapshot and
 * the error belong to the job followed: with another id (or none) they are that job's.
 */
export function useJob<T extends { status: string }>(
  jobId: string | null,
  event: (id: string) => string,
  read: (id: string) => Promise<BridgeAnswer<T | null>>,
  merge: (cur: T | null, next: T) => T | null,
): FollowedJob<T> {
  const [held, setHeld] = useState<{ id: string | null; snap: T | null; error: string | null }>({ id: null, snap: null, error: null });
  const follower = useRef<JobFollower | null>(null);
  const fns = useRef({ event, read, merge });
  fns.current = { event, read, merge };
  const current = useRef(jobId);
  current.current = jobId;
  useEffect(() => {
    if (!jobId) return;
    const mine = (cur: typeof held) => (cur.id === jobId ? cur : { id: jobId, snap: null, error: null });
    const f = followJob<T>(
      {
        subscribe: (fn) => bridge.on(fns.current.event(jobId), (p) => fn(p as T)),
        snapshot: () => fns.current.read(jobId),
      },
      (s) => setHeld((cur) => ({ id: jobId, snap: fns.current.merge(mine(cur).snap, s), error: null })),
      (error) => setHeld((cur) => ({ ...mine(cur), error })),
    );
    follower.current = f;
    return () => {
      f.stop();
      if (follower.current === f) follower.current = null;
      // Followed again later, the job shows once it is read again, never from what was kept.
      setHeld({ id: null, snap: null, error: null });
    };
  }, [jobId]);
  const refresh = useCallback(() => follower.current?.refresh(), []);
  const setSnap = useCallback((snap: T | null) => setHeld((cur) => ({ id: current.current, snap, error: cur.id === current.current ? cur.error : null })), []);
  const own = held.id === jobId && jobId !== null;
  return { snap: own ? held.snap : null, setSnap, error: own ? held.error : null, refresh };
}

/**
 * While the component is shown: the focus starts on `first`, and Escape calls `onEscape`
 * wherever the focus is (a dialog, a chooser). Both are in place when the component first
 * shows, not after the next paint: an Escape pressed at once is not lost.
 */
export function useEscape(onEscape: () => void, first: RefObject<HTMLElement>) {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useLayoutEffect(() => {
    first.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** The status line of the step that holds `from` (or the outcome line of a screen that has one). */
export function stepResultOf(from: Element): HTMLElement | null {
  return from.closest('[role="tabpanel"], [data-result-scope]')?.querySelector<HTMLElement>('[data-step-result]') ?? null;
}

/**
 * While the component is shown it holds the element that had the focus when it first showed (the
 * button that opened a dialog), or `to` when given; when it goes, the focus goes back there,
 * unless something else took it meanwhile. When that element is gone by then (the row a yes
 * deleted), the focus goes to the status line of its step.
 */
export function useFocusReturn(to?: RefObject<HTMLElement>) {
  const [opener] = useState<HTMLElement | null>(() => (typeof document !== 'undefined' && document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null));
  const target = useRef(to);
  target.current = to;
  useLayoutEffect(
    () => () => {
      const first = target.current?.current ?? opener;
      const line = first?.isConnected ? stepResultOf(first) : null;
      // Once the dialog is gone (the opener may be enabled only in the render that closes it):
      // its own buttons leave with it, anything else that has the focus was chosen by the user.
      setTimeout(() => {
        const back = target.current?.current ?? opener;
        const now = document.activeElement;
        if (now && now !== document.body) return;
        if (back?.isConnected) back.focus();
        else if (line?.isConnected) line.focus();
      }, 0);
    },
    [opener],
  );
}
