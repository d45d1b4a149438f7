import { describe, expect, it } from 'vitest';
import { bannedText, captureWaitsOnPlaylists, dryRunRefusal, dryRunStatusText, isBlocking, isReportField, metadataDoneNote, plainError, previewWarnings, programSentence, reportFieldTitle, ruleFailureText, sideLookupNote, summariseRuleFailures } from './plain';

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

describe('preview warnings', () => {
  const imdb = 'IMDb search failed: imdb: execute GraphQL request: Post "https://api.graphql.imdb.com/": dial tcp: lookup api.graphql.imdb.com: Could not resolve host: api.graphql.imdb.com';
  const tmdb401 = 'TMDB search failed: tmdb: http 401: {"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false}';

  it('say which service failed, what happened and what to do, the raw text under the details', () => {
    const cases: Array<[string, string, string]> = [
      [imdb, 'IMDb search failed: IMDb could not be reached (its address api.graphql.imdb.com could not be looked up). Check the internet connection, then preview again.', ''],
      ['TVDB episodes failed: tvdb: execute request: Get "https://api4.thetvdb.com/v4/x": dial tcp 1.2.3.4:443: connect: connection refused', 'TVDB episodes failed: TVDB could not be reached (connection refused). Check the internet connection, then preview again.', ''],
      ['AniList lookup failed: anilist: execute request: Post "https://graphql.anilist.co": request timed out after 20s', 'AniList lookup failed: AniList did not answer within 20s. Preview again later.', ''],
      ['TMDB details failed: tmdb: http 503: upstream down', 'TMDB details failed: TMDB answered 503. Preview again later.', ''],
      [tmdb401, 'TMDB refused the API key: the TMDB data is missing. Check the TMDB API key in Settings.', 'main_settings.tmdb_api'],
      ['TMDB search failed: tmdb: api key missing', 'TMDB has no API key set: the TMDB data is missing. Check the TMDB API key in Settings.', 'main_settings.tmdb_api'],
    ];
    for (const [raw, headline, setting] of cases) {
      expect([raw, previewWarnings([raw])]).toEqual([raw, [{ headline, details: raw, setting }]]);
      expect(headline).not.toMatch(/dial tcp|GraphQL|http \d|status_code|execute/);
    }
  });

  it('say a key that was never set, with its field, on the step and in the warnings', () => {
    for (const [raw, service, setting] of [
      ['TMDB skipped: no TMDB API key is set', 'TMDB', 'main_settings.tmdb_api'],
      ['TVDB skipped: no TVDB API key is set', 'TVDB', 'main_settings.tvdb_api'],
    ]) {
      const [w] = previewWarnings([raw, raw]);
      expect(previewWarnings([raw, raw])).toHaveLength(1);
      expect(w.headline).toMatch(new RegExp(`^${service} has no API key set: .*Set the ${service} API key in Settings`));
      expect(w.setting).toBe(setting);
      expect(w.details).toBe(raw);
      expect(metadataDoneNote({ ReleaseName: 'Film 2021', Warnings: [raw] })).toBe(`Release name: Film 2021 · ${service} has no API key set, see the warning`);
    }
  });

  it('say a refused key once, and leave warnings that are words already as they are', () => {
    const said = previewWarnings(['TMDB refused the API key', tmdb401, 'Source URL lookup failed; using default metadata lookup flow.']);
    expect(said.map((w) => w.headline)).toEqual(['TMDB refused the API key: the TMDB data is missing. Check the TMDB API key in Settings.', 'Source URL lookup failed; using default metadata lookup flow.']);
    expect(said[0].details).toContain(tmdb401);
    expect(said[1]).toEqual({ headline: 'Source URL lookup failed; using default metadata lookup flow.', details: '', setting: '' });
  });
});

describe('skipped side lookups', () => {
  const login = 'login error: error making post request: http://127.0.0.1:9/api/v2/auth/login: Post "http://127.0.0.1:9/api/v2/auth/login": dial tcp 127.0.0.1:9: connect: connection refused';
  it.each([
    [
      'an unreachable client, mended at its address',
      { Lookup: 'client_search', Tracker: '', Setting: 'torrent_clients', Message: `Torrent client search skipped: clients: qbittorrent qbit login: ${login}` },
      'The torrent client search did not work: qbittorrent could not be reached at 127.0.0.1:9 (connection refused); check that qBittorrent is running, and its Web UI address and port in Settings.',
      'torrent_clients',
    ],
    [
      'a client that refused the login',
      { Lookup: 'client_search', Tracker: '', Setting: 'torrent_clients', Message: 'Torrent client search skipped: clients: box qbit login: login error: qbit login response was not successful' },
      'The torrent client search did not work: box refused the login; check the Web UI user name and password in Settings.',
      'torrent_clients',
    ],
    [
      'a claims list the site does not have, which no setting mends',
      { Lookup: 'tracker_claims', Tracker: 'AITHER', Setting: 'trackers.AITHER', Message: 'AITHER claims not checked: metadata: tracker claims fetch AITHER: status 404' },
      'The tracker claims lookup on AITHER did not work: AITHER answered 404 (not found).',
      '',
    ],
    [
      'a refused key, mended at the tracker',
      { Lookup: 'tracker_claims', Tracker: 'LST', Setting: 'trackers.LST', Message: 'LST claims not checked: metadata: tracker claims fetch LST: status 403' },
      'The tracker claims lookup on LST did not work: LST refused the API key or the login; check that it is right and has not expired (403).',
      'trackers.LST',
    ],
    [
      'a site that is down',
      { Lookup: 'tracker_claims', Tracker: 'BLU', Setting: 'trackers.BLU', Message: 'BLU claims not checked: metadata: tracker claims fetch BLU: status 502' },
      'The tracker claims lookup on BLU did not work: BLU answered 502.',
      '',
    ],
  ])('%s', (_name, w, headline, setting) => {
    expect(sideLookupNote(w)).toEqual({ headline, details: w.Message, setting });
  });
});

describe('program sentences', () => {
  it('say a setting key by its label and keep the sentence under the details', () => {
    const m = 'AITHER would get 0 uploaded screenshots in its description; min_successful_image_uploads requires 3.';
    expect(programSentence(m)).toEqual({
      headline: 'AITHER would get 0 uploaded screenshots in its description; the setting “Uploaded screenshots required” asks for 3: choose more screenshots and upload them in the Images step, or lower that setting.',
      details: m,
    });
    expect(programSentence('Group is banned.')).toEqual({ headline: 'Group is banned.', details: '' });
  });
});

describe('capture waiting on the playlists', () => {
  it('names an unmade or refused choice, and nothing while the choice stands', () => {
    expect(captureWaitsOnPlaylists({ state: 'idle', note: '' })).toMatch(/^No screenshots can be captured yet: no playlist of this disc is chosen\./);
    const refused = 'Refused: 00001.MPLS plays for 4 s: the disc report leaves out playlists shorter than 20 s, so no metadata can be read from it; choose another playlist';
    expect(captureWaitsOnPlaylists({ state: 'failed', note: refused })).toBe(`No screenshots can be captured yet: the playlist choice cannot be used. ${refused}.`);
    expect(captureWaitsOnPlaylists({ state: 'blocked', note: '' })).toBe('No screenshots can be captured yet: the playlist choice cannot be used. Choose another playlist on the Playlists step.');
    for (const state of ['done', 'running', 'stale']) expect(captureWaitsOnPlaylists({ state, note: refused })).toBeNull();
  });
});
