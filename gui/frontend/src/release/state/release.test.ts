import { describe, expect, it } from 'vitest';
import { choiceAfterListing, hostChoices, idOverrideTexts, nameOverrideForm, parseIdOverrides, parseNameOverrides, settingsHints, notOpenedText, trackerPresence, uploadElsewhereText, trackersRefusingHost, unknownTrackersProblem } from './release';
import type { TrackerPreview } from '../../bridge/types';

describe('parseIdOverrides', () => {
  it.each([
    [{}, { value: null }],
    [{ TMDBID: '  ', IMDBID: '' }, { value: null }],
    [{ IMDBID: 'tt0111161', TMDBID: ' 278 ' }, { value: { TMDBID: 278, IMDBID: 111161 } }],
    [{ TVDBID: '12a' }, { bad: 'TVDBID' }],
    [{ MALID: '-5' }, { bad: 'MALID' }],
  ])('%j', (input, want) => expect(parseIdOverrides(input)).toEqual(want));
});

describe('settingsHints', () => {
  it('reads trackers, image hosts and the screenshot counts', () => {
    const h = settingsHints({
      trackers: { default_trackers: ['BLU', ' AITHER '], preferred_tracker: 'BLU', BLU: { url: 'x' }, AITHER: {}, broken: 'x' },
      image_hosting: { img_host_1: 'ptpimg', img_host_2: '', img_host_3: 'imgbox', img_host_4: 'ptpimg', imgbb_api: 'k' },
      screenshot_handling: { screens: 6, min_successful_image_uploads: 3 },
    });
    expect(h).toEqual({ defaultTrackers: ['BLU', 'AITHER'], knownTrackers: ['AITHER', 'BLU'], imageHosts: ['ptpimg', 'imgbox'], screens: 6, minUploadedScreenshots: 3 });
  });

  it('reads the field-name form of the document too', () => {
    const h = settingsHints({
      Trackers: { DefaultTrackers: ['BLU'], PreferredTracker: '', Trackers: { BLU: { URL: 'x' }, A4K: {} } },
      ImageHosting: { Host1: 'imgbox', Host2: '', ImgBBAPI: 'k' },
      ScreenshotHandling: { Screens: 3, MinSuccessfulUploads: 2 },
    });
    expect(h).toEqual({ defaultTrackers: ['BLU'], knownTrackers: ['A4K', 'BLU'], imageHosts: ['imgbox'], screens: 3, minUploadedScreenshots: 2 });
  });

  it('copes with missing or odd sections', () => {
    expect(settingsHints(null)).toEqual({ defaultTrackers: [], knownTrackers: [], imageHosts: [], screens: 4, minUploadedScreenshots: 0 });
    expect(settingsHints({ trackers: { default_trackers: 'BLU, PTP' }, screenshot_handling: { screens: '0' } }).defaultTrackers).toEqual(['BLU', 'PTP']);
  });
});

describe('image host policy', () => {
  const policy = {
    UploadHosts: ['imgbox', 'ptpimg', 'hdb'],
    TrackerUploadHosts: { BLU: ['imgbox', 'ptpimg'], PTP: ['ptpimg'] },
    OwnedHosts: { hdb: 'HDB' },
  };

  it('lists configured hosts first without repeats', () => {
    expect(hostChoices(['PTPimg', 'custom'], policy)).toEqual(['PTPimg', 'custom', 'imgbox', 'hdb']);
    expect(hostChoices([], null)).toEqual([]);
  });

  // The program's answer per chosen tracker is read as it is: no table of hosts is consulted.
  const answered = [
    { Tracker: 'BLU', Host: 'imgbox', Scope: 'global', Refused: ['hdb'], Words: '' },
    { Tracker: 'PTP', Host: 'ptpimg', Scope: 'global', Refused: ['imgbox', 'HDB'], Words: '' },
    { Tracker: 'AITHER', Host: 'imgbox', Scope: 'global', Refused: null, Words: '' },
  ];
  it.each([
    ['imgbox', ['PTP']],
    [' ImgBox ', ['PTP']],
    ['ptpimg', []],
    ['hdb', ['BLU', 'PTP']],
    ['', []],
  ])('host %s refused by %j', (host, want) => expect(trackersRefusingHost(answered, host)).toEqual(want));
  it('has no refusal without the program\'s answer', () => expect(trackersRefusingHost(null, 'imgbox')).toEqual([]));
});

describe('parseNameOverrides', () => {
  it('keeps only what the user set, flags as booleans', () => {
    expect(parseNameOverrides({ Edition: " Director's Cut ", Tag: '  ', ManualYear: '1999' }, { NoAKA: 'yes', DualAudio: 'no', NoTag: '' })).toEqual({
      value: { Edition: "Director's Cut", ManualYear: 1999, NoAKA: true, DualAudio: false },
    });
    expect(parseNameOverrides({}, {})).toEqual({ value: null });
  });

  it.each([['99'], ['2k20'], ['3020']])('refuses the year %s', (y) => expect(parseNameOverrides({ ManualYear: y }, {})).toEqual({ bad: 'ManualYear' }));
});

