// What the metadata preview's bar says while it runs: a disc's stream read in bytes and files,
// otherwise the phase the program named.

import { formatBytes } from '../../words/format';

export interface MetadataProgress {
  path: string;
  phase: string;
  message: string;
  status: string;
  /** Files and bytes of a counted read (a disc's stream files); absent otherwise. */
  completed?: number;
  total?: number;
  bytesRead?: number;
  bytesTotal?: number;
}

/** The bar's share (null: not counted, the bar only says it works) and its words. */
export function metadataProgressBar(p: MetadataProgress | null): { percent: number | null; label: string } {
  if (!p) return { percent: null, label: 'Starting…' };
  const read = Number(p.bytesRead ?? 0);
  const of = Number(p.bytesTotal ?? 0);
  if (of > 0 && read >= 0) {
    const files = Number(p.total ?? 0) > 0 ? `, ${Number(p.completed ?? 0)} of ${Number(p.total)} files` : '';
    return { percent: Math.min(100, (read / of) * 100), label: `Reading the disc: ${formatBytes(read)} of ${formatBytes(of)}${files}` };
  }
  return { percent: null, label: p.message || p.phase || 'Working…' };
}

/**
 * What the Metadata step's Cancel says the moment it is pressed: what stops, and that nothing of
 * the preview is kept. A disc (a Blu-ray's report, a DVD's scan) stops at its next read.
 */
export function metadataCancelingNote(disc: string): string {
  const what = disc.trim() ? 'the reading of the disc stops at its next read' : 'the lookup stops at its next step';
  return `Canceling: ${what}; nothing of this preview is kept.`;
}
