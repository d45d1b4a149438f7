import { describe, expect, it } from 'vitest';
import { historyRowTexts, overviewFacts, releaseVersionTags } from './history';
import type { HistoryEntry } from '../bridge/types';

describe('a stored release overview', () => {
  it('reads as facts: only those stored, ids in their own form, uploads newest first as given', () => {
    const o = overviewFacts({
      ReleaseTitle: 'Loopback Meridian',
      ReleaseSource: 'WEB-DL',
      ReleaseResolution: '1080p',
      MetadataUpdatedAt: '0001-01-01T00:00:00Z',
      StatusLabel: 'Uploaded',
      Metadata: { InfoHash: 'ab12', ReleaseName: '' },
      ExternalIDs: { IMDBID: 4321, TMDBID: 99, TVDBID: 0 },
      Screenshots: [{ ImagePath: '/w/a.png' }, { ImagePath: '/w/b.png' }, { ImagePath: '/w/c.png' }],
      FinalSelections: [{ ImagePath: '/w/a.png' }, { ImagePath: '/w/b.png' }],
      UploadedImages: null,
      UploadHistory: [{ Tracker: 'FRIKI', Status: 'uploaded', CreatedAt: '0001-01-01T00:00:00Z' }],
      TrackerRuleFailures: [{ Tracker: 'BLU', Rule: 'no_dv', Reason: '', Severity: 'warning' }],
      TrackerMetadata: [{ Tracker: 'FRIKI', TrackerID: '7', InfoHash: 'ab12', Matched: true }],
    });
    expect(o.facts).toEqual([
      ['Title', 'Loopback Meridian'],
      ['Source', 'WEB-DL · 1080p'],
      ['Status', 'Uploaded'],
      ['External ids', 'IMDb tt0004321 · TMDB 99'],
      ['Info hash', 'ab12'],
      ['Screenshots', '3 captured, 2 in the final choice'],
    ]);
    expect(o.uploads).toEqual([{ tracker: 'FRIKI', status: 'uploaded', when: '', reason: '', reasonDetails: '' }]);
    expect(o.rules).toEqual(['BLU: no_dv (warning)']);
    expect(o.onTrackers).toEqual([{ tracker: 'FRIKI', id: '7', matched: true, infoHash: 'ab12', relation: 'this release' }]);
    expect(overviewFacts(null)).toEqual({ facts: [], uploads: [], rules: [], onTrackers: [] });
  });

  it("counts a disc's menu screens apart from the frames and their final choice, as the steps do", () => {
    const frames = [1, 2, 3].map((i) => ({ ImagePath: `/w/shot-${i}.png`, Timestamp: i * 10, Purpose: 'final' }));
    const menus = [1, 2].map((i) => ({ ImagePath: `/w/dvd-menu-0${i}.png`, Purpose: 'menu' }));
    const cases: Array<[string, unknown[], Array<[string, string]>]> = [
      ['only the menus chosen', menus.map((m, i) => ({ ImagePath: m.ImagePath, Order: i, Source: 'dvd_menu' })), [['Screenshots', '3 captured, 0 in the final choice'], ['Menu screens', '2']]],
      [
        'frames and menus chosen',
        [...menus.map((m, i) => ({ ImagePath: m.ImagePath, Order: i, Source: 'dvd_menu' })), { ImagePath: frames[0].ImagePath, Order: 2, Source: 'generated' }],
        [['Screenshots', '3 captured, 1 in the final choice'], ['Menu screens', '2']],
      ],
    ];
    for (const [name, finals, want] of cases) expect(overviewFacts({ Screenshots: [...frames, ...menus], FinalSelections: finals }).facts, name).toEqual(want);
  });

  it('says an upload whose torrent no client took was uploaded with warnings, as the Upload step does', () => {
    const o = overviewFacts({
      StatusLabel: 'Uploaded with warnings',
      UploadHistory: [
        { Tracker: 'FRIKI', Status: 'uploaded-with-warnings', CreatedAt: '' },
        { Tracker: 'FRIKI', Status: 'Uploaded', CreatedAt: '' },
      ],
    });
    expect(o.facts).toEqual([['Status', 'Uploaded with warnings']]);
    expect(o.uploads.map((u) => u.status)).toEqual(['uploaded with warnings', 'uploaded']);
  });

  it('says on the record that stands for a site what came of the tracker since, as the Upload step does', () => {
    const o = overviewFacts({
      UploadHistory: [
        { ID: 9, Tracker: 'AITHER', Status: 'left-out', Reason: 'the user left it out' },
        { ID: 4, Tracker: 'AITHER', Status: 'uploaded' },
      ],
      UploadStandings: [{ Tracker: 'AITHER', Standing: { ID: 4 }, Beside: { Status: 'left-out', Reason: 'the user left it out' } }],
    });
    expect(o.uploads.map((u) => u.status)).toEqual(['left out: the user left it out', 'uploaded; since then: left out: the user left it out']);
  });

  it('says "this release" of the torrent this release uploaded, matched or not', () => {
    const o = overviewFacts({
      UploadHistory: [
        { Tracker: 'friki', Status: 'uploaded-with-warnings' },
        { Tracker: 'LST', Status: 'failed' },
      ],
      TrackerMetadata: [
        { Tracker: 'FRIKI', TrackerID: '7', InfoHash: 'ab12', Matched: false },
        { Tracker: 'LST', TrackerID: '9', InfoHash: 'ab12', Matched: false },
        { Tracker: 'BLU', TrackerID: '3', InfoHash: 'ab12', Matched: true },
      ],
    });
    expect(o.onTrackers.map((t) => [t.tracker, t.relation])).toEqual([
      ['FRIKI', 'this release'],
      ['LST', 'another release'],
      ['BLU', 'matches this release'],
    ]);
  });

  it('says why a stored upload failed, and that one sent without an answer may be on the site', () => {
    const o = overviewFacts({
      UploadHistory: [
        { Tracker: 'FRIKI', Status: 'canceled', RequestSent: true, Reason: '' },
        { Tracker: 'FRIKI', Status: 'failed', RequestSent: false, Reason: 'FRIKI upload failed status=422: The name has already been taken.', ShownReason: 'FRIKI: the site answered 422: “The name has already been taken.”' },
        // Left pending by a program killed after the request went out, as the program reads it back.
        { Tracker: 'AITHER', Status: 'stopped', RequestSent: true, Reason: '' },
      ],
    });
    expect(o.uploads[2].status).toMatch(/^The program stopped while the upload to AITHER was under way, after it was sent: the site may have taken it\. /);
    expect(o.uploads[0].status).toMatch(/^The upload to FRIKI was canceled after it was sent: the site may have taken it\. Check the site/);
    expect(o.uploads[0].reason).toBe('');
    expect(o.uploads[1].status).toBe('failed');
    // In the program's words, as the row and the Upload step say it; the stored text behind it.
    expect(o.uploads[1].reason).toBe('FRIKI: the site answered 422: “The name has already been taken.”');
    expect(o.uploads[1].reasonDetails).toBe('FRIKI upload failed status=422: The name has already been taken.');
  });

  it('says beside an upload that may be on the site that the tracker was left out later, and why', () => {
    const o = overviewFacts({
      UploadHistory: [
        { Tracker: 'LDU', Status: 'uploaded' },
        { Tracker: 'AITHER', Status: 'left-out', Reason: 'group loopb is banned on AITHER' },
        { Tracker: 'AITHER', Status: 'failed', RequestSent: true, Reason: 'trackers: AITHER upload failed: context deadline exceeded', ShownReason: 'AITHER upload failed: context deadline exceeded' },
      ],
    });
    expect(o.uploads.map((u) => [u.tracker, u.status.replace(/\. Check the site.*$/, '.'), u.reason])).toEqual([
      ['LDU', 'uploaded', ''],
      ['AITHER', 'left out: group loopb is banned on AITHER', ''],
      ['AITHER', 'The upload to AITHER was sent, but the site did not answer: it may have taken it.', 'AITHER upload failed: context deadline exceeded'],
    ]);
  });

  it('says why an upload with warnings is not known to be in the client', () => {
    const o = overviewFacts({
      UploadHistory: [
        { Tracker: 'BLU', Status: 'uploaded-with-warnings', Reason: "qb was handed the site's torrent, which is not the one uploaded: its pieces differ", ShownReason: "qb was handed the site's torrent, which is not the one uploaded: its pieces differ" },
      ],
    });
    expect(o.uploads[0].status).toBe('uploaded with warnings');
    expect(o.uploads[0].reason).toBe("qb was handed the site's torrent, which is not the one uploaded: its pieces differ");
    expect(o.uploads[0].reasonDetails).toBe('');
  });
});

