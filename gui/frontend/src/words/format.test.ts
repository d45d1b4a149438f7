import { describe, expect, it } from 'vitest';
import { appendLog, filterLog, formatBytes, formatTime, formatTimestamp, groupLogRuns, imageLinksBBCode, joinSections, logLineText, parseTimestamp, scopeWords, searchLog, sectionOfError, shotFacts, shotMovedNote, snakeCase, splitSections, spreadTimestamps } from './format';
import type { LogEntry } from '../bridge/types';

const e = (id: number, level: string, message: string): LogEntry => ({ id, time: '', level, message });

describe('filterLog', () => {
  const entries = [e(1, 'error', 'boom'), e(2, 'warn', 'careful'), e(3, 'info', 'GET /api'), e(4, 'debug', 'detail'), e(5, 'odd', 'x')];
  it.each([
    ['error', [], [1]],
    ['info', [], [1, 2, 3]],
    ['trace', [], [1, 2, 3, 4]],
    ['trace', ['/api', ' ', ''], [1, 2, 4]],
    ['warn', ['boom'], [2]],
  ] as const)('level %s excluding %j', (level, exclusions, ids) => {
    expect(filterLog(entries, level, [...exclusions]).map((x) => x.id)).toEqual(ids);
  });
});

describe('appendLog', () => {
  it('drops repeats and keeps the newest entries', () => {
    const list = appendLog([e(1, 'info', 'a'), e(2, 'info', 'b')], [e(2, 'info', 'b'), e(3, 'info', 'c'), e(4, 'info', 'd')], 3);
    expect(list.map((x) => x.id)).toEqual([2, 3, 4]);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.50 KiB'],
    [50 * 1024 * 1024 * 1024, '50.0 GiB'],
    [-1, ''],
  ])('%d', (n, want) => expect(formatBytes(n)).toBe(want));
});

describe('settings sections', () => {
  it('round-trips and names the broken section', () => {
    const doc = { main_settings: { db_path: '' }, trackers: { PTP: { api_key: 'k' } } };
    const parts = splitSections(doc);
    expect(joinSections(parts)).toEqual({ doc });
    parts[1].text = '{ nope';
    const bad = joinSections(parts);
    expect('badSection' in bad && bad.badSection).toBe('trackers');
  });

  it('finds the section a validation message names', () => {
    const names = ['main_settings', 'trackers', 'image_hosts', 'post_upload'];
    expect(sectionOfError('trackers.PTP.api_key is required', names)).toBe('trackers');
    expect(sectionOfError('invalid post_upload: cross_seeding', names)).toBe('post_upload');
    expect(sectionOfError('something else', names)).toBeNull();
    const fields = ['MainSettings', 'TorrentClients', 'PostUpload', 'Trackers'];
    expect(sectionOfError('gui: config: torrent_clients.qbittorrent.url or qbit_url is required', fields)).toBe('TorrentClients');
    expect(sectionOfError('invalid PostUpload.CrossSeeding', fields)).toBe('PostUpload');
    expect(snakeCase('ImageHosting')).toBe('image_hosting');
    expect(snakeCase('TMDBAPI')).toBe('tmdbapi');
    expect(snakeCase('ArrIntegration')).toBe('arr_integration');
  });
});

describe('timestamps', () => {
  it.each([
    [0, '0:00.000'],
    [61.5, '1:01.500'],
    [3723.25, '1:02:03.250'],
    [59.9996, '1:00.000'],
  ])('formats %d', (s, want) => {
    expect(formatTimestamp(s)).toBe(want);
    expect(parseTimestamp(want)).toBeCloseTo(Math.round(s * 1000) / 1000, 6);
  });

  it.each([['3723.5', 3723.5], ['62:03', 3723], [' 1:02:03.5 ', 3723.5], ['1:60', null], ['1:2:3:4', null], ['-3', null], ['abc', null], ['', null], ['1e3', null]])(
    'parses %j',
    (t, want) => expect(parseTimestamp(t)).toBe(want),
  );

  it('spreads points inside the video', () => {
    const pts = spreadTimestamps(1000, 4);
    expect(pts).toEqual([162.5, 387.5, 612.5, 837.5]);
    expect(spreadTimestamps(0, 4)).toEqual([]);
  });
});

