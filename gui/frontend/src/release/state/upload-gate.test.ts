import { describe, expect, it } from 'vitest';
import { freshBoard, updateStep } from './steps';
import type { UploadSnapshot, UploadTrackerState } from '../../bridge/jobs';
import { awaitedUpload, leftOutReasons, refusedRetryText, retryOffer, sendsText, sentNames, uploadGate, uploadQuestion, waitingForUploadText, waitingStepNote, type DupeCheckOutcome, type UploadFacts } from './upload-gate';

describe('starting an upload', () => {
  const ready = updateStep(updateStep(updateStep(freshBoard(), 'metadata', 'done'), 'screenshots', 'done'), 'dupes', 'done');
  // A check that searched what the tests choose and found nothing.
  const clear = { searched: ['BLU', 'AITHER', 'LST'], failed: [], hits: [], skipped: [] };
  const check = (o: Partial<DupeCheckOutcome>): DupeCheckOutcome => ({ searched: [], failed: [], hits: [], skipped: [], ...o });

  it('is refused with failed or no metadata, or no trackers', () => {
    expect(uploadGate(updateStep(ready, 'metadata', 'failed', 'x'), ['BLU'], clear).blocked).toMatch(/metadata preview failed/);
    expect(uploadGate(ready, [], clear).blocked).toBe('Choose trackers above.');
    // A stored preview of an earlier session is no prepared metadata.
    expect(uploadGate(updateStep(ready, 'metadata', 'idle', 'Previewed earlier'), ['BLU'], clear).blocked).toBe('Preview the metadata first (step Metadata).');
    expect(uploadGate(ready, ['BLU'], clear)).toEqual({ blocked: null, warnings: [], already: [] });
  });

  it('says first that a duplicate search failed, no check ran, or no screenshots are chosen', () => {
    expect(uploadGate(updateStep(ready, 'dupes', 'failed'), ['blu', 'AITHER'], check({ searched: ['AITHER'], failed: ['BLU', 'LST'] })).warnings).toEqual([
      'The duplicate search failed on BLU: it is not known whether the release is already there.',
    ]);
    expect(uploadGate(updateStep(freshBoard(), 'metadata', 'done'), ['BLU', 'lst'], null).warnings).toEqual([
      'BLU, LST have not been searched for duplicates of this release: it is not known whether the release is already there.',
      'No screenshots are chosen for the descriptions.',
    ]);
  });

  it('names every chosen tracker the last check did not search, or whose search failed, whatever the step says', () => {
    // A check of AITHER, then LDU chosen: the check says nothing of LDU, though its step read done.
    const aither = check({ searched: ['AITHER'] });
    expect(uploadGate(ready, ['LDU'], aither).warnings).toEqual([
      'LDU has not been searched for duplicates of this release: it is not known whether the release is already there.',
    ]);
    expect(uploadGate(ready, ['AITHER', 'ldu'], aither).warnings).toEqual([
      'LDU has not been searched for duplicates of this release: it is not known whether the release is already there.',
    ]);
    expect(uploadGate(ready, ['AITHER'], aither).warnings).toEqual([]);
    // A search the site answered without success, and one that failed, are both named, with why.
    const mixed = check({
      searched: ['BLU'],
      hits: ['BLU'],
      failed: ['AITHER'],
      skipped: [{ tracker: 'AR', reason: 'AR search returned non-success status' }],
    });
    expect(uploadGate(ready, ['BLU', 'AITHER', 'AR', 'LDU'], mixed).warnings).toEqual([
      'The duplicate check found this release on BLU: it may already be there.',
      'The duplicate search failed on AITHER: it is not known whether the release is already there.',
      'AR (AR search returned non-success status), LDU have not been searched for duplicates of this release: it is not known whether the release is already there.',
    ]);
  });

  it('names each chosen tracker that already holds the release, found by the check or in the history', () => {
    const g = uploadGate(ready, ['BLU', 'aither', 'LST'], check({ searched: ['BLU', 'AITHER', 'LST'], hits: ['AITHER', 'HDB', 'BLU'] }), ['blu', 'PTP']);
    expect(g.warnings).toEqual([
      'This release was uploaded to BLU before: uploading again makes a second copy there.',
      'The duplicate check found this release on AITHER: it may already be there.',
    ]);
    expect(g.already).toEqual(['BLU', 'AITHER']);
    // Trackers not chosen for this upload are not named.
    expect(uploadGate(ready, ['LST'], check({ searched: ['LST', 'AITHER'], hits: ['AITHER'] }), ['BLU'])).toEqual({ blocked: null, warnings: [], already: [] });
  });

  it("says the program's word on the same files uploaded as another path, once per tracker, and asks as for a second copy", () => {
    const words = 'These files were uploaded to AITHER before on 2026-12-30 16:40 UTC, as /r/Film.mkv: uploading them again makes a second copy there.';
    const sameContent = [
      { tracker: 'AITHER', words },
      { tracker: 'HUNO', words: 'not chosen: not said' },
    ];
    // The duplicate check's hit on the same tracker is not said again.
    const g = uploadGate(ready, ['aither', 'LST'], check({ searched: ['AITHER', 'LST'], hits: ['AITHER'] }), [], { sameContent });
    expect(g.warnings).toEqual([words]);
    expect(g.already).toEqual(['AITHER']);
    expect(uploadQuestion(['aither', 'LST'], g, () => g).yes).toBe('Upload to aither, LST anyway');
    // This path's own upload to the tracker is what the question names.
    expect(uploadGate(ready, ['AITHER'], clear, ['AITHER'], { sameContent }).warnings).toEqual(['This release was uploaded to AITHER before: uploading again makes a second copy there.']);
  });

  it('warns that the last upload went out unanswered, and names the tracker on its button', () => {
    const g = uploadGate(ready, ['AITHER', 'LST'], check({ searched: ['AITHER', 'LST'], hits: ['AITHER'] }), ['AITHER'], { unanswered: ['aither', 'BLU'] });
    expect(g.warnings).toEqual([
      'The last upload to AITHER was sent and no answer came: the site may have it. Check the site (or run the duplicate search) first: uploading again would make a second copy.',
    ]);
    expect(g.already).toEqual(['AITHER']);
  });

  it('warns that an upload of a chosen tracker has not ended, as a job of other trackers may still run it', () => {
    const g = uploadGate(ready, ['FRIKI', 'LDU'], check({ searched: ['FRIKI'] }), ['FRIKI'], { unended: ['friki', 'BLU'] });
    expect(g.warnings).toEqual([
      'The last upload of this release to FRIKI has not ended: it may still be running, or the program stopped before the site answered. Check the site first: uploading again may make a second copy.',
      'LDU has not been searched for duplicates of this release: it is not known whether the release is already there.',
    ]);
    expect(g.already).toEqual(['FRIKI']);
  });

  it('warns first of an upload of a chosen tracker that runs now, before it has stored anything', () => {
    const g = uploadGate(ready, ['AITHER', 'LST'], check({ searched: ['AITHER', 'LST'] }), ['AITHER'], { running: ['aither', 'LDU'], unended: ['AITHER'], unanswered: ['AITHER'] });
    expect(g.warnings).toEqual(['An upload of this release to AITHER is running now: wait until it has ended (uploading again would send the site a second copy).']);
    expect(g.already).toEqual(['AITHER']);
    expect(uploadGate(ready, ['LST'], check({ searched: ['LST'] }), [], { running: ['AITHER'] }).warnings).toEqual([]);
  });

  it('says why the Upload button waits for a job of other trackers, and so does the step', () => {
    expect(waitingForUploadText(['AITHER', 'LDU'], ['aither'])).toBe('The upload to AITHER, LDU is running: an upload to AITHER waits until it has ended.');
    expect(waitingForUploadText(['AITHER', 'LDU'], ['LDU', 'BLU', 'AITHER'])).toBe('The upload to AITHER, LDU is running: an upload to AITHER, LDU waits until it has ended.');
    expect(waitingStepNote(['AITHER', 'LDU'], 'tracker upload: Uploading')).toBe('Waiting for the upload to AITHER, LDU, already running (tracker upload: Uploading)');
    expect(waitingStepNote(['AITHER'], '')).toBe('Waiting for the upload to AITHER, already running');
  });

  // Two tabs on one running upload: the tab that started it follows it as its own, the other
  // waits for it, and so does any tab while an upload of other trackers sharing one runs.
  it.each([
    ['started in this tab', { running: true, otherTrackers: null, startedHere: true, trackers: ['AITHER'] }, null],
    ['started in another tab', { running: true, otherTrackers: null, startedHere: false, trackers: ['AITHER', 'LDU'] }, ['AITHER', 'LDU']],
    ['started elsewhere, not yet prepared', { running: true, otherTrackers: null, startedHere: false, trackers: [] }, ['AITHER']],
    ['of other trackers, started here', { running: true, otherTrackers: ['AITHER', 'LDU'], startedHere: true, trackers: ['AITHER'] }, ['AITHER', 'LDU']],
    ['ended', { running: false, otherTrackers: ['AITHER', 'LDU'], startedHere: false, trackers: ['AITHER'] }, null],
    ['none', null, null],
  ])('waits for a running upload: %s', (_name, job, want) => {
    expect(awaitedUpload(job, ['AITHER'])).toEqual(want);
  });

  it('blocks an upload the dry run found every chosen tracker would refuse, and warns of one among others', () => {
    const refused = [{ tracker: 'AITHER', why: 'its description would carry 0 uploaded screenshots, and the settings ask for at least 3', mend: 'choose screenshots in the Screenshots step' }];
    expect(uploadGate(ready, ['aither'], clear, [], { refused }).blocked).toBe(
      'The upload to AITHER would fail: its description would carry 0 uploaded screenshots, and the settings ask for at least 3. To mend it, choose screenshots in the Screenshots step, then run the dry run again.',
    );
    const some = uploadGate(ready, ['AITHER', 'LST'], clear, [], { refused });
    expect(some.blocked).toBeNull();
    expect(some.warnings).toEqual([expect.stringMatching(/^The upload to AITHER would fail: /)]);
    // A tracker not chosen is not named.
    expect(uploadGate(ready, ['LST'], clear, [], { refused })).toEqual({ blocked: null, warnings: [], already: [] });
  });

  it('says that a ban on one of the trackers stops the upload to all of them, and offers it without that one', () => {
    const refused = [{ tracker: 'AITHER', why: 'AITHER bans the group that made this release', mend: '', stopsAll: true }];
    const searched = check({ searched: ['AITHER', 'LDU'] });
    const g = uploadGate(ready, ['aither', 'LDU'], searched, [], { refused });
    expect(g.blocked).toBeNull();
    expect(g.warnings).toEqual([
      'AITHER bans the group that made this release, and a banned group stops the upload to every tracker chosen: LDU would get nothing either. Without AITHER the upload goes to LDU.',
    ]);
    expect(g.leaveOut).toEqual(['AITHER']);
    // Without AITHER nothing stands in the way; AITHER alone is refused.
    expect(uploadGate(ready, ['LDU'], searched, [], { refused })).toEqual({ blocked: null, warnings: [], already: [] });
    expect(uploadGate(ready, ['AITHER'], searched, [], { refused }).blocked).toBe('The upload to AITHER would fail: AITHER bans the group that made this release.');
  });

  // The confirmation asks one question, and its primary button sends what it names: with AITHER
  // banning the group, an upload naming AITHER would stop whole, so the question is LDU's.
  it('asks the one question its primary button answers, naming where it sends the upload', () => {
    const ban = { tracker: 'AITHER', why: 'AITHER bans the group that made this release', mend: '', stopsAll: true };
    const searched = check({ searched: ['AITHER', 'LDU', 'BLU'], hits: ['AITHER'] });
    const ask = (chosen: string[], facts: UploadFacts, before: string[] = []) =>
      uploadQuestion(chosen, uploadGate(ready, chosen, searched, before, facts), (rest) => uploadGate(ready, rest, searched, before, facts));
    // LDU was uploaded before: the question says so of LDU, and nothing of AITHER's duplicate.
    const q = ask(['AITHER', 'LDU'], { refused: [ban] }, ['LDU']);
    expect(q).toEqual({
      send: ['LDU'],
      leftOut: ['AITHER'],
      note: 'AITHER bans the group that made this release, and a banned group stops the upload to every tracker chosen: LDU would get nothing either. Without AITHER the upload goes to LDU.',
      warnings: ['This release was uploaded to LDU before: uploading again makes a second copy there.'],
      yes: 'Upload to LDU without AITHER',
    });
    expect(ask(['aither', 'LDU', 'BLU'], { refused: [ban] })).toMatchObject({ send: ['LDU', 'BLU'], warnings: [], yes: 'Upload to LDU, BLU without AITHER' });
    // With no ban the button names every tracker it sends to, not only those that hold the release.
    expect(ask(['AITHER', 'LDU'], {})).toMatchObject({ send: ['AITHER', 'LDU'], leftOut: [], note: null, yes: 'Upload to AITHER, LDU anyway' });
    expect(ask(['LDU'], {}, [])).toMatchObject({ send: ['LDU'], warnings: [], yes: 'Yes, upload' });
    expect(ask(['LST'], {}).yes).toBe('Upload anyway');
  });

  // What the upload keeps of each tracker the question leaves out: the ban's own words.
  it('gives each tracker left out the reason its row and record keep', () => {
    const ban = { tracker: 'AITHER', why: 'AITHER bans the group that made this release', mend: '', stopsAll: true };
    const other = { tracker: 'BLU', why: 'the dry run found it not ready', mend: 'see the Dry run step' };
    expect(leftOutReasons([' aither', 'BLU'], [other, ban])).toEqual({ AITHER: ban.why, BLU: 'left out of this upload by the user' });
    expect(leftOutReasons([], [ban])).toEqual({});
  });

  it('blocks an upload with no screenshot chosen when the settings require uploaded ones, dry run or not', () => {
    const none = updateStep(ready, 'screenshots', 'idle', '4 captured, none chosen yet');
    const g = uploadGate(none, ['AITHER', 'lst'], clear, [], { minUploadedScreenshots: 3 });
    expect(g.blocked).toBe(
      'The upload to AITHER would fail: its description would carry 0 uploaded screenshots, and the settings ask for at least 3. To mend it, choose screenshots in the Screenshots step and upload them in the Images step, then run the dry run again. ' +
        'The upload to LST would fail: its description would carry 0 uploaded screenshots, and the settings ask for at least 3. To mend it, choose screenshots in the Screenshots step and upload them in the Images step, then run the dry run again.',
    );
    // Settings that ask for none, chosen screenshots, or a capture still running only warn or say nothing.
    expect(uploadGate(none, ['AITHER'], clear, [], { minUploadedScreenshots: 0 }).blocked).toBeNull();
    expect(uploadGate(ready, ['AITHER'], clear, [], { minUploadedScreenshots: 3 }).blocked).toBeNull();
    expect(uploadGate(updateStep(ready, 'screenshots', 'running'), ['AITHER'], clear, [], { minUploadedScreenshots: 3 }).blocked).toBeNull();
  });

  describe('a retry', () => {
    const row = (tracker: string, status: string, message = '', sentUnanswered = false): UploadTrackerState & { sentUnanswered: boolean } => ({
      tracker, status, task: 'tracker_upload', taskStatus: '', message, completedPieces: 0, totalPieces: 0, percent: 0, hashRateMiB: 0, uploadedCount: 0, sentUnanswered,
    });
    const job = (rows: UploadTrackerState[], failed: string[]): UploadSnapshot => ({
      jobID: 'j', status: 'completed_with_errors', currentTask: '', currentMessage: '', currentPercent: 0, trackers: rows, failedTrackers: failed, uploadedCount: 0, error: '',
    });
    const gate = uploadGate(ready, ['AITHER'], clear);

    it('is offered only when it can run now: the metadata it uploads must be prepared', () => {
      const snap = job([row('AITHER', 'failed', 'the site answered 500')], ['AITHER']);
      expect(retryOffer(snap, gate)).toEqual({ retry: ['AITHER'], withheld: [], blocked: null, unconfirmed: [], refused: [] });
      const stale = uploadGate(updateStep(ready, 'metadata', 'idle', 'The settings changed: preview the metadata again'), ['AITHER'], clear);
      expect(retryOffer(snap, stale).blocked).toBe('Preview the metadata first (step Metadata).');
    });

    it('is withheld when it would upload a second time to a tracker that took it', () => {
      const snap = job([row('BLU', 'uploaded-with-warnings'), row('AITHER', 'failed')], ['BLU', 'AITHER']);
      expect(retryOffer(snap, gate)).toEqual({ retry: ['AITHER'], withheld: ['BLU'], blocked: null, unconfirmed: [], refused: [] });
    });

    it('leaves out a tracker that banned the release group, and offers the ones its ban stopped', () => {
      // AITHER bans the group: the first ban stops the whole upload, LDU got nothing.
      const banned = { ...row('AITHER', 'failed', 'trackers: AITHER group loopb: banned group'), bannedGroup: 'loopb' };
      const stopped = row('LDU', 'failed', 'LDU was not uploaded: AITHER bans the release group loopb, which stops the upload to every tracker chosen');
      const both = uploadGate(ready, ['AITHER', 'LDU'], clear);
      const offer = retryOffer(job([banned, stopped], ['AITHER', 'LDU']), both);
      expect(offer).toEqual({ retry: ['LDU'], withheld: [], blocked: null, unconfirmed: [], refused: [{ tracker: 'AITHER', group: 'loopb' }] });
      expect(refusedRetryText(offer.refused)).toBe('AITHER is left out: it bans the release group loopb, and would stop the retry for every tracker again.');
      // Refused alone: nothing is offered, and the note says why.
      const alone = retryOffer(job([banned], ['AITHER']), gate);
      expect([alone.retry, alone.refused]).toEqual([[], [{ tracker: 'AITHER', group: 'loopb' }]]);
    });

    it('asks first where the site may have taken the upload before its answer came too late', () => {
      const late = 'trackers: FRIKI upload request: request timed out after 40s';
      const snap = job([row('AITHER', 'failed', late, true), row('LST', 'failed', late), row('BLU', 'failed', 'the site answered 500')], ['AITHER', 'LST', 'BLU']);
      // The row's field says it, not the words of its message.
      expect(retryOffer(snap, gate).unconfirmed).toEqual(['AITHER']);
    });
  });
});

