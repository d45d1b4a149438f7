import { describe, expect, it } from 'vitest';
import { descriptionOutcome, editTargetsText, groupTitle, hostFeedbackText, hostLine, localImageMap } from './descriptions';
import type { DescriptionBuilderGroup, ImageHostFeedback } from './types';

const feedback = (f: Partial<ImageHostFeedback>): ImageHostFeedback => ({ Status: '', SelectedHost: '', AllowedHosts: null, Warnings: null, Reuploaded: false, Message: '', ...f });
const group = (key: string, trackers: string[], bbcode: string, host = feedback({})): DescriptionBuilderGroup => ({
  GroupKey: key,
  Trackers: trackers,
  Description: bbcode,
  DescriptionHTML: '',
  RawDescription: '',
  RawDescriptionHTML: '',
  HasOverride: false,
  ImageHost: host,
});

describe('description groups', () => {
  it('are not done over empty BBCode, and say for which trackers and why', () => {
    const blocked = feedback({ Status: 'blocked', Message: 'AITHER needs 3 uploaded screenshots, 0 found' });
    const groups = [group('aither|blocked|image-host', ['AITHER'], '', blocked), group('blu', ['BLU'], '[b]Film[/b]')];
    expect(descriptionOutcome(groups)).toEqual({ state: 'failed', note: 'The description for AITHER is empty (Images blocked: AITHER needs 3 uploaded screenshots, 0 found)' });
    expect(descriptionOutcome([groups[1]])).toEqual({ state: 'done', note: '1 description built' });
    expect(descriptionOutcome([])).toEqual({ state: 'idle', note: 'No description groups for the chosen trackers' });
  });

  it('say which trackers one own description goes to when a group serves several', () => {
    expect(editTargetsText(group('unit3d|ptpimg|global', ['AITHER', 'BLU', 'AITHER', ' '], ''))).toBe('Your description goes to AITHER, BLU: they share this description.');
    expect(editTargetsText(group('ptp', ['PTP'], ''))).toBe('');
    expect(editTargetsText(group('ptp', [], ''))).toBe('');
  });

  it('are named by their trackers, never by their key, and host lines never start with a separator', () => {
    expect(groupTitle(group('aither|blocked|image-host', ['AITHER'], ''))).toBe('Description for AITHER');
    expect(groupTitle(group('aither|blocked|image-host', [], ''))).toBe('Description for AITHER');
    expect(hostLine('', ': too few images')).toBe('too few images');
    expect(hostLine('pixhost', 'rate limited')).toBe('pixhost: rate limited');
    expect(hostFeedbackText(feedback({ Message: 'no host allowed' }))).toBe('no host allowed');
    expect(hostFeedbackText(feedback({ Status: 'ok', SelectedHost: 'pixhost', Reuploaded: true }))).toBe('Images ok on pixhost (re-uploaded)');
  });

  it('know the local file of each uploaded picture by its full-size and thumbnail address', () => {
    const m = localImageMap([
      { ImagePath: '/s/1.png', RawURL: 'https://h.example/images/1.png', ImgURL: 'https://h.example/thumbs/1.png' },
      { ImagePath: '', RawURL: 'https://h.example/images/x.png', ImgURL: '' },
    ]);
    expect([...m]).toEqual([
      ['https://h.example/images/1.png', '/s/1.png'],
      ['https://h.example/thumbs/1.png', '/s/1.png'],
    ]);
  });
});
