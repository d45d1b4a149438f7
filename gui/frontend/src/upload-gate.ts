// What stands between the user and an upload, and what the confirmation must say first.

import type { StepBoard } from './steps';

export interface UploadGate {
  /** Why the upload cannot start; null when it can. */
  blocked: string | null;
  /** Said in the confirmation before the upload goes on. */
  warnings: string[];
}

export function uploadGate(board: StepBoard, trackers: string[], dupeFailures: string[] | null): UploadGate {
  if (trackers.length === 0) return { blocked: 'Choose trackers above.', warnings: [] };
  if (board.metadata.state === 'failed') return { blocked: 'The metadata preview failed: fix it on the Metadata step before uploading.', warnings: [] };
  if (board.metadata.state === 'running') return { blocked: 'The metadata preview is still running.', warnings: [] };
  const warnings: string[] = [];
  const wanted = new Set(trackers.map((t) => t.trim().toUpperCase()));
  const failed = (dupeFailures ?? []).filter((t) => wanted.has(t.toUpperCase()));
  if (failed.length > 0) warnings.push(`The duplicate search failed on ${failed.join(', ')}: it is not known whether the release is already there.`);
  else if (dupeFailures === null && board.dupes.state !== 'done') warnings.push('The trackers have not been searched for duplicates of this release.');
  if (board.screenshots.state !== 'done') warnings.push('No screenshots are chosen for the descriptions.');
  return { blocked: null, warnings };
}
