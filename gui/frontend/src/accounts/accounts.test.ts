import { describe, expect, it } from 'vitest';
import { accountStateText, cookiesLeftOutText, orderAccounts } from './accounts';
import type { TrackerAuthCapability, TrackerAuthStatus } from '../bridge/types';

const cap = (id: string, name = id): TrackerAuthCapability => ({ trackerID: id, displayName: name, authKind: '', supportsCookieFile: false, supportsLogin: false, supportsAutoLogin: false, supportsTOTP: false, supportsManual2FA: false, notes: null });
const st = (id: string, state: string, more: Partial<TrackerAuthStatus> = {}) => ({ trackerID: id, state, cookieCount: 0, message: '', lastError: '', needs2FA: false, ...more }) as TrackerAuthStatus;

describe('the accounts list', () => {
  const caps = [cap('PTP', 'PassThePopcorn'), cap('BLU', 'Blutopia'), cap('AITHER'), cap('MTV', 'MoreThanTV'), cap('HDB')];
  const statuses = {
    PTP: st('PTP', 'not_configured'),
    BLU: st('BLU', 'configured'),
    AITHER: st('AITHER', 'login_required', { message: 'API key covers Torznab/search; imported cookies or login credentials required for upload auth' }),
    MTV: st('MTV', 'not_configured'),
  };

  it('puts configured accounts first, those needing a login at the top, and keeps the rest apart', () => {
    const l = orderAccounts(caps, statuses, '');
    expect(l.configured.map((c) => c.trackerID)).toEqual(['AITHER', 'BLU']);
    // A tracker whose status has not arrived yet is not taken as configured.
    expect(l.others.map((c) => c.trackerID)).toEqual(['HDB', 'MTV', 'PTP']);
    expect(l.otherCount).toBe(3);
    expect(l.pending).toBe(1);
  });

  it('does not count a tracker that only needs a login, with nothing set up, as configured', () => {
    const bare = 'login credentials or imported cookies required';
    const s = {
      ...statuses,
      HDB: st('HDB', 'login_required', { message: bare }),
      PTP: st('PTP', 'login_required', { message: bare, cookieCount: 2 }),
      MTV: st('MTV', 'login_required', { message: bare, lastError: 'cookie store: locked' }),
    };
    const l = orderAccounts(caps, s, '');
    expect(l.configured.map((c) => c.trackerID)).toEqual(['AITHER', 'MTV', 'PTP', 'BLU']);
    expect(l.others.map((c) => c.trackerID)).toEqual(['HDB']);
    // A login tried with no user name and password set: still nothing set up, so it stays put.
    const tried = orderAccounts(caps, { ...s, HDB: st('HDB', 'login_required', { message: 'username/password missing' }) }, '');
    expect(tried.others.map((c) => c.trackerID)).toEqual(['HDB']);
    expect(l.pending).toBe(0);
  });

  it('filters the rest by id or name', () => {
    expect(orderAccounts(caps, statuses, 'popcorn').others.map((c) => c.trackerID)).toEqual(['PTP']);
    expect(orderAccounts(caps, statuses, ' mt ').others.map((c) => c.trackerID)).toEqual(['MTV']);
    expect(orderAccounts(caps, statuses, 'blu').others).toEqual([]);
    expect(accountStateText('login_required')).toBe('needs a login');
    expect(accountStateText('some_new_state')).toBe('some new state');
  });
});

describe('what a cookie import left out', () => {
  it('names the other sites and the count it kept', () => {
    expect(cookiesLeftOutText('HDB', 3, ['passthepopcorn.me', 'example.org'])).toBe(
      'Kept 3 cookies of HDB; left out the cookies of passthepopcorn.me and example.org, which belong to other sites and are never sent to HDB.',
    );
    expect(cookiesLeftOutText('HDB', 1, ['a.example'])).toBe('Kept 1 cookie of HDB; left out the cookies of a.example, which belong to other sites and are never sent to HDB.');
    expect(cookiesLeftOutText('HDB', 3, null)).toBe('');
    expect(cookiesLeftOutText('HDB', 3, [' '])).toBe('');
  });
});
