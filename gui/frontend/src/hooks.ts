import { useCallback, useEffect, useState } from 'preact/hooks';
import { bridge } from './bridge';

export interface Loaded<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  reload: () => void;
}

/** Calls a method on mount (and on reload); keeps the result and the error text. */
export function useCall<T>(method: string, ...args: unknown[]): Loaded<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [tick, setTick] = useState(0);
  const key = JSON.stringify(args);
  useEffect(() => {
    let live = true;
    setLoading(true);
    bridge.answer<T>(method, ...args).then((a) => {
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

/** Listens to one event name while the component is shown. */
export function useEvent(name: string | null, fn: (payload: unknown) => void) {
  useEffect(() => {
    if (!name) return;
    return bridge.on(name, fn);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name]);
}