describe('trackerPresence', () => {
  const entry = (Tracker: string, Matched: boolean) => ({ Tracker, Matched, TrackerID: '', TorrentURL: '', DescriptionHTML: '', UpdatedAt: '' }) as TrackerPreview;

  it('counts only the entries that matched as trackers holding the release', () => {
    const { matched, notFound } = trackerPresence([entry('LST', false), entry('AITHER', true)]);
    expect(matched.map((t) => t.Tracker)).toEqual(['AITHER']);
    expect(notFound.map((t) => t.Tracker)).toEqual(['LST']);
  });

  it('holds nothing for a preview without tracker data', () => {
    expect(trackerPresence(null)).toEqual({ matched: [], notFound: [] });
    expect(trackerPresence([entry('BLU', false)]).matched).toEqual([]);
  });
});

describe('unknownTrackersProblem', () => {
  const known = ['AITHER', 'LST', 'BLU'];
  it.each([
    [['AITHER', 'lst'], null],
    [['AITHER', 'LST', 'FOO'], 'FOO is not a tracker pomex knows.'],
    [['foo', 'BLU', 'Bar'], 'foo, Bar are not trackers pomex knows.'],
    [[], null],
  ])('%j', (trackers, want) => {
    expect(unknownTrackersProblem(trackers, known)).toBe(want);
  });

  it('says nothing while the known ids are not there', () => {
    expect(unknownTrackersProblem(['FOO'], [])).toBeNull();
  });
});

describe('what the release screen says of an upload of another release', () => {
  it.each([
    [{ SourcePath: '/media/Film.2019/', Trackers: ['AITHER', 'LDU'] }, 'An upload of Film.2019 to AITHER, LDU is still running.'],
    [{ SourcePath: '/media/film.mkv', Trackers: null }, 'An upload of film.mkv is still running.'],
  ])('%o', (u, want) => {
    expect(uploadElsewhereText(u)).toBe(want);
  });
});

describe('what a step says of a release that did not open', () => {
  // A mistyped tracker with the right path: the step names the trackers, not the path.
  it.each([
    [true, false, 'The release did not open: mend the path above and press Open.'],
    [false, true, 'The release did not open: mend the trackers above and press Open.'],
    [true, true, 'The release did not open: mend the path and the trackers above and press Open.'],
  ])('path failed %s, trackers failed %s', (path, trackers, want) => {
    expect(notOpenedText(path, trackers)).toBe(want);
  });
});

describe('the override form of an earlier preview', () => {
  it('reads back as the overrides it was made with', () => {
    const ids = { TMDBID: 603, IMDBID: 133093, TVDBID: null, MALID: 0 };
    expect(idOverrideTexts(ids)).toEqual({ TMDBID: '603', IMDBID: 'tt0133093' });
    expect(parseIdOverrides(idOverrideTexts(ids))).toEqual({ value: { TMDBID: 603, IMDBID: 133093 } });
    expect(idOverrideTexts(null)).toEqual({});
    const names = { Category: null, Source: 'WEB', ManualYear: 2021, NoYear: true, DualAudio: false, Tag: '', Edition: null };
    const { texts, flags } = nameOverrideForm(names);
    expect(parseNameOverrides(texts, flags)).toEqual({ value: { Source: 'WEB', ManualYear: 2021, NoYear: true, DualAudio: false } });
    expect(parseNameOverrides(nameOverrideForm(null).texts, nameOverrideForm(null).flags)).toEqual({ value: null });
  });
});

describe('the images ticked after the candidates are read again', () => {
  const list = (...paths: string[]) => paths.map((Path) => ({ Path }));
  it.each([
    ['a new capture replaces the frames: every new one is ticked, the old ones go', list('a', 'b'), ['a', 'b'], list('c', 'd', 'e'), ['c', 'd', 'e']],
    ['a frame the user unticked stays unticked', list('a', 'b'), ['a'], list('a', 'b'), ['a']],
    ['a frame added to the choice starts ticked beside the kept ticks', list('a', 'b'), ['b'], list('a', 'b', 'c'), ['b', 'c']],
    ['the first listing ticks everything', list(), [], list('a', 'b'), ['a', 'b']],
    ['nothing listed now, nothing ticked', list('a'), ['a'], list(), []],
  ] as const)('%s', (_name, before, ticked, now, want) => {
    expect([...choiceAfterListing(before, new Set(ticked), now)].sort()).toEqual([...want]);
  });

  // [case, listed before, ticked, final choice then, listed now, final choice now, ticked after]
  it.each([
    ['three chosen and four more captured: only the three start ticked', list(), [], [], list('a', 'b', 'c', 'd', 'e', 'f', 'g'), ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['a frame the user ticked apart from the choice keeps its tick', list('a', 'd'), ['a', 'd'], ['a'], list('a', 'd'), ['a'], ['a', 'd']],
    ['a frame put into the final choice is ticked', list('a', 'd'), ['a'], ['a'], list('a', 'd'), ['a', 'd'], ['a', 'd']],
    ['a frame taken out of the final choice is unticked', list('a', 'd'), ['a', 'd'], ['a', 'd'], list('a', 'd'), ['a'], ['a']],
  ] as const)('%s', (_name, before, ticked, was, now, finals, want) => {
    const isFinal = (p: string) => (finals as readonly string[]).includes(p);
    const wasFinal = (p: string) => (was as readonly string[]).includes(p);
    expect([...choiceAfterListing(before, new Set(ticked), now, isFinal, wasFinal)].sort()).toEqual([...want]);
  });
});
