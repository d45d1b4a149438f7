// The Accounts screen's order: the trackers the user has set up first, the rest behind a filter.

import type { TrackerAuthCapability, TrackerAuthStatus } from './types';

const STATE_WORDS: Record<string, string> = {
  not_configured: 'not configured',
  configured: 'configured',
  has_cookies: 'cookies stored',
  login_required: 'needs a login',
  encrypted_storage_unavailable: 'secure storage unavailable',
  ready: 'ready',
};

/** A login state in words ("login_required" → "needs a login"). */
export function accountStateText(state: string | undefined): string {
  const s = (state ?? '').trim();
  return STATE_WORDS[s] ?? s.replace(/_/g, ' ');
}

/** Whether the user has set anything up for the tracker: any state but "not configured". */
export function isConfiguredAccount(status: Pick<TrackerAuthStatus, 'state'> | undefined): boolean {
  const s = (status?.state ?? '').trim();
  return s !== '' && s !== 'not_configured';
}

export interface AccountLists {
  configured: TrackerAuthCapability[];
  /** The others that match the filter; all of them when it is blank. */
  others: TrackerAuthCapability[];
  otherCount: number;
}

/** Configured accounts first (those that need a login before those that are ready), then the rest by id. */
export function orderAccounts(caps: TrackerAuthCapability[], statuses: Record<string, TrackerAuthStatus | undefined>, filter: string): AccountLists {
  const byId = (a: TrackerAuthCapability, b: TrackerAuthCapability) => a.trackerID.localeCompare(b.trackerID);
  const needs = (c: TrackerAuthCapability) => (statuses[c.trackerID]?.state === 'login_required' ? 0 : 1);
  const configured = caps.filter((c) => isConfiguredAccount(statuses[c.trackerID])).sort((a, b) => needs(a) - needs(b) || byId(a, b));
  const rest = caps.filter((c) => !isConfiguredAccount(statuses[c.trackerID])).sort(byId);
  const f = filter.trim().toLowerCase();
  const others = f ? rest.filter((c) => c.trackerID.toLowerCase().includes(f) || (c.displayName ?? '').toLowerCase().includes(f)) : rest;
  return { configured, others, otherCount: rest.length };
}
