// What one tracker's row of an upload says: its state, what the torrent clients answered, and
// whether a failed upload may have reached the site after all.

import { collapseErrorChain } from '../../words/errors';
import { clientFailure } from '../../words/plain';
import { clientRefused, clientSentence } from './progress';
import { storedUploadsFor, type StoredUpload } from './release-state';
import { stateOfTrackerUpload, trackerUploadWarned, type StepState } from './steps';
import type { ClientInjection } from '../../bridge/types';

/** A row as the program sends it: `sentUnanswered` once its upload went out and no answer came. */
export interface SentRow {
  status?: string;
  sentUnanswered?: boolean;
}

/**
 * Whether a tracker row ended without the site's answer after its upload had gone out (its
 * deadline passed, or it was canceled): the site may hold the upload. The program says so in the
 * row's own field; its message is never read for it.
 */
export function mayHaveTaken(row: SentRow): boolean {
  return row.sentUnanswered === true && (stateOfTrackerUpload(row.status) === 'failed' || stopped(row));
}

function canceled(row: SentRow): boolean {
  return (row.status ?? '').trim().toLowerCase() === 'canceled';
}

function skipped(status: string | undefined): boolean {
  return (status ?? '').trim().toLowerCase() === 'skipped';
}

// A stored upload the program's stop ended (a shut-down while it ran): nobody cancelled it.
function stopped(row: SentRow): boolean {
  return (row.status ?? '').trim().toLowerCase() === 'stopped';
}

/** Said on such a row, and again before a retry of it. */
export function mayHaveTakenText(trackers: string[], row: SentRow = {}): string {
  const on = trackers.join(', ');
  if (stopped(row)) {
    return `The program stopped while the upload to ${on} was under way, after it was sent: the site may have taken it. Check the site (or run the duplicate search) before uploading again, which would make a second copy.`;
  }
  if (canceled(row)) {
    return `The upload to ${on} was canceled after it was sent: the site may have taken it. Check the site (or run the duplicate search) before uploading again, which would make a second copy.`;
  }
  return `The upload to ${on} was sent, but the site did not answer: it may have taken it. Check the site (or run the duplicate search) before a retry, which would upload a second copy.`;
}

/**
 * A canceled job in one line: "Canceled", and whose upload had gone out by then. One the
 * program's stop canceled says so: nobody cancelled it.
 */
export function canceledNote(rows: Array<SentRow & { tracker: string }>, byStop = false): string {
  const sent = rows.filter(mayHaveTaken).map((r) => r.tracker);
  if (byStop) {
    const stop = 'The program stopped while the upload was under way';
    return sent.length > 0 ? `${stop}, after the upload to ${sent.join(', ')} was sent: the site may have it` : stop;
  }
  return sent.length > 0 ? `Canceled after the upload to ${sent.join(', ')} was sent: the site may have it` : 'Canceled';
}

/**
 * A job that the ban of the release group on one tracker stopped, in one line: "AITHER bans the
 * release group loopb: nothing was uploaded to AITHER, LDU"; "" for any other job.
 */
export function bannedStopNote(rows: Array<{ tracker: string; status: string; bannedGroup?: string }>): string {
  const ban = rows.find((t) => (t.bannedGroup ?? '').trim() && t.status.trim().toLowerCase() === 'failed');
  if (!ban) return '';
  return `${ban.tracker} bans the release group ${(ban.bannedGroup ?? '').trim()}: nothing was uploaded to ${rows.map((t) => t.tracker).join(', ')}`;
}

/** A stored upload as a row of a job: its request-sent flag is the row's `sentUnanswered`. */
export function storedSentRow(u: StoredUpload): SentRow {
  // A record left pending ended where it ran without an outcome, as a failed row does.
  const status = u.status.startsWith('pending') ? 'failed' : u.status === 'uploaded' ? 'success' : u.status;
  return { status, sentUnanswered: u.requestSent === true };
}

/**
 * Whether a job the program no longer answers for ended with the program that ran it (a kill, a
 * stop): what the program keeps of each of its trackers names an attempt that no longer runs.
 */
export function endedWithProgram(trackers: readonly string[], stored: StoredUpload[]): boolean {
  const kept = storedUploadsFor(stored, trackers);
  return kept.length > 0 && kept.every((u) => u.status !== '' && !u.status.startsWith('pending'));
}

/** Whether a stored upload went out and its answer never came: the site may hold it. */
export function storedMayHaveTaken(u: StoredUpload): boolean {
  return mayHaveTaken(storedSentRow(u));
}

/** Said in the confirmation of the next upload to such trackers. */
export function unansweredBeforeText(trackers: string[]): string {
  return `The last upload to ${trackers.join(', ')} was sent and no answer came: the site may have it. Check the site (or run the duplicate search) first: uploading again would make a second copy.`;
}

/**
 * What handing a torrent to the client again answered, said beside its row: the call's failure,
 * or whether every client took it (it seeds, or checks the files).
 */
