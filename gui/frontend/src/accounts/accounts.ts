// The Accounts screen's order: the trackers the user has set up first, the rest behind a filter.

import { loginCredentialsMissing } from '../words/plain';
import type { TrackerAuthCapability, TrackerAuthStatus } from '../bridge/types';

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

// What a tracker that needs a login says when nothing at all is set up for it.
const NOTHING_SET_UP = 'login credentials or imported cookies required';

type StatusFacts = Pick<TrackerAuthStatus, 'state'> & Partial<Pick<TrackerAuthStatus, 'cookieCount' | 'message' | 'lastError' | 'needs2FA'>>;

/**
 * Whether the user has set anything up for the tracker. "Needs a login" is also what a tracker
 * that takes a login says before anything is set up: with no cookie, no pending code, no error and
 * the bare message, nothing was. A login tried without a user name and password set says so, and
 * nothing is set up either: the tracker stays where the user found it.
 */
export function isConfiguredAccount(status: StatusFacts | undefined): boolean {
  const s = (status?.state ?? '').trim();
  if (s === '' || s === 'not_configured') return false;
  if (s === 'login_required') {
    const message = (status?.message ?? '').trim();
    const untouched = (status?.cookieCount ?? 0) <= 0 && !status?.needs2FA && !(status?.lastError ?? '').trim() && (message === NOTHING_SET_UP || loginCredentialsMissing(message));
    return !untouched;
  }
  return true;
}

export interface AccountLists {
  configured: TrackerAuthCapability[];
  /** The others that match the filter; all of them when it is blank. */
  others: TrackerAuthCapability[];
  otherCount: number;
  /** Trackers whose status has not arrived yet: the split is not known until it is 0. */
  pending: number;
}

/** Configured accounts first (those that need a login before those that are ready), then the rest by id. */
export function orderAccounts(caps: TrackerAuthCapability[], statuses: Record<string, TrackerAuthStatus | undefined>, filter: string): AccountLists {
  const byId = (a: TrackerAuthCapability, b: TrackerAuthCapability) => a.trackerID.localeCompare(b.trackerID);
  const needs = (c: TrackerAuthCapability) => (statuses[c.trackerID]?.state.trim() === 'login_required' ? 0 : 1);
  const configured = caps.filter((c) => isConfiguredAccount(statuses[c.trackerID])).sort((a, b) => needs(a) - needs(b) || byId(a, b));
  const rest = caps.filter((c) => !isConfiguredAccount(statuses[c.trackerID])).sort(byId);
  const f = filter.trim().toLowerCase();
  const others = f ? rest.filter((c) => c.trackerID.toLowerCase().includes(f) || (c.displayName ?? '').toLowerCase().includes(f)) : rest;
  return { configured, others, otherCount: rest.length, pending: caps.filter((c) => !statuses[c.trackerID]).length };
}

/** What a cookie import kept for the tracker and whose cookies it left out; "" when it left none out. */
export function cookiesLeftOutText(tracker: string, kept: number, leftOut: string[] | null | undefined): string {
  const sites = (leftOut ?? []).map((s) => s.trim()).filter((s) => s !== '');
  if (sites.length === 0) return '';
  const names = sites.length === 1 ? sites[0] : `${sites.slice(0, -1).join(', ')} and ${sites[sites.length - 1]}`;
  return `Kept ${kept} ${kept === 1 ? 'cookie' : 'cookies'} of ${tracker}; left out the cookies of ${names}, which belong to other sites and are never sent to ${tracker}.`;
}