describe('scopeWords', () => {
  // The program's scope names never reach the screen as they are.
  it.each([
    ['global', 'For every tracker'],
    ['', 'For every tracker'],
    [null, 'For every tracker'],
    ['tracker:aither', 'For AITHER only'],
    ['TRACKER: LDU', 'For LDU only'],
  ])('says %j as %j', (scope, want) => {
    expect(scopeWords(scope)).toBe(want);
  });
});

describe('imageLinksBBCode', () => {
  it('links thumbnails to their pages and skips links without an image', () => {
    expect(
      imageLinksBBCode([
        { ImgURL: 'https://h/t.png', RawURL: 'https://h/f.png', WebURL: 'https://h/p' },
        { ImgURL: '', RawURL: 'https://h/f2.png', WebURL: '' },
        { ImgURL: '', RawURL: '', WebURL: 'https://h/p3' },
      ]),
    ).toBe('[url=https://h/p][img]https://h/t.png[/img][/url]\n[url=https://h/f2.png][img]https://h/f2.png[/img][/url]');
  });
});

describe('the log view', () => {
  it('finds lines by typed text and copies them with seconds', () => {
    const entries = [e(1, 'info', 'core: Opened /r/Film.mkv'), e(2, 'warn', 'trackers: BLU slow'), e(3, 'info', 'other')];
    expect(searchLog(entries, ' film ').map((x) => x.id)).toEqual([1]);
    expect(searchLog(entries, 'WARN').map((x) => x.id)).toEqual([2]);
    expect(searchLog(entries, '')).toBe(entries);
    const t = '2025-03-04T05:06:07Z';
    expect(formatTime(t, true)).toMatch(/:07$/);
    expect(formatTime(t)).not.toMatch(/:07$/);
    expect(logLineText({ id: 1, time: t, level: 'info', message: 'x' })).toBe(`${formatTime(t, true)} INFO x`);
  });

  it('folds long runs of one part\u2019s lines, never warnings', () => {
    const lines = [
      ...Array.from({ length: 5 }, (_, i) => e(i, 'info', `endpoints: registered ${i}`)),
      e(10, 'info', 'core: ready'),
      e(11, 'info', 'endpoints: one more'),
      e(12, 'warn', 'endpoints: refused'),
      e(13, 'info', 'endpoints: a'),
      e(14, 'info', 'endpoints: b'),
    ];
    const rows = groupLogRuns(lines, 4);
    expect(rows.map((r) => (r.kind === 'run' ? `run ${r.prefix} ${r.entries.length}` : `line ${r.entry.id}`))).toEqual([
      'run endpoints 5',
      'line 10',
      'line 11',
      'line 12',
      'line 13',
      'line 14',
    ]);
    // The newest lines stay in view as they come.
    expect(groupLogRuns(lines.slice(0, 5), 4).every((r) => r.kind === 'line')).toBe(true);
  });
});

describe('shotFacts', () => {
  it('says what is known of a frame and leaves out what is not', () => {
    const img = { TimestampSeconds: 38 / 23.976, Width: 1920, Height: 1080, SizeBytes: 310_272 };
    expect(shotFacts(img)).toBe('0:01.585 · 1920×1080 · 303.0 KiB');
    // A stored frame whose file size the table does not hold, and one whose size is not known.
    expect(shotFacts({ ...img, SizeBytes: 0 })).toBe('0:01.585 · 1920×1080');
    expect(shotFacts({ ...img, Width: 0, Height: 0, Host: 'pixhost' })).toBe('0:01.585 · 303.0 KiB · pixhost');
    // The frame captured, as the program found it.
    expect(shotFacts({ ...img, TimestampSeconds: 2.002, FrameNumber: 48 })).toBe('0:02.002 · frame 48 · 1920×1080 · 303.0 KiB');
  });

  it('says where a capture moved to', () => {
    expect(shotMovedNote({ TimestampSeconds: 2.002, RequestedSeconds: 1.627 })).toBe('Asked for 0:01.627: the capture moved to the nearest key frame, at 0:02.002.');
    expect(shotMovedNote({ TimestampSeconds: 2.002 })).toBe('');
    expect(shotMovedNote({ TimestampSeconds: 2.002, RequestedSeconds: 0 })).toBe('');
  });
});