export function handedAgainText(error: string | null | undefined, took: boolean): string {
  if (error) return `Handing to the client failed: ${collapseErrorChain(error).headline}`;
  return took ? 'The torrent client took it.' : 'The torrent client did not take it.';
}

// A client's answer that it took what the site serves, which is not known to be the upload.
const HANDED = /^\s*was handed /;

/**
 * What the clients that did not take a tracker's torrent, or took it with an error, said: "qb did
 * not take the torrent: bad credentials", "qb already holds this torrent under AITHER"; "" when
 * every client took it.
 */
export function clientRefusalText(answers: ClientInjection[] | null | undefined): string {
  const said = (answers ?? [])
    .filter(clientRefused)
    .map((c) => {
      const why = clientFailure(c.Message).headline;
      if (clientSentence(c.Message)) return (c.Message ?? '').trim();
      const who = c.Client.trim() || 'The torrent client';
      // "qb already holds this torrent under AITHER": this tracker's torrent is not in it.
      if ((c.State ?? '').trim().toLowerCase() === 'held') return `${who} ${(c.Message ?? '').trim() || 'already holds this torrent under another tracker'}`;
      // "qb was handed the site's torrent, which is not the one uploaded: its pieces differ": the
      // client took it, and it may not seed the upload.
      if (HANDED.test(c.Message ?? '')) return `${who} ${(c.Message ?? '').trim()}`;
      // A client that gives its own state took the torrent and has trouble with it (missing files).
      return `${who} ${(c.ClientState ?? '').trim() ? 'reports an error' : 'did not take the torrent'}${why ? `: ${why}` : ''}`;
    });
  // Clients that answered the same say it once.
  return [...new Set(said)].join('; ');
}

/**
 * The state a tracker's row shows: a row the site took while its torrent did not reach the
 * client is uploaded with warnings (not done, as the Upload step is not; never failed). One
 * cancelled, or stopped with the program, before its upload went out is canceled, not failed.
 */
export function trackerRowState(status: string, sentUnanswered = false): StepState {
  if (trackerUploadWarned(status)) return 'warned';
  // Left out by its rules: nothing was sent, for the reason its message gives.
  if (skipped(status)) return 'blocked';
  const row = { status, sentUnanswered };
  if ((canceled(row) || stopped(row)) && !mayHaveTaken(row)) return 'canceled';
  return stopped(row) ? 'failed' : stateOfTrackerUpload(status);
}

/** A stored upload's state, as the rows of a job show it; one never made is not started. */
export function storedRowState(u: StoredUpload): StepState {
  if (!u.status) return 'idle';
  if (u.status === 'left-out') return 'blocked';
  if (u.status.startsWith('pending')) return storedMayHaveTaken(u) ? 'failed' : 'idle';
  return trackerRowState(u.status === 'uploaded' ? 'success' : u.status, u.requestSent === true);
}

const STORED_UPLOAD_WORDS: Record<string, string> = {
  '': 'not uploaded yet',
  pending: 'pending: it did not end where it ran; check the site before uploading again',
  'pending-internal': 'pending: it did not end where it ran; check the site before uploading again',
  // Read so after a restart: the program that ran it stopped before the request went out.
  'not-sent': 'not sent: the program stopped before the upload went out',
  failed: 'failed',
  canceled: 'canceled',
  // Ended by the program's stop (a shut-down) before its request went out.
  stopped: 'stopped with the program: it was under way when the program stopped, and nothing was sent',
  uploaded: 'uploaded',
  success: 'uploaded',
  completed: 'uploaded',
  // What the warning is, where it is shown, is the stored reason: the client's or the later step's words.
  'uploaded-with-warnings': 'uploaded with warnings',
  // Chosen and left out of the upload (a ban, the user's choice): nothing was sent to it.
  'left-out': 'left out: nothing was sent',
};

function storedStatusWords(u: Pick<StoredUpload, 'status' | 'reason'>): string {
  const why = (u.reason ?? '').trim();
  if (u.status === 'left-out' && why) return `left out: ${why}`;
  // The stored reason is what the torrent client (or the step after the site) said.
  if (u.status === 'uploaded-with-warnings' && why) return `uploaded with warnings: ${why}`;
  return STORED_UPLOAD_WORDS[u.status] ?? (u.status || 'unknown');
}

/**
 * A stored upload in words; one that went out unanswered says that the site may have it. A newer
 * record that sent nothing is said after it.
 */
export function storedUploadText(u: StoredUpload): string {
  const said = storedMayHaveTaken(u) ? mayHaveTakenText([u.tracker], storedSentRow(u)) : storedStatusWords(u);
  const text = u.notRead ? `${said} (${u.notRead})` : said;
  if (!u.beside) return text;
  const later = `${storedStatusWords(u.beside)}${u.beside.status === 'failed' && u.beside.reason ? ` (${u.beside.reason})` : ''}`;
  return /[.!?]$/.test(text) ? `${text} Since then: ${later}.` : `${text}; since then: ${later}`;
}
