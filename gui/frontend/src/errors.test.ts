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

  it('are what a failed step reports', () => {
    expect(plainError(upload)).toBe('AITHER upload failed: the site could not be reached (connection refused)');
    expect(plainError('gui: not implemented: FetchX')).toBe('Not available in this build yet.');
  });
});
