import { describe, expect, it } from 'vitest';
import { fileName, importNoticeLines, importQuestion } from './settings-files';

describe('settings files', () => {
  it('say what an import cleared and where the settings before it are', () => {
    expect(importNoticeLines({ message: 'imported config from a.yaml (1 warnings)', warnings: ['disabled unsupported img_rehost for tracker: TL'], cleared: ['torrent_clients.qb', 'trackers.BLU.api_key'], backup: '/d/config-before-import-1.yaml' })).toEqual([
      'imported config from a.yaml (1 warnings)',
      'disabled unsupported img_rehost for tracker: TL',
      'Cleared, as the file does not name them: torrent_clients.qb, trackers.BLU.api_key',
      'The settings before the import were kept in /d/config-before-import-1.yaml; Import… that file to bring them back.',
    ]);
    // No copy kept: the import changed nothing stored.
    expect(importNoticeLines({ message: 'imported config from a.yaml', warnings: null })).toEqual([
      'imported config from a.yaml',
      'It changed nothing stored, so no copy of the settings before it was kept.',
    ]);
    expect(importNoticeLines({ message: '', warnings: null })).toEqual([]);
  });

  it('name each client and key in the question before an import', () => {
    expect(importQuestion({ confirm: '/home/u/only.yaml', cleared: ['torrent_clients.qb', 'image_hosting.imgbb_api'] })).toBe(
      'Importing only.yaml clears what the file does not name: torrent_clients.qb, image_hosting.imgbb_api. The settings now stored are kept in an export in the data folder first.',
    );
    expect(fileName('plain.yaml')).toBe('plain.yaml');
  });
});
