// What one tracker's row of an upload says: its state, what the torrent clients answered, and
// whether a failed upload may have reached the site after all.

import { clientFailure } from './plain';
import type { StoredUpload } from './release-state';
import { stateOfTrackerUpload, trackerUploadWarned, type StepState } from './steps';
import type { ClientInjection } from './types';

// A request's own deadline, as the program words it, unlike a connection that was never made
// ("connect timed out after"): the site may hold the upload although it never answered.
const MAY_HAVE_TAKEN = /\brequest timed out after\b/i;

/** Whether a tracker row's failure is a time-out after the upload was sent. */
export function mayHaveTaken(row: { status?: string; message?: string }): boolean {
  return (row.status ?? '').trim().toLowerCase() === 'failed' && MAY_HAVE_TAKEN.test(row.message ?? '');
}

/** Said on such a row, and again before a retry of it. */
export function mayHaveTakenText(trackers: string[]): string {
  const on = trackers.join(', ');
  return `The upload to ${on} was sent, but the site did not answer in time: it may have taken it. Check the site (or run the duplicate search) before a retry, which would upload a second copy.`;
}

/**
 * What the clients that did not take a tracker's torrent, or took it with an error, said: "qb did
 * not take the torrent: bad credentials"; "" when every client took it.
 */
export function clientRefusalText(answers: ClientInjection[] | null | undefined): string {
  return (answers ?? [])
    .filter((c) => (c.State ?? '').trim().toLowerCase() === 'error')
    .map((c) => {
      const why = clientFailure(c.Message).headline;
      const who = c.Client.trim() || 'The torrent client';
      // A client that gives its own state took the torrent and has trouble with it (missing files).
      return `${who} ${(c.ClientState ?? '').trim() ? 'reports an error' : 'did not take the torrent'}${why ? `: ${why}` : ''}`;
    })
    .join('; ');
}

/**
 * The state a tracker's row shows: a row the site took while its torrent did not reach the
 * client is not done, as the Upload step is not.
 */
export function trackerRowState(status: string): StepState {
  return trackerUploadWarned(status) ? 'failed' : stateOfTrackerUpload(status);
}

/** A stored upload's state, as the rows of a job show it. */
export function storedRowState(u: StoredUpload): StepState {
  if (u.status.startsWith('pending')) return 'idle';
  return trackerRowState(u.status === 'uploaded' ? 'success' : u.status);
}

