// The release open in this tab, kept across a reload: the step shown is in the address, the
// release and its trackers are kept here, and what the program holds of the release (its
// preview, its history, its jobs) is read again when it reopens.

import { browserStore, type JobStore } from '../../bridge/jobs';

/** What a reload needs to reopen the release as it was: the path opened and the texts typed. */
export interface KeptRelease {
  path: string;
  trackers: string;
  ignoreDupes: string;
}

const KEY = 'pomex.open-release';

/** This tab's session storage: another tab opens its own release. */
export function tabStore(): JobStore {
  return browserStore('session');
}

export function keepOpenRelease(r: KeptRelease, store: JobStore = tabStore()) {
  try {
    if (!r.path.trim()) store.removeItem(KEY);
    else store.setItem(KEY, JSON.stringify({ path: r.path, trackers: r.trackers, ignoreDupes: r.ignoreDupes }));
  } catch {
    // a full store: a reload starts with no release open
  }
}

/** The release this tab had open, or null; anything unreadable counts as none. */
export function keptOpenRelease(store: JobStore = tabStore()): KeptRelease | null {
  try {
    const v: unknown = JSON.parse(store.getItem(KEY) ?? '');
    if (!v || typeof v !== 'object') return null;
    const o = v as Record<string, unknown>;
    const text = (x: unknown) => (typeof x === 'string' ? x : '');
    const path = text(o.path).trim();
    return path ? { path, trackers: text(o.trackers), ignoreDupes: text(o.ignoreDupes) } : null;
  } catch {
    return null;
  }
}
