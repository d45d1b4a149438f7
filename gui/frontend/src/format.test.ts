import { describe, expect, it } from 'vitest';
import { appendLog, filterLog, formatBytes, joinSections, sectionOfError, splitSections, type LogEntry } from './format';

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
  });
});
