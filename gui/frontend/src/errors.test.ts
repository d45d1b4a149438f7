import { describe, expect, it } from 'vitest';
import { collapseErrorChain, dedupeChain } from './errors';
import { plainError } from './plain';

describe('error chains', () => {
  const upload = 'gui: core: trackers: AITHER: trackers: AITHER upload failed: unit3d: request: Post "http://127.0.0.1:9/api/torrents/upload": connection refused';

  it('keep each layer once in the details', () => {
    expect(dedupeChain(upload)).toBe('gui: core: trackers: AITHER: AITHER upload failed: unit3d: request: Post "http://127.0.0.1:9/api/torrents/upload": connection refused');
    expect(dedupeChain('x: x: y')).toBe('x: y');
  });

  it('say what failed and why in the headline, the chain behind it', () => {
    expect(collapseErrorChain(upload)).toEqual({
      headline: 'AITHER upload failed: the site could not be reached (connection refused)',
      details: dedupeChain(upload),
    });
    const cases: Array<[string, string]> = [
      ['core: trackers: BLU search failed (status=503)', 'BLU search failed (status=503)'],
      ['trackers: BLU upload failed: http: status 500', 'BLU upload failed: the site answered 500'],
      ['guiapp: context deadline exceeded', 'The site did not answer in time'],
      ['no trackers configured', 'No trackers configured'],
    ];
    for (const [msg, want] of cases) expect([msg, collapseErrorChain(msg).headline]).toEqual([msg, want]);
    // Nothing more to say: no details.
    expect(collapseErrorChain('no trackers configured').details).toBe('');
    expect(collapseErrorChain('')).toEqual({ headline: '', details: '' });
  });

  it('say a redacted path in words, the chain keeping it as it came', () => {
    const cases: Array<[string, string]> = [
      ['gui: upload-only requires prepared metadata for [local path]', 'Upload-only requires prepared metadata for this release'],
      ['gui: filesystem: path [local path] not found', 'A file or folder was not found'],
      ['open [local path]: permission denied', 'Open a local path: permission denied'],
    ];
    for (const [msg, want] of cases) expect([msg, collapseErrorChain(msg).headline]).toEqual([msg, want]);
    expect(collapseErrorChain('gui: filesystem: path [local path] not found').details).toContain('[local path]');
  });

  it('leave the request address out of the headline', () => {
    const search = 'core: trackers: AITHER: unit3d: request: Get "https://aither.cc/api/torrents/filter?name=A+Film+2020&tmdbId=12&perPage=100&sortField=name": request timed out after 40s';
    const e = collapseErrorChain(search);
    expect(e.headline).toBe('AITHER: the site did not answer within 40s');
    expect(e.details).toContain('tmdbId=12');
    const refused = 'login error: error making post request: http://127.0.0.1:9/api/v2/auth/login: Post "http://127.0.0.1:9/api/v2/auth/login": dial tcp 127.0.0.1:9: connect: connection refused';
    expect(collapseErrorChain(refused).headline).toBe('Login error: the site could not be reached (connection refused)');
  });

  it('name the key or the login when a site answers 401 or 403', () => {
    const cases: Array<[string, string]> = [
      ['AITHER search failed (status=401)', 'AITHER search failed (status=401): the site refused the API key or the login; check that it is right and has not expired'],
      ['trackers: BLU upload failed: http: status 403', 'BLU upload failed: the site refused the API key or the login; check that it is right and has not expired (403)'],
      ['trackers: HDB: login failed: unexpected status 401', 'Login failed: the site refused the API key or the login; check that it is right and has not expired (401)'],
    ];
    for (const [msg, want] of cases) expect([msg, collapseErrorChain(msg).headline]).toEqual([msg, want]);
    // Other statuses, and a 401 inside a number, say nothing of keys.
    for (const msg of ['BLU search failed (status=503)', 'size 14010 bytes', 'status=4011']) expect([msg, collapseErrorChain(msg).headline]).not.toContain('API key');
  });

  it('are what a failed step reports', () => {
    expect(plainError(upload)).toBe('AITHER upload failed: the site could not be reached (connection refused)');
    expect(plainError('gui: not implemented: FetchX')).toBe('Not available in this build yet.');
  });
});
