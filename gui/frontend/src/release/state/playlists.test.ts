import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { emptyClipsOffRows, playlistFolder, playlistNotes, playlistRows, proposedChoice, selectionPaths } from './playlists';
import type { PlaylistListing } from '../../bridge/types';

// The program's answer to DiscoverPlaylists for the end-to-end run's Blu-ray (gui/e2e/make_discs.cpp):
// the feature 00000 over two clips and a 4-second extra over the second. The end-to-end run
// checks that the live answer still has this shape.
const listing: PlaylistListing = JSON.parse(readFileSync(new URL('./testdata/discover-playlists.json', import.meta.url), 'utf8'));
const answer = listing.Playlists!;

describe('playlist picker', () => {
  it('reads the rows from the records the program sends', () => {
    const rows = playlistRows(answer);
    expect(rows.map((r) => r.file)).toEqual(['00000.mpls', '00001.mpls']);
    expect(rows[0].seconds).toBeCloseTo(24, 3);
    expect(rows[0].clips).toEqual(['00001.m2ts', '00002.m2ts']);
    expect(rows[0].bytes).toBe(answer[0].items![0].size + answer[0].items![1].size);
    expect(rows[1].clips).toEqual(['00001.m2ts', '00002.m2ts']);
    for (const r of rows) expect(Number.isFinite(r.score) && r.score > 0).toBe(true);
    expect(proposedChoice(rows)).toEqual(['00000.mpls']);
  });

  it('ranks by score, counts a repeated clip once and takes null lists as empty', () => {
    const rows = playlistRows([
      { file: 'a.mpls', duration: 10, items: [{ file: '1.m2ts', size: 5 }], score: 1, edition: '' },
      { file: 'b.mpls', duration: 20, items: [{ file: '2.m2ts', size: 7 }, { file: '2.m2ts', size: 7 }], score: 3, edition: '' },
      { file: 'c.mpls', duration: 0, items: null, score: 0, edition: '' },
    ]);
    expect(rows.map((r) => [r.file, r.bytes, r.clips.length])).toEqual([
      ['b.mpls', 7, 2],
      ['a.mpls', 5, 1],
      ['c.mpls', 0, 0],
    ]);
    expect(playlistRows(null)).toEqual([]);
    expect(proposedChoice([])).toEqual([]);
  });

  it('puts each sentence on an empty clip on the row of the playlist it names', () => {
    const empty = '00000.mpls plays 00001.m2ts, which is an empty file';
    const missing = '00001.mpls plays 00009.m2ts, which is not in BDMV/STREAM';
    const stray = '00007.mpls plays 00003.m2ts, which is an empty file';
    const list = [
      { file: '00000.mpls', duration: 20, items: [{ file: '00001.m2ts', size: 0 }], score: 5, edition: '' },
      { file: '00001.mpls', duration: 10, items: [{ file: '00002.m2ts', size: 9 }, { file: '00009.m2ts', size: 0 }], score: 4, edition: '' },
      // A name that begins like another's takes none of its sentences.
      { file: '00000.mpls.bak', duration: 1, items: null, score: 1, edition: '' },
    ];
    const rows = playlistRows(list, [empty, missing, stray]);
    expect(rows.map((r) => [r.file, r.clips, r.bytes, r.emptyClips])).toEqual([
      ['00000.mpls', ['00001.m2ts'], 0, [empty]],
      ['00001.mpls', ['00002.m2ts', '00009.m2ts'], 9, [missing]],
      ['00000.mpls.bak', [], 0, []],
    ]);
    expect(emptyClipsOffRows(rows, [empty, missing, stray])).toEqual([stray]);
    // An answer that names none, as older ones do.
    expect(playlistRows(list).every((r) => r.emptyClips.length === 0)).toBe(true);
    expect(emptyClipsOffRows(rows, undefined)).toEqual([]);
  });

  it('names the damaged playlists, and says when none could be read', () => {
    expect(playlistNotes(listing)).toEqual({ skipped: [], fromBackup: [], noneReadable: null });
    const skipped = '00000.mpls is damaged (the file ends early) and was skipped';
    const copied = '00002.mpls is damaged (the file is empty); its copy in BDMV/BACKUP was read';
    const some = playlistNotes({ Playlists: answer.slice(1), Skipped: [skipped], FromBackup: [copied] });
    expect(some).toEqual({ skipped: [skipped], fromBackup: [copied], noneReadable: null });
    const none = playlistNotes({ Playlists: null, Skipped: [skipped], FromBackup: null });
    expect(none.skipped).toEqual([skipped]);
    expect(none.noneReadable).toMatch(/^No playlist of this disc could be read/);
    // No answer yet is not an answer of none.
    expect(playlistNotes(null).noneReadable).toBeNull();
  });

  it.each([
    ['/media/Film', '/media/Film/BDMV'],
    ['/media/Film/', '/media/Film/BDMV'],
    ['/media/Film/BDMV', '/media/Film/BDMV'],
    ['/media/Film/bdmv/', '/media/Film/bdmv'],
    ['/media/BDMV.Backups/Film', '/media/BDMV.Backups/Film/BDMV'],
    ['/media/Film.iso', '/media/Film.iso'],
    ['/media/Film.ISO', '/media/Film.ISO'],
  ])('reads the playlists of %s in %s', (release, folder) => {
    expect(playlistFolder(release)).toBe(folder);
  });

  it('looks for a stored choice under the folder, then under the release path', () => {
    expect(selectionPaths('/media/Film')).toEqual(['/media/Film/BDMV', '/media/Film']);
    expect(selectionPaths('/media/Film.iso')).toEqual(['/media/Film.iso']);
    expect(selectionPaths(' ')).toEqual([]);
  });
});
