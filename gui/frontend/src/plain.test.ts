import { describe, expect, it } from 'vitest';
import { bannedText, dryRunRefusal, dryRunStatusText, isBlocking, isReportField, plainError, reportFieldTitle, ruleFailureText, summariseRuleFailures } from './plain';

describe('plain words', () => {
  it('block on every severity but exactly "warning"', () => {
    expect(isBlocking({ Severity: 'warning' })).toBe(false);
    for (const s of ['blocking', '', 'Warning', 'warning ']) expect([s, isBlocking({ Severity: s })]).toEqual([s, true]);
    expect(summariseRuleFailures({ BLU: [{ Rule: 'r', Reason: 'x', Severity: 'warning' }], AITHER: [{ Rule: 'r', Reason: 'y', Severity: '' }], LST: null })).toEqual({
      blocked: ['AITHER'],
      warned: ['BLU'],
    });
  });

  it('say what a rule failure means for the tracker', () => {
    expect(ruleFailureText('BLU', { Rule: 'remux_audio', Reason: 'remux needs a lossless audio track', Severity: 'blocking' })).toBe(
      'BLU will not take this release: Remux needs a lossless audio track.',
    );
    expect(ruleFailureText('BLU', { Rule: 'no_dv', Reason: '', Severity: 'warning' })).toBe('BLU notes: No dv.');
  });

  it('explain a banned group and dry-run statuses', () => {
    expect(bannedText({ Tracker: 'BLU', Banned: false, BannedReason: 'x' })).toBeNull();
    expect(bannedText({ Tracker: 'BLU', Banned: true, BannedReason: 'group is on the banned list' })).toBe(
      'BLU bans the group that made this release, so it will not be uploaded there. Group is on the banned list.',
    );
    expect(dryRunStatusText('not_supported')).toBe('Not supported for this release');
    expect(dryRunStatusText(' Ready ')).toBe('Ready to upload');
    expect(dryRunStatusText('waiting_for_answers')).toBe('Waiting for answers');
  });

  it('drop layer prefixes from errors and name missing operations', () => {
    expect(plainError('gui: core: not implemented')).toBe('Not available in this build yet.');
    expect(plainError('gui: dupe check requires metadata preview')).toBe('Dupe check requires metadata preview');
    expect(plainError('core unavailable: config: x')).toBe('Core unavailable: x');
  });
});

describe('dry-run refusals', () => {
  it('name the rules that turned every tracker away', () => {
    const failures = { AZ: [{ Rule: 'country_redirect', Reason: 'origin country is not allowed', Severity: 'blocking' }, { Rule: 'x', Reason: 'note', Severity: 'warning' }] };
    expect(dryRunRefusal('trackers: no trackers configured', ['az'], failures)).toBe(
      'Every chosen tracker was turned away by its rules. AZ: country_redirect: origin country is not allowed',
    );
    // Other errors, and trackers without blocking rules, keep the error.
    expect(dryRunRefusal('trackers: no trackers configured', ['BLU'], failures)).toBe('trackers: no trackers configured');
    expect(dryRunRefusal('boom', ['AZ'], failures)).toBe('boom');
  });
});

describe('payload fields', () => {
  it('show reports whole in the viewer, short fields in the table', () => {
    // The analyser report travels as darodirar (or media_info), the Blu-ray one as bdinfo.
    for (const k of ['darodirar', 'media_info', 'bdinfo']) expect([k, isReportField(k, 'x')]).toEqual([k, true]);
    for (const k of ['media_facts', 'xbdinfo', 'mod_desc']) expect([k, isReportField(k, 'x')]).toEqual([k, false]);
    expect(reportFieldTitle('darodirar')).toBe('Analyser report');
    expect(reportFieldTitle('bdinfo')).toBe('Blu-ray analyser report');
    expect(reportFieldTitle('name')).toBeNull();
    expect(isReportField('name', 'Film 2020 1080p')).toBe(false);
    expect(isReportField('notes', 'x'.repeat(401))).toBe(true);
    expect(isReportField('notes', 'a\nb\nc\nd\ne\nf\ng')).toBe(true);
  });
});
