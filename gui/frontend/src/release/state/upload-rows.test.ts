import { describe, expect, it } from 'vitest';
import { bannedStopNote, canceledNote, clientRefusalText, endedWithProgram, mayHaveTaken, mayHaveTakenText, storedMayHaveTaken, storedRowState, trackerRowState } from './upload-rows';

describe('an upload row', () => {
  it.each([
    ['success', 'done'],
    ['failed', 'failed'],
    ['running', 'running'],
    ['queued', 'idle'],
    // The site took it but the torrent is not in the client: uploaded with a warning, not failed.
    ['uploaded-with-warnings', 'warned'],
    // Cancelled before its upload went out: nothing failed.
    ['canceled', 'canceled'],
    // Left out by its rules: not sent, and not merely waiting.
    ['skipped', 'blocked'],
    [' Skipped ', 'blocked'],
  ])('shows %s as %s', (status, want) => expect(trackerRowState(status)).toBe(want));

  it('shows a row cancelled, or stopped with the program, after its upload went out as failed: the site may have it', () => {
    expect(trackerRowState('canceled', true)).toBe('failed');
    expect(storedRowState({ tracker: 'BLU', status: 'canceled', requestSent: true })).toBe('failed');
    expect(storedRowState({ tracker: 'BLU', status: 'canceled' })).toBe('canceled');
    expect(storedRowState({ tracker: 'BLU', status: 'stopped', requestSent: true })).toBe('failed');
    expect(storedRowState({ tracker: 'BLU', status: 'stopped' })).toBe('canceled');
  });

  it('says of a job that a ban stopped which tracker refused it, and that nothing was uploaded', () => {
    const rows = [
      { tracker: 'AITHER', status: 'failed', bannedGroup: 'loopb' },
      { tracker: 'LDU', status: 'failed' },
    ];
    expect(bannedStopNote(rows)).toBe('AITHER bans the release group loopb: nothing was uploaded to AITHER, LDU');
    expect(bannedStopNote([{ tracker: 'LDU', status: 'failed' }])).toBe('');
  });

  it('says that the program stopped, not that the user cancelled, when its stop ended the upload', () => {
    expect(mayHaveTaken({ status: 'stopped', sentUnanswered: true })).toBe(true);
    expect(mayHaveTaken({ status: 'stopped' })).toBe(false);
    expect(mayHaveTakenText(['FRIKI'], { status: 'stopped', sentUnanswered: true })).toBe(
      'The program stopped while the upload to FRIKI was under way, after it was sent: the site may have taken it. Check the site (or run the duplicate search) before uploading again, which would make a second copy.',
    );
    const rows = [{ tracker: 'FRIKI', status: 'canceled', sentUnanswered: true }, { tracker: 'LST', status: 'canceled' }];
    expect(canceledNote(rows, true)).toBe('The program stopped while the upload was under way, after the upload to FRIKI was sent: the site may have it');
    expect(canceledNote([{ tracker: 'LST', status: 'canceled' }], true)).toBe('The program stopped while the upload was under way');
  });

  it('shows a stored upload as a row of a job would', () => {
    expect(storedRowState({ tracker: 'BLU', status: 'uploaded' })).toBe('done');
    expect(storedRowState({ tracker: 'BLU', status: 'pending' })).toBe('idle');
    expect(storedRowState({ tracker: 'BLU', status: 'uploaded-with-warnings' })).toBe('warned');
    expect(storedRowState({ tracker: 'BLU', status: 'failed' })).toBe('failed');
    expect(storedRowState({ tracker: 'BLU', status: 'skipped' })).toBe('blocked');
    // A chosen tracker the history holds no upload to.
    expect(storedRowState({ tracker: 'LDU', status: '' })).toBe('idle');
    // Left pending by a stop after its request went out: not "not started".
    expect(storedRowState({ tracker: 'BLU', status: 'pending', requestSent: true })).toBe('failed');
  });

  it.each([
    ['pending', true, true],
    ['pending-internal', true, true],
    ['canceled', true, true],
    ['failed', true, true],
    ['canceled', false, false],
    ['stopped', true, true],
    ['stopped', false, false],
    ['failed', false, false],
    ['pending', false, false],
    ['uploaded', true, false],
  ])('reads a stored %s upload with the request sent %s as possibly taken: %s', (status, requestSent, want) => {
    expect(storedMayHaveTaken({ tracker: 'BLU', status, requestSent })).toBe(want);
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
    expect(clientRefusalText([{ Client: 'qbittorrent', State: 'held', Message: 'already holds this torrent under AITHER' }])).toBe('qbittorrent already holds this torrent under AITHER');
    expect(clientRefusalText(null)).toBe('');
  });

  it('shows a client answer that is a whole sentence as it is', () => {
    for (const [State, Message] of [
      ['held', 'not seeded on LDU: qBittorrent holds this torrent for AITHER only'],
      ['error', 'qBittorrent cannot find the files at /m/: it is not seeding'],
      ['error', 'qBittorrent now holds the site\'s torrent "Rel" (0a1b), which is not the one uploaded (its pieces differ): it does not seed the upload'],
    ]) {
      expect(clientRefusalText([{ Client: 'qbittorrent', State, ClientState: 'stalledDL', Message }])).toBe(Message);
    }
  });

  it('says that a client was handed something other than the upload, or what could not be checked', () => {
    expect(
      clientRefusalText([{ Client: 'qb', State: 'error', ClientState: 'stalledUP', Message: "was handed the site's torrent, which is not the one uploaded: its pieces differ" }]),
    ).toBe("qb was handed the site's torrent, which is not the one uploaded: its pieces differ");
    expect(
      clientRefusalText([{ Client: 'qb', State: 'error', Message: "was handed the site's download address, whose torrent could not be checked against the upload (blu.example answered 404)" }]),
    ).toBe("qb was handed the site's download address, whose torrent could not be checked against the upload (blu.example answered 404)");
  });

  it('says that an upload sent without an answer may have left it on the site, by the row\'s own field', () => {
    const message = 'trackers: FRIKI upload request: POST "http://127.0.0.1:1/api/torrents/upload": request timed out after 40s';
    // A time-out after sending, and a cancel after sending.
    expect(mayHaveTaken({ status: 'failed', sentUnanswered: true })).toBe(true);
    expect(mayHaveTaken({ status: 'canceled', sentUnanswered: true })).toBe(true);
    // The message is not read: without the field the same words take nothing.
    expect(mayHaveTaken({ status: 'failed', message, sentUnanswered: false } as { status: string; sentUnanswered: boolean })).toBe(false);
    // A cancel before anything was sent took nothing.
    expect(mayHaveTaken({ status: 'canceled' })).toBe(false);
    expect(mayHaveTaken({ status: 'success', sentUnanswered: true })).toBe(false);
    expect(mayHaveTakenText(['FRIKI'])).toMatch(/^The upload to FRIKI was sent, but the site did not answer: it may have taken it\. Check the site \(or run the duplicate search\) before a retry/);
    // A canceled job names the trackers whose upload had gone out.
    expect(canceledNote([{ tracker: 'FRIKI', status: 'canceled', sentUnanswered: true }, { tracker: 'LST', status: 'canceled' }])).toBe(
      'Canceled after the upload to FRIKI was sent: the site may have it',
    );
    expect(canceledNote([{ tracker: 'LST', status: 'canceled' }])).toBe('Canceled');
    expect(mayHaveTakenText(['FRIKI'], { status: 'canceled', sentUnanswered: true })).toMatch(
      /^The upload to FRIKI was canceled after it was sent: the site may have taken it\. Check the site \(or run the duplicate search\) before uploading again/,
    );
  });
});

describe('a job the program no longer answers for', () => {
  const kept = [
    { tracker: 'FRIKI', status: 'stopped', requestSent: true },
    { tracker: 'LDU', status: 'uploaded' },
    { tracker: 'BLU', status: 'pending' },
  ];
  it.each([
    ['every tracker ended with the program or before it', ['FRIKI', 'ldu'], true],
    ['one still runs where the program keeps it', ['FRIKI', 'BLU'], false],
    ['one the program keeps nothing of yet', ['FRIKI', 'HDB'], false],
    ['no trackers', [], false],
  ])('ended with the program when %s: %s', (_name, trackers, want) => {
    expect(endedWithProgram(trackers as string[], kept)).toBe(want);
  });
});
