// The Blu-ray playlist picker's logic: where the playlists of a release are read, the rows of
// the table, and the choice offered before the user makes one.

import type { List, PlaylistInfo, PlaylistListing } from '../../bridge/types';

/**
 * The folder the picker reads and stores the choice under: the release's BDMV folder. A release
 * opened at its BDMV folder, and a disc image (read whole by the program), are used as they are.
 */
export function playlistFolder(releasePath: string): string {
  const path = releasePath.trim().replace(/\/+$/, '');
  if (!path) return '';
  const last = path.slice(path.lastIndexOf('/') + 1);
  if (last.toUpperCase() === 'BDMV' || /\.iso$/i.test(last)) return path;
  return `${path}/BDMV`;
}

/**
 * Where a stored choice may be found, first hit wins: the picker's folder, then the release
 * path itself, under which earlier versions stored it.
 */
export function selectionPaths(releasePath: string): string[] {
  const release = releasePath.trim();
  const folder = playlistFolder(release);
  return folder && folder !== release ? [folder, release] : folder ? [folder] : [];
}

export interface PlaylistRow {
  file: string;
  seconds: number;
  clips: string[];
  bytes: number;
  edition: string;
  score: number;
  /** The sentences naming a clip of this playlist that holds nothing. */
  emptyClips: string[];
}

/** Whether a sentence of the listing speaks of the playlist: it starts with the playlist's file name. */
function saysOf(sentence: string, file: string): boolean {
  return sentence.startsWith(`${file} `);
}

/**
 * One row per playlist, highest score first; a clip used twice counts its size once. Each row
 * carries the listing's sentences on its empty clips.
 */
export function playlistRows(list: List<PlaylistInfo>, emptyClips?: List<string>): PlaylistRow[] {
  const said = emptyClips ?? [];
  return (list ?? [])
    .map((p) => {
      const items = p.items ?? [];
      const sizes = new Map<string, number>();
      for (const i of items) sizes.set(i.file, Math.max(sizes.get(i.file) ?? 0, i.size || 0));
      return {
        file: p.file,
        seconds: p.duration || 0,
        clips: items.map((i) => i.file),
        bytes: [...sizes.values()].reduce((n, s) => n + s, 0),
        edition: p.edition ?? '',
        score: p.score || 0,
        emptyClips: said.filter((n) => saysOf(n, p.file)),
      };
    })
    .sort((a, b) => b.score - a.score);
}

/** The sentences on empty clips that no row shows, so that none goes unsaid. */
export function emptyClipsOffRows(rows: PlaylistRow[], emptyClips?: List<string>): string[] {
  return (emptyClips ?? []).filter((n) => !rows.some((r) => saysOf(n, r.file)));
}

/**
 * What the picker says of the damaged playlists: the sentences of those left out and of those
 * read from their copy, and, when none could be read, that there is nothing to choose.
 */
export interface PlaylistNotes {
  skipped: string[];
  fromBackup: string[];
  /** Set when the disc has playlist files and none of them could be read. */
  noneReadable: string | null;
}

export function playlistNotes(listing: PlaylistListing | null | undefined): PlaylistNotes {
  const skipped = listing?.Skipped ?? [];
  const fromBackup = listing?.FromBackup ?? [];
  const none = listing != null && (listing.Playlists ?? []).length === 0;
  return {
    skipped,
    fromBackup,
    noneReadable: none ? 'No playlist of this disc could be read, so there is none to choose; the report, the screenshots and the name cannot be made from one.' : null,
  };
}

/** The choice offered while nothing is stored: the main feature, the highest-scored playlist. */
export function proposedChoice(rows: PlaylistRow[]): string[] {
  return rows.length > 0 ? [rows[0].file] : [];
}
