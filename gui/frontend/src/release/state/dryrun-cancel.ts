// What the dry run's Cancel says: at once, what will happen; once the run has ended, what did.

import type { ProgressTable } from './progress';

const SENDS_NOTHING = 'A dry run sends nothing to the trackers.';

/** The note shown the moment Cancel is pressed, from the progress seen so far. */
export function dryRunCancelingNote(progress: ProgressTable): string {
  const hashing = progress.find((t) => t.task === 'torrent' && t.status.trim().toLowerCase() === 'running' && t.totalPieces > 0 && t.completedPieces < t.totalPieces);
  if (hashing) {
    return `Canceling: the torrent is being hashed, which cannot be stopped; the dry run ends once the hashing is done (${hashing.completedPieces} of ${hashing.totalPieces} pieces hashed). ${SENDS_NOTHING}`;
  }
  return `Canceling: the dry run stops at its next step. ${SENDS_NOTHING}`;
}

/** The step's note once a canceled run has returned. */
export const DRY_RUN_CANCELED = 'Dry run canceled: nothing was sent to the trackers.';
