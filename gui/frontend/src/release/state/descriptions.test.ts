import { describe, expect, it } from 'vitest';
import { afterOwnSave, descriptionOutcome, droppedEditLines, editTargetsText, groupTitle, hostFeedbackText, hostLine, localImageMap, otherEditText, savedForText, unusedEditLines } from './descriptions';
import type { DescriptionBuilderGroup, DescriptionEditNote, ImageHostFeedback } from '../../bridge/types';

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

  it('say for which trackers a saved description was saved, and why a group does not use it', () => {
    const forAither = note(['AITHER']);
    expect(savedForText(forAither)).toBe('saved for AITHER');
    expect(savedForText(note([' ldu', 'AITHER', 'LDU']))).toBe('saved for LDU, AITHER');
    expect(savedForText(note([]))).toMatch(/^saved before the program kept which trackers/);
    // Another tracker alone, and the same tracker sharing the group with another.
    expect(otherEditText(group('unit3d', ['LDU'], ''), forAither)).toBe('Your description saved for AITHER is not used here: this group serves LDU. It is used for a group that serves AITHER alone.');
    expect(otherEditText(group('unit3d|aither+ldu|global', ['AITHER', 'LDU'], ''), forAither)).toBe(
      'Your description saved for AITHER is not used here, which serves more trackers: this group serves AITHER, LDU. It is used for a group that serves AITHER alone.',
    );
    expect(otherEditText(group('unit3d', ['FRIKI'], ''), note(['FRIKI', 'LDU']))).toBe(
      'Your description saved for FRIKI, LDU is not used here: this group serves FRIKI. It is used for a group that serves FRIKI and LDU together, with no other.',
    );
    expect(otherEditText(group('unit3d', ['BLU'], ''), note([]))).toMatch(/not used here: this group serves BLU\.$/);
  });

  it("drop the offer of a text once it is the group's own, and keep the others", () => {
    const g = { ...group('unit3d', ['AITHER', 'LDU'], 'built'), OtherEdits: [note(['AITHER'], 'mine'), note(['LDU'], 'theirs')] };
    const saved = { ...group('UNIT3D', ['AITHER', 'LDU'], ''), RawDescription: 'mine', HasOverride: true, OtherEdits: null };
    const after = afterOwnSave(g, saved);
    expect(after.GroupKey).toBe('unit3d');
    expect(after.HasOverride).toBe(true);
    expect((after.OtherEdits ?? []).map((n) => n.Description)).toEqual(['theirs']);
    // A rebuilt group (after the user went back to the built text) brings its own offers.
    const rebuilt = { ...group('unit3d', ['AITHER', 'LDU'], 'built'), OtherEdits: [note(['AITHER'], 'mine')] };
    expect(afterOwnSave(after, rebuilt).OtherEdits).toEqual([note(['AITHER'], 'mine')]);
  });

  it('say on the step that a saved description was dropped or is not used', () => {
    const built = group('unit3d', ['AITHER', 'LDU'], '[b]Film[/b]');
    expect(descriptionOutcome([built], [note(['AITHER'])])).toEqual({ state: 'done', note: "1 description built · your saved description was dropped with the old title's facts" });
    expect(descriptionOutcome([{ ...built, OtherEdits: [note(['AITHER'])] }]).note).toBe('1 description built · your description saved for AITHER is not used for AITHER, LDU');
    expect(droppedEditLines([{ ...note(['AITHER']), Reason: 'TMDB 603 → 550' }])).toEqual(["Your description saved for AITHER was dropped with the old title's facts (the ids changed: TMDB 603 → 550)."]);
    expect(unusedEditLines([note(['PTP'])])).toEqual(['Your description saved for PTP is kept: it is used when PTP is chosen, sharing one description.']);
  });
});

function note(trackers: string[], text = 'mine'): DescriptionEditNote {
  return { GroupKey: 'unit3d', Trackers: trackers, Description: text, DescriptionHTML: `<p>${text}</p>`, Reason: '' };
}