describe('what the confirmation says is sent', () => {
  const ready = updateStep(updateStep(updateStep(freshBoard(), 'metadata', 'done'), 'screenshots', 'done'), 'dupes', 'done');
  const clear = { searched: ['AITHER', 'LDU'], failed: [], hits: [], skipped: [] };

  it('warns of descriptions built for other trackers only while no dry run stands for these', () => {
    const stale = updateStep(ready, 'description', 'stale', 'The trackers changed: this step ran for AITHER, not for LDU');
    expect(uploadGate(stale, ['LDU'], clear).warnings).toEqual(['The trackers changed: this step ran for AITHER, not for LDU: the upload builds the descriptions for LDU again, from what is chosen now.']);
    expect(uploadGate(updateStep(stale, 'dryrun', 'done', 'Ready: LDU'), ['LDU'], clear).warnings).toEqual([]);
  });

  it('says in numbers what the upload sends where the dry run showed otherwise', () => {
    const board = updateStep(ready, 'dryrun', 'stale', 'The final choice holds 7 screenshots, where the dry run showed 3 for AITHER: run the dry run again');
    expect(uploadGate(board, ['AITHER'], clear).warnings).toEqual(['The final choice holds 7 screenshots, where the dry run showed 3 for AITHER: run the dry run again.']);
    // A dry run that stands, or none, says nothing here.
    expect(uploadGate(updateStep(ready, 'dryrun', 'done', 'Ready: AITHER'), ['AITHER'], clear).warnings).toEqual([]);
  });

  it.each([
    ['each tracker by its own name', { ReleaseName: 'The Quiet Orchard 1998 PAL DVD5-MENU', TrackerReleaseNames: { aither: 'The Quiet Orchard 1998 576p PAL DVD DVD5 MPEG-2 DD 5.1-MENU', LDU: 'The Quiet Orchard 1998 PAL DVD DVD5 DD 5.1-MENU' } }, ['The Quiet Orchard 1998 576p PAL DVD DVD5 MPEG-2 DD 5.1-MENU', 'The Quiet Orchard 1998 PAL DVD DVD5 DD 5.1-MENU']],
    ['the preview’s name where a tracker has none', { ReleaseName: 'Film 2019 1080p-GRP', TrackerReleaseNames: { AITHER: ' ' } }, ['Film 2019 1080p-GRP', 'Film 2019 1080p-GRP']],
    ['the folder only without a preview', null, ['The.Quiet.Orchard.1998.PAL.DVD5-MENU', 'The.Quiet.Orchard.1998.PAL.DVD5-MENU']],
  ])('names what each site receives: %s', (_, preview, names) => {
    expect(sentNames(['AITHER', 'LDU'], preview, '/media/The.Quiet.Orchard.1998.PAL.DVD5-MENU/').map((n) => n.name)).toEqual(names);
  });

  it('names what the standing dry run sent over what the preview works out', () => {
    const preview = { ReleaseName: 'Film 2019 1080p-GRP', TrackerReleaseNames: { AITHER: 'Film 2019 1080p WEB-DL-GRP' } };
    const kept = [{ Tracker: 'aither', Name: 'Film 2019 Directors Cut 1080p WEB-DL-GRP', Images: 3 }, { Tracker: 'LDU', Images: 0 }];
    expect(sentNames(['AITHER', 'LDU'], preview, '/media/Film/', kept)).toEqual([
      { tracker: 'AITHER', name: 'Film 2019 Directors Cut 1080p WEB-DL-GRP' },
      // An entry that kept no name: the preview's.
      { tracker: 'LDU', name: 'Film 2019 1080p-GRP' },
    ]);
  });

  it.each([
    ['links to make', { Screenshots: 7, Linked: 3 }, null, 'The upload builds the descriptions for AITHER, LDU with the 7 screenshots chosen: 3 linked before, 4 uploaded to the image host now.'],
    ['every link made', { Screenshots: 4, Linked: 4 }, 'description', 'The upload sends the descriptions the Description step shows for AITHER, LDU with the 4 screenshots chosen: 4 linked before.'],
    ['none linked', { Screenshots: 1, Linked: 0 }, 'dryrun', 'The upload sends the descriptions the dry run showed for AITHER, LDU with the 1 screenshot chosen: 1 uploaded to the image host now.'],
    // The program's count of what goes to the image hosts, by the upload's rule: files of the
    // same bytes are one picture, and a picture linked on a host the trackers do not use goes.
    ['the same bytes sent once', { Screenshots: 3, Linked: 0, Made: 1 }, null, 'The upload builds the descriptions for AITHER, LDU with the 3 screenshots chosen: 1 uploaded to the image host now.'],
    ['nothing to send', { Screenshots: 2, Linked: 0, Made: 0 }, null, 'The upload builds the descriptions for AITHER, LDU with the 2 screenshots chosen.'],
    ['no screenshot chosen', { Screenshots: 0, Linked: 0 }, null, 'The upload builds the descriptions for AITHER, LDU, with no screenshots.'],
    // A DVD's menus captured since the dry run: what the upload builds instead, counted.
    ['menus and no screenshot', { Screenshots: 0, Linked: 0, Menus: 3 }, null, 'The upload builds the descriptions for AITHER, LDU with the 3 menu images and no screenshots.'],
    ['menus beside the screenshots', { Screenshots: 2, Linked: 2, Menus: 1 }, 'description', 'The upload sends the descriptions the Description step shows for AITHER, LDU with the 2 screenshots chosen: 2 linked before; and the 1 menu image beside them.'],
    ['an answer of an older program', null, null, 'The upload builds the descriptions for AITHER, LDU.'],
  ])('says what the descriptions carry: %s', (_, sends, shown, text) => {
    expect(sendsText(['AITHER', 'LDU'], sends, shown as 'dryrun' | 'description' | null)).toBe(text);
  });
});
