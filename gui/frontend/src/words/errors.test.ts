import { describe, expect, it } from 'vitest';
import { collapseErrorChain, dedupeChain, plainPhrases, withoutPackageNames } from './errors';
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
      ['core: trackers: BLU search failed (status=503)', 'BLU search failed: the site answered 503'],
      ['trackers: BLU upload failed: http: status 500', 'BLU upload failed: the site answered 500'],
      ['guiapp: context deadline exceeded', 'The site did not answer in time'],
      ['no trackers configured', 'No trackers configured'],
    ];
    for (const [msg, want] of cases) expect([msg, collapseErrorChain(msg).headline]).toEqual([msg, want]);
    // Nothing more to say: no details.
    expect(collapseErrorChain('no trackers configured').details).toBe('');
    expect(collapseErrorChain('')).toEqual({ headline: '', details: '' });
  });

  // Any package's name, not only those of a list: a new one is left out the same way.
  it.each([
    ['gui: core: filesystem: path "/m/Film": not found', 'path "/m/Film": not found'],
    ['gui: core: metadata: 00001.MPLS plays for 14 s', '00001.MPLS plays for 14 s'],
    ['gui: core: newlayer: the words', 'the words'],
    ['gui: trackers: AITHER: the site answered 503', 'AITHER: the site answered 503'],
    ['context canceled: context canceled', 'context canceled: context canceled'],
    ['x: one letter is no name', 'x: one letter is no name'],
  ])('take %j as %j after the packages that passed it on', (text, want) => {
    expect(withoutPackageNames(text)).toBe(want);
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
    expect(collapseErrorChain(refused).headline).toBe('The torrent client could not be reached at 127.0.0.1:9 (connection refused); check that qBittorrent is running, and its Web UI address and port in Settings');
  });

  it('name the key or the login when a site answers 401 or 403', () => {
    const cases: Array<[string, string]> = [
      ['AITHER search failed (status=401)', 'AITHER search failed: the site refused the API key or the login; check that it is right and has not expired (401)'],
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

  it('say a failure of the service the chain is about, not always the site', () => {
    const cases: Array<[string, string]> = [
      // A torrent client: by its name when the chain gives it, with its address and what to check.
      [
        'clients: qbittorrent qbit login: login error: error making post request: http://127.0.0.1:9/api/v2/auth/login: Post "http://127.0.0.1:9/api/v2/auth/login": dial tcp 127.0.0.1:9: connect: connection refused',
        'qbittorrent could not be reached at 127.0.0.1:9 (connection refused); check that qBittorrent is running, and its Web UI address and port in Settings',
      ],
      ['clients: seedbox qbit login: login error: qbit login response was not successful', 'seedbox refused the login; check the Web UI user name and password in Settings'],
      // A lookup service by its name.
      ['imdb: execute GraphQL request: Post "https://api.graphql.imdb.com/": dial tcp: lookup api.graphql.imdb.com: Could not resolve host: api.graphql.imdb.com', 'IMDb could not be reached (its address api.graphql.imdb.com could not be looked up)'],
      ['tvmaze: execute request: Get "https://api.tvmaze.com/x": request timed out after 15s', 'TVmaze did not answer within 15s'],
      // A tracker: the status a part ends in is said as the cause, the site's own text under the details.
      ['gui: core: trackers: AITHER: trackers: AITHER upload failed status=401: Unauthenticated.: {"message":"Unauthenticated."}', 'AITHER upload failed: the site refused the API key or the login; check that it is right and has not expired (401)'],
      ['trackers: PTP upload failed status=500 url=https://x.test/upload.php error=internal', 'PTP upload failed: the site answered 500'],
      ['metadata: tracker claims fetch LST: status 404', 'Tracker claims fetch LST: the site answered 404 (not found)'],
      ['core: trackers: BLU: unit3d: request: Get "https://blu.test/api": dial tcp 10.1.1.1:443: connect: no route to host', 'BLU: the site could not be reached (no route to host)'],
    ];
    for (const [msg, want] of cases) {
      const e = collapseErrorChain(msg);
      expect([msg, e.headline]).toEqual([msg, want]);
      expect(e.details).toBe(dedupeChain(msg));
    }
  });

  it('quote the reasons a site gave for its refusal, as they came masked', () => {
    const cases: Array<[string, string]> = [
      // UNIT3D's refusal: its general words and the field that failed.
      [
        'gui: core: trackers: AITHER: trackers: AITHER upload failed status=422: Validation failed.; name: The name has already been taken.',
        'AITHER upload failed: the site answered 422: “Validation failed.; name: The name has already been taken.”',
      ],
      ['trackers: HDB upload failed status=400 url=https://hdb.test/upload: torrent already exists', 'HDB upload failed: the site answered 400: “torrent already exists”'],
      ['trackers: BLU upload failed status=404: Not Found', 'BLU upload failed: the site answered 404 (not found)'],
      ['trackers: BLU upload failed status=422: passkey=[REDACTED] is not yours', 'BLU upload failed: the site answered 422: “passkey=[REDACTED] is not yours”'],
      ['trackers: BLU upload failed status=500', 'BLU upload failed: the site answered 500'],
    ];
    for (const [msg, want] of cases) {
      const e = collapseErrorChain(msg);
      expect([msg, e.headline]).toEqual([msg, want]);
      expect(e.details).toBe(dedupeChain(msg));
    }
    // Words the program already quoted keep their colons.
    expect(collapseErrorChain('AITHER: the site answered 422: “The name field is invalid: the year is given twice.”').headline).toBe(
      'The site answered 422: “The name field is invalid: the year is given twice.”',
    );
    const long = collapseErrorChain(`trackers: BLU upload failed status=422: ${'x'.repeat(400)}`).headline;
    expect(long.length).toBeLessThan(360);
    expect(long.endsWith('…”')).toBe(true);
  });

  it('say a setting the message names by its key by its label, and what mends it', () => {
    const upload = 'core: tracker upload AITHER would get 0 uploaded screenshots in its description; min_successful_image_uploads requires 3';
    const e = collapseErrorChain(upload);
    expect(e.headline).toBe(
      'Tracker upload AITHER would get 0 uploaded screenshots in its description; the setting “Uploaded screenshots required” asks for 3: choose more screenshots and upload them in the Images step, or lower that setting',
    );
    expect(e.details).toContain('min_successful_image_uploads');
    expect(plainPhrases('BLU would get 1 uploaded screenshots in its description; min_successful_image_uploads requires 2.')).toBe(
      'BLU would get 1 uploaded screenshot in its description; the setting “Uploaded screenshots required” asks for 2: choose more screenshots and upload them in the Images step, or lower that setting.',
    );
    // A key the screen has no label for stays as it is.
    expect(plainPhrases('x_y requires 2')).toBe('x_y requires 2');
  });

  it('says a write the file system refused whole: what is full, the file and the system\'s words', () => {
    for (const [msg, want] of [
      [
        'gui: config store: save settings section Trackers: the disk is full: write /home/u/.config/pomex/db.sqlite: no space left on device (database or disk is full)',
        'The disk is full: write /home/u/.config/pomex/db.sqlite: no space left on device (database or disk is full)',
      ],
      [
        'gui: db open: pomex cannot write to its data root: open /data/pomex.lock: read-only file system',
        'Pomex cannot write to its data root: open /data/pomex.lock: read-only file system',
      ],
    ]) expect(collapseErrorChain(msg).headline).toBe(want);
  });
});
