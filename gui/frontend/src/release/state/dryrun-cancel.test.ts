import { describe, expect, it } from 'vitest';
import { dryRunCancelingNote } from './dryrun-cancel';
import type { TrackerProgress } from './progress';

const row = (more: Partial<TrackerProgress>): TrackerProgress => ({ tracker: 'BLU', task: 'description', status: 'running', message: '', percent: 0, completedPieces: 0, totalPieces: 0, hashRateMiB: 0, ...more });

describe('the dry run Cancel', () => {
  it('says at once that the run stops at its next step', () => {
    expect(dryRunCancelingNote([])).toBe('Canceling: the dry run stops at its next step. A dry run sends nothing to the trackers.');
    expect(dryRunCancelingNote([row({})])).toMatch(/^Canceling: the dry run stops at its next step\./);
  });

  it('says a torrent being hashed is finished first, and how far it is', () => {
    const note = dryRunCancelingNote([row({ tracker: 'AITHER', task: 'torrent', status: 'running', completedPieces: 120, totalPieces: 800 })]);
    expect(note).toBe('Canceling: the torrent is being hashed, which cannot be stopped; the dry run ends once the hashing is done (120 of 800 pieces hashed). A dry run sends nothing to the trackers.');
    // A torrent already hashed holds nothing up.
    expect(dryRunCancelingNote([row({ task: 'torrent', status: 'completed', completedPieces: 800, totalPieces: 800 })])).toMatch(/next step/);
  });
});
