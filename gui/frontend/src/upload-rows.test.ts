import { describe, expect, it } from 'vitest';
import { clientRefusalText, mayHaveTaken, mayHaveTakenText, storedRowState, trackerRowState } from './upload-rows';

describe('an upload row', () => {
  it.each([
    ['success', 'done'],
    ['failed', 'failed'],
    ['running', 'running'],
    ['queued', 'idle'],
    // The site took it but the torrent is not in the client: the step is not done, nor the row.
    ['uploaded-with-warnings', 'failed'],
  ])('shows %s as %s', (status, want) => expect(trackerRowState(status)).toBe(want));

  it('shows a stored upload as a row of a job would', () => {
    expect(storedRowState({ tracker: 'BLU', status: 'uploaded' })).toBe('done');
    expect(storedRowState({ tracker: 'BLU', status: 'pending' })).toBe('idle');
    expect(storedRowState({ tracker: 'BLU', status: 'uploaded-with-warnings' })).toBe('failed');
  });

  it('names each client that did not take the torrent, and why', () => {
    expect(clientRefusalText([{ Client: 'qbittorrent', State: 'error', Message: 'bad credentials' }])).toBe('qbittorrent did not take the torrent: it refused the login; check the Web UI user name and password in Settings');
    expect(
      clientRefusalText([
        { Client: 'drop', State: 'added', Message: 'copied to the watch folder' },
        { Client: '', State: 'error', Message: 'clients: qb qbit add torrent file: Fails.' },
        { Client: 'qb2', State: 'error', ClientState: 'missingFiles', Message: 'the client does not find the release\u2019s files' },
      ]),
    ).toBe('The torrent client did not take the torrent: qb qbit add torrent file: Fails.; qb2 reports an error: the client does not find the release\u2019s files');
    expect(clientRefusalText([{ Client: 'qb', State: 'seeding' }])).toBe('');
    expect(clientRefusalText(null)).toBe('');
  });

  it('says that a time-out after sending may have left the upload on the site', () => {
    const message = 'trackers: FRIKI upload request: POST "http://127.0.0.1:1/api/torrents/upload": request timed out after 40s';
    expect(mayHaveTaken({ status: 'failed', message })).toBe(true);
    // A time-out before anything was sent took nothing.
    expect(mayHaveTaken({ status: 'failed', message: 'dial tcp 127.0.0.1:1: connect timed out after 30s' })).toBe(false);
    expect(mayHaveTaken({ status: 'success', message })).toBe(false);
    expect(mayHaveTakenText(['FRIKI'])).toMatch(/^The upload to FRIKI was sent, but the site did not answer in time: it may have taken it\. Check the site \(or run the duplicate search\) before a retry/);
  });
});