function entry(path: string, more: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    SourcePath: path,
    ReleaseTitle: 'Harbour Lights',
    ReleaseSource: 'BluRay',
    ReleaseResolution: '720p',
    MetadataUpdatedAt: '',
    LatestUploadStatus: 'Stored',
    LatestUploadAt: '',
    RuleFailureCount: 0,
    RuleWarningCount: 0,
    ...more,
  };
}

describe('history rows', () => {
  it('name the group of two releases of one title', () => {
    const rows = historyRowTexts([
      entry('/m/Long.Harbour.1080p.BluRay-GRP', { ReleaseTitle: 'Long Harbour', ReleaseResolution: '1080p', ReleaseGroup: 'GRP' }),
      entry('/m/Long.Harbour.1080p.BluRay-KITE', { ReleaseTitle: 'Long Harbour', ReleaseResolution: '1080p', ReleaseGroup: 'KITE' }),
    ]);
    expect(rows.map((r) => r.facts)).toEqual(['GRP', 'KITE']);
    // The group already tells them apart: no path is needed.
    expect(rows.map((r) => r.where)).toEqual(['', '']);
  });

  it('name the edition and repack tags, in words', () => {
    const rows = historyRowTexts([
      entry('/m/a', { ReleaseGroup: 'GRP', ReleaseOther: ['REPACK'] }),
      entry('/m/b', { ReleaseGroup: 'GRP', ReleaseOther: ['PROPER', 'WS'] }),
      entry('/m/c', { ReleaseGroup: 'GRP', ReleaseOther: ['REMASTERED'] }),
      entry('/m/d', { ReleaseGroup: 'GRP', ReleaseEdition: ['Open.Matte'] }),
    ]);
    expect(rows.map((r) => r.facts)).toEqual(['GRP · REPACK', 'GRP · PROPER', 'GRP · REMASTERED', 'GRP · Open Matte']);
    expect(rows.every((r) => r.where === '')).toBe(true);
    expect(releaseVersionTags({ ReleaseEdition: ['Open.Matte', 'open matte'], ReleaseOther: null })).toEqual(['Open Matte']);
  });

  it('name the cuts in words, so rows that differ only by cut need no path', () => {
    const rows = historyRowTexts([
      entry('/m/Harbour.Lights.2019.Directors.Cut.720p.BluRay-GRP', { ReleaseGroup: 'GRP', ReleaseCut: ['Directors.Cut'] }),
      entry('/m/Harbour.Lights.2019.Extended.720p.BluRay-GRP', { ReleaseGroup: 'GRP', ReleaseCut: ['Extended.Cut'] }),
      entry('/m/Harbour.Lights.2019.Uncut.720p.BluRay.REPACK-GRP', { ReleaseGroup: 'GRP', ReleaseCut: ['Uncut'], ReleaseOther: ['REPACK'] }),
      entry('/m/Harbour.Lights.2019.720p.BluRay-GRP', { ReleaseGroup: 'GRP', ReleaseCut: null }),
    ]);
    expect(rows.map((r) => r.facts)).toEqual(['GRP · Directors Cut', 'GRP · Extended Cut', 'GRP · Uncut · REPACK', 'GRP']);
    expect(rows.map((r) => r.where)).toEqual(['', '', '', '']);
  });

  it.each([
    ['a cut named twice', { ReleaseCut: ['Extended.Cut', 'extended cut'] }, ['Extended Cut']],
    ['an edition that is also a cut', { ReleaseEdition: ['Directors.Cut'], ReleaseCut: ['Directors.Cut'] }, ['Directors Cut']],
    ['an edition, a cut and a version', { ReleaseEdition: ['Open.Matte'], ReleaseCut: ['Theatrical.Cut'], ReleaseOther: ['PROPER', 'WS'] }, ['Open Matte', 'Theatrical Cut', 'PROPER']],
  ])('read %s once', (_, e, want) => {
    expect(releaseVersionTags(e)).toEqual(want);
  });

  it.each([
    ['a folder and its image', ['/m/Harbour Lights', '/m/Harbour Lights.iso'], ['Harbour Lights', 'Harbour Lights.iso']],
    ['cuts of releases stored before cuts were kept', ['/m/Harbour.Lights.2019.Extended.720p.BluRay-GRP', '/m/Harbour.Lights.2019.Directors.Cut.720p.BluRay-GRP'], ['Harbour.Lights.2019.Extended.720p.BluRay-GRP', 'Harbour.Lights.2019.Directors.Cut.720p.BluRay-GRP']],
    ['one name in two folders', ['/a/Harbour Lights/', '/b/Harbour Lights'], ['/a/Harbour Lights/', '/b/Harbour Lights']],
  ])('tell %s apart by the path where nothing else does', (_, paths, where) => {
    const rows = historyRowTexts([...paths.map((p) => entry(p, { ReleaseGroup: 'GRP' })), entry('/m/Other', { ReleaseTitle: 'Other Film' })]);
    expect(rows.map((r) => r.where)).toEqual([...where, '']);
    expect(new Set(rows.map((r) => [r.title, r.facts, r.where].join('|'))).size).toBe(rows.length);
  });
});
