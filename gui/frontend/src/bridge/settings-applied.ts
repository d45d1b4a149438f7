// What a settings save or import applied, from the method's answer or from the event the program
// sends every page. The event stream has no replay: an event sent while it reconnects is lost,
// so the page that saved acts on the answer, and the event serves the other pages. Each save
// carries its number, and a page that gets both acts once.

import { bridge } from './bridge';
import type { SettingsApplied } from './types';

type Handler = (applied: SettingsApplied) => void;

interface EventSource {
  on(name: string, fn: (payload: unknown) => void): () => void;
}

export const SETTINGS_APPLIED_EVENT = 'settings:applied';

const answered = new Set<Handler>();

/** This page's save or import answered: every listener gets what it applied. */
export function settingsAnswered(applied: SettingsApplied | null | undefined) {
  if (!applied) return;
  for (const fn of [...answered]) fn(applied);
}

/**
 * Calls `fn` once for each save or import applied, from this page's answer or from the event,
 * whichever comes first. Returns the function that stops listening.
 */
export function onSettingsApplied(fn: Handler, events: EventSource = bridge): () => void {
  const seen = new Set<number>();
  const once = (payload: unknown) => {
    if (!payload || typeof payload !== 'object') return;
    const applied = payload as SettingsApplied;
    if (typeof applied.seq === 'number') {
      if (seen.has(applied.seq)) return;
      seen.add(applied.seq);
    }
    fn(applied);
  };
  answered.add(once);
  const off = events.on(SETTINGS_APPLIED_EVENT, once);
  return () => {
    answered.delete(once);
    off();
  };
}
